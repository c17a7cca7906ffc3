/*
 * Checks the file and path helpers against real files in a temporary directory and against tables
 * of path text. The file tests write exact bytes through the fixture, then pass the returned path
 * to the size or content function; those that expect failures in the log start the capture before
 * the first call. Reading text is a two-step exchange in which one size variable carries the
 * capacity in and the byte count out, so the order of calls within a test matters. The path tests
 * need no files, and convert separators where the result depends on the platform.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"
#include "support/log_capture.h"
#include "utils/temp_dir.h"

namespace {

using namespace OVRuntime::Utils;

#if defined(_WIN32)
// A constant instead of further #if blocks, so the code for both platforms is compiled on each of
// them.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// This platform's separator in place of each '/' of a table's path.
std::wstring Native(std::wstring path) {
    if constexpr (kWindows)
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
    return path;
}

class UtilsFiles : public ::testing::Test {
protected:
    std::wstring Write(const std::wstring& name, const std::string& bytes) {
        return dir_.Write(name, bytes);
    }
    std::wstring Missing() const { return dir_.Path(L"missing.txt"); }
    std::wstring Dir() const { return dir_.Dir(); }

    // gtest builds a new fixture object for each test, so this member is not shared between tests
    // and they can reuse names such as "ten" and "real".
    ovtest::TempDir dir_;
};

TEST_F(UtilsFiles, FileSizeOfRealFiles) {
    EXPECT_EQ(GetFileSize(Write(L"empty", "")), 0);
    EXPECT_EQ(GetFileSize(Write(L"ten", "0123456789")), 10);
    EXPECT_EQ(GetFileSize(Write(L"crlf", "a\r\nb\r\n")), 6);  // raw bytes, no translation
    // The last character lies outside the Basic Multilingual Plane: two units where wchar_t has 16
    // bits, one where it has 32.
    EXPECT_EQ(GetFileSize(Write(L"na\u00efve \U0001F600", "xyz")), 3);
}

TEST_F(UtilsFiles, FileSizeFailuresAreLogged) {
    ovtest::LogCapture log;
    EXPECT_EQ(GetFileSize(Missing()), -1);
    EXPECT_EQ(GetFileSize(Dir()), -1);  // a directory is not a file
    // A zero inside the path must not open the file named by the text before it.
    const std::wstring real = Write(L"real", "abc");
    // The zero is added as a counted string, because a literal would end at it. The path is then
    // "real", a zero and "x".
    EXPECT_EQ(GetFileSize(real + std::wstring(1, L'\0') + L"x"), -1);
    // One record for each of the three failures above, all with the same text. The ASSERT keeps an
    // absent record from being dereferenced.
    for (int i = 0; i < 3; ++i) {
        auto r = log.Next();
        ASSERT_TRUE(r) << "record " << i;
        EXPECT_EQ(r->function(), "OVRuntime::Utils::GetFileSize");
        EXPECT_EQ(r->text(), "Unable to get the file handle");
        EXPECT_EQ(r->priority(), 4);  // warning
    }
}

TEST_F(UtilsFiles, SizeBeyondTheIntResultIsAFailure) {
    ovtest::LogCapture log;
    // A sparse file of 4 GiB + 10 bytes: its low 32 bits would say 10.
    const std::wstring big = Write(L"big", "");
    std::filesystem::resize_file(dir_.FsPath(L"big"), (4ULL << 30) + 10);
    EXPECT_EQ(GetFileSize(big), -1);
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "OVRuntime::Utils::GetFileSize");
    // The text differs from that of a failed open: here the file opens, and it is the size that
    // cannot be returned.
    EXPECT_EQ(r->text(), "Unable to fetch file size");
    unsigned int size = 0;
    EXPECT_EQ(GetFileTextContent(big, nullptr, size), OV_E_FILE_NOT_FOUND);
    EXPECT_EQ(size, 0U);
}

// A null buffer asks for the size: the status is OV_E_BUFFER_TOO_SMALL and size receives the byte
// count. With a buffer, size goes in as capacity and comes back as bytes read. An empty file gives
// the same status as a missing one, with or without a buffer.
TEST_F(UtilsFiles, TextContentSizeQueryProtocol) {
    char sentinel = 'S';
    unsigned int size = 0;
    EXPECT_EQ(GetFileTextContent(Write(L"empty", ""), nullptr, size), OV_E_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileTextContent(Missing(), nullptr, size), OV_E_FILE_NOT_FOUND);
    size = 0;
    EXPECT_EQ(GetFileTextContent(Write(L"e2", ""), &sentinel, size), OV_E_FILE_NOT_FOUND);

    const std::wstring ten = Write(L"ten", "0123456789");
    size = 0;
    ASSERT_EQ(GetFileTextContent(ten, nullptr, size), OV_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(size, 10U);
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(GetFileTextContent(ten, buf, size), OV_S_OK);
    EXPECT_EQ(size, 10U);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(buf[10], 'Z');  // no terminator is added

    // Size must be set again before each read, since the last call replaced the capacity with its
    // count.
    size = sizeof buf;  // a larger buffer reads what there is
    std::memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(GetFileTextContent(ten, buf, size), OV_S_OK);
    EXPECT_EQ(size, 10U);
    EXPECT_EQ(buf[10], 'Z');

    size = 4;  // a smaller one reads its capacity and no more
    ASSERT_EQ(GetFileTextContent(ten, buf, size), OV_S_OK);
    EXPECT_EQ(size, 4U);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(buf[4], '4');  // left from the read before
}

TEST_F(UtilsFiles, TextContentReadsCrLfAsLf) {
    const std::wstring crlf = Write(L"crlf", "a\r\nb\r\n\rc\r");
    unsigned int size = 0;
    ASSERT_EQ(GetFileTextContent(crlf, nullptr, size), OV_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(size, 9U);
    char buf[9];
    // The query reports the 9 raw bytes, but both CR LF pairs shrink to LF, so this read sets size
    // to 7.
    ASSERT_EQ(GetFileTextContent(crlf, buf, size), OV_S_OK);
    // A second read with the reported size gets fewer bytes; lone CRs stay.
    EXPECT_EQ(std::string(buf, size), "a\nb\n\rc\r");

    // A pair split by the end of the buffer is still one LF.
    size = 2;
    // The capacity of 2 is filled by "a" and the CR; the LF after it has to be looked at to know
    // that the CR belongs to a pair.
    ASSERT_EQ(GetFileTextContent(crlf, buf, size), OV_S_OK);
    EXPECT_EQ(std::string(buf, size), "a\n");
}

TEST_F(UtilsFiles, TextContentFailures) {
    char buf[8];
    unsigned int size = sizeof buf;
    EXPECT_EQ(GetFileTextContent(Missing(), buf, size), OV_E_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileTextContent(Dir(), buf, size), OV_E_FILE_NOT_FOUND);
    const std::wstring real = Write(L"real", "abc");
    // Even a zero at the very end is refused, although the text before it names an existing file.
    EXPECT_EQ(GetFileTextContent(real + std::wstring(1, L'\0'), buf, size), OV_E_FILE_NOT_FOUND);
    // A failed read leaves the caller's capacity untouched.
    EXPECT_EQ(size, sizeof buf);
}

TEST(UtilsPaths, ConcatenatePathTable) {
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* separator;
        const wchar_t* result;
    };
    // With a one-character separator, it is inserted only if neither side has one at the join, and
    // a trailing one is dropped from the second part. So "/var" and "/lib/" give "/var/lib", and
    // "a" with "/" gives just "a". If either part is empty, the other comes back unchanged.
    const Case cases[] = {
        {L"c:\\dir", L"file", L"\\", L"c:\\dir\\file"},
        {L"c:\\dir\\", L"sub\\", L"\\", L"c:\\dir\\sub"},
        {L"", L"sub\\", L"\\", L"sub\\"},  // returned unchanged
        {L"c:\\dir\\", L"", L"\\", L"c:\\dir\\"},
        {L"/var", L"lib", L"/", L"/var/lib"},
        {L"/var/", L"/lib", L"/", L"/var//lib"},  // both sides give their separator
        {L"/var", L"/lib/", L"/", L"/var/lib"},
        {L"a", L"/", L"/", L"a"},
        {L"a", L"b", L"::", L"a::b"},
        {L"a:", L":b", L"::", L"a::::b"},  // a longer separator never matches one character
        {L"a", L"b", L"", L"ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConcatenatePath(c.first, c.second, c.separator), c.result)
            << "'" << ov::foundation::WideToUtf8(c.first) << "' + '"
            << ov::foundation::WideToUtf8(c.second) << "'";
}

TEST(UtilsPaths, FileNameFromPath) {
    struct Case {
        const wchar_t* path;
        unsigned int size;
        const wchar_t* name;
    };
    // The size counts the terminator: 4 leaves room for "b.t", and 1 only for an empty name.
    const Case cases[] = {
        {L"/usr/bin/ovrt", 64, L"ovrt"}, {L"ovrt", 64, L"ovrt"},
        {L"/usr/bin/", 64, L""},         {L"/a/b.txt", 4, L"b.t"},  // cut, always terminated
        {L"/a/b.txt", 1, L""},
    };
    for (const Case& c : cases) {
        // One element more than the largest size in the table, so name[c.size] is a valid guard
        // element in each row.
        wchar_t name[65];
        std::wmemset(name, L'#', 65);
        const std::wstring path = Native(c.path);
        ASSERT_EQ(GetFileNameFromPath(path.c_str(), name, c.size), OV_S_OK);
        EXPECT_EQ(std::wstring(name), c.name) << ov::foundation::WideToUtf8(path);
        EXPECT_EQ(name[c.size], L'#') << "wrote past its capacity";
    }
    // Only this platform's separator separates.
    const wchar_t* other = kWindows ? L"c:/a/b.txt" : L"c:\\a\\b.txt";
    wchar_t whole[64];
    ASSERT_EQ(GetFileNameFromPath(other, whole, 64), OV_S_OK);
    EXPECT_EQ(std::wstring(whole), other);
    wchar_t name[4];
    EXPECT_EQ(GetFileNameFromPath(nullptr, name, 4), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(GetFileNameFromPath(L"/a", nullptr, 4), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(GetFileNameFromPath(L"/a", name, 0), OV_E_INVALID_PARAMETER);
}

TEST(UtilsPaths, FileNamesFromPathsAppendsAndCuts) {
    std::vector<std::wstring> names = {L"kept"};
    const std::wstring longName(300, L'n');
    ASSERT_EQ(GetFileNamesFromPaths(
                  {Native(L"/a/b"), L"c", Native(L"/d/"), Native(L"/x/") + longName}, names),
              OV_S_OK);
    ASSERT_EQ(names.size(), 5U);
    EXPECT_EQ(names[0], L"kept");
    EXPECT_EQ(names[1], L"b");
    EXPECT_EQ(names[2], L"c");
    // A path ending in a separator still adds an entry, so names stay in step with the paths.
    EXPECT_EQ(names[3], L"");
    // The 300 characters are cut to 259 and the call still reports success.
    EXPECT_EQ(names[4], std::wstring(259, L'n'));
}

}  // namespace

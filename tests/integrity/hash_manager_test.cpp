/*
 * Exercises SHA-256 hashing of files, buffers and byte streams. The fixture tests write real files
 * into a scratch directory, hash them through their own manager, and then look straight into its
 * cache map, where a key is the pid in decimal, a bar and the path as given, with pid 0 marking
 * the general entry. Cached digests can outlive a change to the file, so the order of writes,
 * hashes and resets within a test decides what it sees. The other tests cover the buffer digest,
 * the read loop on a scripted source, the single instance and concurrent use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_convert.h"
#include "integrity/digest.h"
#include "integrity/hash_cache.h"
#include "integrity/helpers.h"
#include "integrity/test_access.h"
#include "ovruntime/hash_manager.h"

namespace {

using Access = CSha256HashManagerTestAccess;
using ovtest::Wide;

// Digests of "abc", of "abcd" and of one million 'a' bytes, in lowercase because they are compared
// as text with the output of HexLower.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcd = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";
const std::string kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// googletest builds a new fixture for each test, so the exact entry counts checked below start
// from that test's own manager and directory.
class HashManager : public ::testing::Test {
protected:
    Access::Ptr mgr = Access::Fresh();
    ovtest::ScratchDir dir;

    // Digest of `path` as hex, or the status text when it fails.
    std::string Hash(const std::string& path, unsigned int pid = 0) {
        unsigned char out[32] = {};
        const OV_STATUSCODE rc = mgr->GetHashSHA256(Wide(path).c_str(), out, 32, pid);
        return rc == OV_S_OK ? ov::integrity::HexLower(out, 32) : OvStatusText(rc);
    }
    // Returns the live map by reference: tests plant entries through it and see the manager's
    // later changes.
    CSha256HashManagerImpl::Core::Cache& Cache() { return Access::Cache(*mgr); }
    std::string CachedHex(const std::string& key) {
        auto it = Cache().find(Wide(key));
        return it == Cache().end() ? "absent" : ov::integrity::HexLower(it->second.hash, 32);
    }
};

TEST_F(HashManager, FileDigestsMatchKnownValues) {
    EXPECT_EQ(Hash(dir.Write("abc", "abc")), kAbc);
    // Spans many 16384-byte chunks and ends in a partial one.
    EXPECT_EQ(Hash(dir.Write("million", std::string(1000000, 'a'))), kMillionA);
    // The default limit; TrimDropsEndedProcessesThenSmallestKeys fills the cache to exactly this
    // number.
    EXPECT_EQ(Access::CacheSize(*mgr), 512U);
    ASSERT_EQ(Cache().size(), 2U);
    const SHA256_HASH_ENTRY& e = Cache().at(Wide("0|" + dir / "million"));
    EXPECT_EQ(e.fileSize, 1000000U);
    // The entry keeps whole seconds since the Unix epoch, so the file's finer time is floored
    // before comparing. Two writes within one second can carry the same time, which is why later
    // tests also change the size.
    const auto written = std::chrono::file_clock::to_sys(
        std::filesystem::last_write_time(std::filesystem::path(dir / "million")));
    EXPECT_EQ(e.lastWriteTime,
              std::chrono::floor<std::chrono::seconds>(written).time_since_epoch().count());
}

// Names of both parities, ASCII or not at any place (the last unit of an odd length among
// them), and a path too long for the short form: each file is found and hashed, twice (the
// second time from the cache).
TEST_F(HashManager, FileNamesOfEveryShapeAreFound) {
    // The literal before "b" is split because a hex escape takes every hex digit that follows, and
    // "\xA9b" would be read as one escape. The last name is three UTF-16 units, an odd length
    // ending in a surrogate.
    std::vector<std::string> names = {"a",
                                      "ab",
                                      "abc",
                                      "\xC3\xA9",
                                      "a\xC3\xA9",
                                      "ab\xC3\xA9",
                                      "\xC3\xA9"
                                      "b",
                                      "\xE2\x82\xAC\xF0\x9F\x98\x80"};
    names.push_back(std::string(200, 'n'));
    // 199 letters and one accented one make 200 wide units again, now with the non-ASCII unit
    // last.
    std::string longer(199, 'n');
    longer.append("\xC3\xA9");
    names.push_back(longer);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        // u8path reads the bytes as UTF-8 on each platform; a plain narrow path on Windows would
        // go through the code page and could name another file.
        std::ofstream(std::filesystem::u8path(path), std::ios::binary) << "abc";
        const std::wstring wide = ov::foundation::Utf8ToWide(path);
        for (int round = 0; round < 2; ++round) {
            unsigned char out[32] = {};
            ASSERT_EQ(mgr->GetHashSHA256(wide.c_str(), out, 32, 0), OV_S_OK);
            EXPECT_EQ(ov::integrity::HexLower(out, 32), kAbc);
        }
        EXPECT_EQ(Cache().count(L"0|" + wide), 1U);
    }
}

TEST_F(HashManager, BadArgumentsAreRefusedWithoutLogging) {
#ifdef OVTEST_LOG_CAPTURE
    // Clears records left by earlier tests, so that the emptiness check below speaks only for
    // these three calls.
    ovtest::SharedLog().Drain(std::chrono::milliseconds(50));
#endif
    const std::wstring path = Wide(dir.Write("abc", "abc"));
    unsigned char out[32];
    EXPECT_EQ(mgr->GetHashSHA256(nullptr, out, 32, 0), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(mgr->GetHashSHA256(path.c_str(), nullptr, 32, 0), OV_E_INVALID_PARAMETER);
    // One byte short of a digest is refused rather than filled with a truncated one.
    EXPECT_EQ(mgr->GetHashSHA256(path.c_str(), out, 31, 0), OV_E_INVALID_PARAMETER);
#ifdef OVTEST_LOG_CAPTURE
    EXPECT_TRUE(ovtest::SharedLog().Drain().empty());
#endif
    EXPECT_TRUE(Cache().empty());
}

TEST_F(HashManager, UnreadableInputs) {
    ovtest::InstallLogger();
    struct Case {
        const char* what;
        std::string path;
        OV_STATUSCODE expected;
    };
    const Case cases[] = {
        {"missing file", dir / "nothing-here", OV_E_FILE_NOT_FOUND},
        {"missing directory", dir / "no-dir/file", OV_E_INVALID_PARAMETER},
        {"empty file", dir.Write("empty", ""), OV_E_INVALID_PARAMETER},
        {"directory", dir.path(), OV_E_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hash(c.path), OvStatusText(c.expected)) << c.what;
        // A pid lookup consults its own key and the general one, so the same failure is checked on
        // that route too.
        EXPECT_EQ(Hash(c.path, 4321), OvStatusText(c.expected)) << c.what << " with a pid";
    }
    EXPECT_TRUE(Cache().empty());
#ifdef OVTEST_LOG_CAPTURE
    auto r = ovtest::FindRecord("CSha256HashManagerImpl::GetHashSHA256",
                                "Error occured while fetching the last modified time or file "
                                "size. Exception thrown was ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority(), 6);  // LOG_LEVEL_INFO
#endif
}

// A cached digest does not replace the check that the file exists: after the removal both the
// general key and the pinned key for pid 77 report it as not found.
TEST_F(HashManager, MissingFileFailsEvenWhenCached) {
    const std::string path = dir.Write("gone", "abc");
    ASSERT_EQ(Hash(path), kAbc);
    ASSERT_EQ(Hash(path, 77), kAbc);
    std::filesystem::remove(path);
    EXPECT_EQ(Hash(path), OvStatusText(OV_E_FILE_NOT_FOUND));
    EXPECT_EQ(Hash(path, 77), OvStatusText(OV_E_FILE_NOT_FOUND));
}

// With pid 0 a cached entry is returned although the size went from 3 to 4 bytes. Only a lookup
// under a new pid, a trim or a reset makes room for the new digest.
TEST_F(HashManager, GeneralEntryAnswersItsOwnKeyWithoutComparing) {
    const std::string path = dir.Write("f", "abc");
    ASSERT_EQ(Hash(path), kAbc);
    dir.Write("f", "abcd");
    EXPECT_EQ(Hash(path), kAbc);  // the old contents' digest
}

TEST_F(HashManager, NewPidRemovesStaleGeneralEntryAndRefreshesBothKeys) {
    const std::string path = dir.Write("f", "abc");
    ASSERT_EQ(Hash(path), kAbc);
    dir.Write("f", "abcd");  // a different size makes it stale whatever the clock says
    // Pid 1234 has no entry, so the general one is compared with the file. Its size of 3 no longer
    // matches 4, so it is dropped, the file is hashed again and the result is stored under both
    // keys.
    EXPECT_EQ(Hash(path, 1234), kAbcd);
    EXPECT_EQ(CachedHex("0|" + path), kAbcd);
    EXPECT_EQ(CachedHex("1234|" + path), kAbcd);
    EXPECT_EQ(Cache().size(), 2U);
    EXPECT_EQ(Cache().at(Wide("0|" + path)).fileSize, 4U);
}

TEST_F(HashManager, PinnedEntryFromFreshGeneralEntryOutlivesChanges) {
    const std::string path = dir.Write("f", "abc");
    ASSERT_EQ(Hash(path), kAbc);
    const SHA256_HASH_ENTRY general = Cache().at(Wide("0|" + path));
    EXPECT_EQ(Hash(path, 1234), kAbc);  // answered from the general entry
    ASSERT_EQ(Cache().size(), 2U);
    // This reference points into the cache and must not be used after ResetHashCache below; the
    // general entry was copied instead, as later lookups may replace it.
    const SHA256_HASH_ENTRY& pinned = Cache().at(Wide("1234|" + path));
    EXPECT_EQ(pinned.lastWriteTime, general.lastWriteTime);
    EXPECT_EQ(pinned.fileSize, general.fileSize);

    dir.Write("f", "abcd");
    EXPECT_EQ(Hash(path, 1234), kAbc);  // pinned: no comparison
    // Pid 99 has no pin, finds the general entry stale and hashes again. The next line shows that
    // this refresh leaves the pin of 1234 alone.
    EXPECT_EQ(Hash(path, 99), kAbcd);   // another process sees the change
    EXPECT_EQ(Hash(path, 1234), kAbc);
    mgr->ResetHashCache();
    EXPECT_TRUE(Cache().empty());
    EXPECT_EQ(Hash(path, 1234), kAbcd);
}

// The path text goes into the key without being normalized, so one file reached by four spellings
// takes four entries.
TEST_F(HashManager, EachSpellingOfAPathIsItsOwnEntry) {
    dir.Write("sub/f", "abc");
    const std::string spellings[] = {dir / "sub/f", dir / "sub//f", dir / "sub/./f",
                                     dir / "sub/../sub/f"};
    for (const std::string& s : spellings) EXPECT_EQ(Hash(s), kAbc) << s;
    EXPECT_EQ(Cache().size(), 4U);
    for (const std::string& s : spellings) EXPECT_EQ(CachedHex("0|" + s), kAbc) << s;
}

// Plants an entry with placeholder values for a file that need not exist, since the trim tests
// look only at keys. emplace leaves an existing key untouched.
void Put(CSha256HashManagerImpl::Core::Cache& cache, const std::wstring& key) {
    cache.emplace(key, SHA256_HASH_ENTRY{1, {}, 1});
}

TEST_F(HashManager, TrimDropsEndedProcessesThenSmallestKeys) {
    const std::wstring ended = std::to_wstring(ovtest::EndedPid());
    const std::wstring live = std::to_wstring(ovtest::LivePid());
    auto& cache = Cache();
    // 500 general, 3 ended, 8 live and 1 junk entry make 512, exactly the limit, so the next store
    // must trim. The padding to three digits makes text order match numeric order.
    for (int i = 0; i < 500; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"0|/g/%03d", i);
        Put(cache, name);
    }
    for (int i = 0; i < 3; ++i) Put(cache, ended + L"|/p/" + std::to_wstring(i));
    for (int i = 0; i < 8; ++i) Put(cache, live + L"|/p/" + std::to_wstring(i));
    Put(cache, L"junk|/p/x");  // not a number: kept like a general entry
    ASSERT_EQ(cache.size(), 512U);

    const std::string path = dir.Write("new", "abc");
    ASSERT_EQ(Hash(path), kAbc);

    // A trim takes out ten here: the 3 entries of the ended process first, then the 7 smallest
    // keys, /g/000 to /g/006. The new file is stored afterwards, giving 503.
    EXPECT_EQ(cache.size(), 512U - 10U + 1U);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.count(ended + L"|/p/" + std::to_wstring(i)), 0U);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cache.count(live + L"|/p/" + std::to_wstring(i)), 1U);
    EXPECT_EQ(cache.count(L"junk|/p/x"), 1U);
    // Seven general entries went, in key order.
    for (int i = 0; i < 7; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"0|/g/%03d", i);
        EXPECT_EQ(cache.count(name), 0U) << i;
    }
    EXPECT_EQ(cache.count(L"0|/g/007"), 1U);
    EXPECT_EQ(CachedHex("0|" + path), kAbc);
}

TEST_F(HashManager, TrimTakesTheSmallestKeysInUtf16Order) {
    auto& cache = Cache();
    mgr->SetCacheSize(12);
    // U+E000 sorts above every character beyond the BMP (a surrogate pair), U+D7FF below.
    for (const wchar_t* key : {L"0|/\uE000", L"0|/\U0001F600", L"0|/\uD7FF", L"0|/\uFFFD"})
        Put(cache, key);
    for (int i = 0; i < 8; ++i) Put(cache, L"0|/" + std::to_wstring(i));
    ASSERT_EQ(cache.size(), 12U);
    ASSERT_EQ(Hash(dir.Write("new", "abc")), kAbc);
    // Ten went, smallest first: the eight digits, U+D7FF and the one beyond the BMP.
    EXPECT_EQ(cache.size(), 3U);
    // In plain code point order U+E000 would come before U+1F600 and be the tenth to go, so this
    // check fails if the keys are ordered by 32-bit wchar_t values.
    EXPECT_EQ(cache.count(L"0|/\uE000"), 1U);
    EXPECT_EQ(cache.count(L"0|/\uFFFD"), 1U);
    EXPECT_EQ(cache.count(L"0|/\U0001F600"), 0U);
}

TEST_F(HashManager, TrimWithManyEndedProcessesKeepsGeneralEntries) {
    const std::wstring ended = std::to_wstring(ovtest::EndedPid());
    auto& cache = Cache();
    mgr->SetCacheSize(20);
    for (int i = 0; i < 8; ++i) Put(cache, L"0|/g/" + std::to_wstring(i));
    for (int i = 0; i < 11; ++i) Put(cache, ended + L"|/p/" + std::to_wstring(i));
    Put(cache, L"4294967295|/p/x");  // an id no process can have
    ASSERT_EQ(cache.size(), 20U);

    const std::string path = dir.Write("new", "abc");
    ASSERT_EQ(Hash(path, 4242), kAbc);
    // Ten is not a ceiling for ended processes: all 12 of their entries go, 11 for the ended pid
    // and 1 for the impossible one. The 8 general entries stay, and the new file adds its general
    // and pinned keys.
    EXPECT_EQ(cache.size(), 8U + 2U);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cache.count(L"0|/g/" + std::to_wstring(i)), 1U);
    EXPECT_EQ(CachedHex("4242|" + path), kAbc);
}

// With a limit of 0 the cache is always full, yet the newest result is still kept because the trim
// comes before the store.
TEST_F(HashManager, CacheSizeZeroTrimsBeforeEveryStore) {
    mgr->SetCacheSize(0);
    const std::string a = dir.Write("a", "abc");
    const std::string b = dir.Write("b", "abcd");
    ASSERT_EQ(Hash(a), kAbc);
    ASSERT_EQ(Hash(b), kAbcd);
    ASSERT_EQ(Cache().size(), 1U);
    EXPECT_EQ(CachedHex("0|" + b), kAbcd);
    ASSERT_EQ(Hash(a, 7), kAbc);
    // The trim removes b, then both keys of a are stored. A second trim between the two would have
    // dropped the first of them.
    EXPECT_EQ(Cache().size(), 2U);
    EXPECT_EQ(CachedHex("0|" + a), kAbc);
    EXPECT_EQ(CachedHex("7|" + a), kAbc);
    // A lookup that pins from the general entry stores without trimming.
    ASSERT_EQ(Hash(a, 8), kAbc);
    EXPECT_EQ(Cache().size(), 3U);
}

TEST_F(HashManager, ListAppendsRawDigestsOrTheErrorValue) {
    const std::string a = dir.Write("a", "abc");
    const std::string b = dir.Write("b", "abcd");
    const std::vector<unsigned char> abc = ovtest::FromHex(kAbc);
    const std::vector<unsigned char> abcd = ovtest::FromHex(kAbcd);
    // Built from iterators because raw digest bytes may include zeros, which would end a C string
    // early.
    const std::string rawAbc(abc.begin(), abc.end());
    const std::string rawAbcd(abcd.begin(), abcd.end());

    // The entry already present must survive, which shows that results are appended and the caller
    // clears the vector.
    std::vector<std::string> hashes{"kept"};
    EXPECT_EQ(mgr->GetHashSHA256List({Wide(a), Wide(b)}, hashes, "ERR"), OV_S_OK);
    EXPECT_EQ(hashes, (std::vector<std::string>{"kept", rawAbc, rawAbcd}));

    hashes.clear();
    EXPECT_EQ(mgr->GetHashSHA256List({Wide(a), Wide(dir / "missing")}, hashes, "ERR"),
              OV_E_PARTIAL_FAILURE);
    // A failed file still takes its place in the list, so results stay aligned with the paths.
    EXPECT_EQ(hashes, (std::vector<std::string>{rawAbc, "ERR"}));

    hashes.clear();
    EXPECT_EQ(mgr->GetHashSHA256List({}, hashes, "ERR"), OV_S_OK);
    EXPECT_TRUE(hashes.empty());

    // Codes are OR-ed: not-found with invalid-parameter is not OV_E_FAIL.
    EXPECT_EQ(mgr->GetHashSHA256List({Wide(dir / "missing"), Wide(dir.Write("e", ""))}, hashes, ""),
              OV_E_PARTIAL_FAILURE);
    EXPECT_EQ(hashes, (std::vector<std::string>{"", ""}));
}

TEST(HashManagerBuffer, DigestsAsLowercaseHex) {
    unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CSha256HashManagerImpl::GetHashSHA256(abc, 3), kAbc);
    // An empty buffer has a valid digest, unlike an empty file, which GetHashSHA256 refuses as an
    // invalid parameter.
    EXPECT_EQ(CSha256HashManagerImpl::GetHashSHA256(abc, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HashManagerBuffer, NullBufferIsAnEmptyTextAndALogRecord) {
    ovtest::InstallLogger();
#ifdef OVTEST_LOG_CAPTURE
    ovtest::SharedLog().Drain(std::chrono::milliseconds(50));
#endif
    EXPECT_EQ(CSha256HashManagerImpl::GetHashSHA256(nullptr, 3), "");
#ifdef OVTEST_LOG_CAPTURE
    auto r = ovtest::FindRecord("CSha256HashManagerImpl::GetHashSHA256",
                                "CSha256HashManagerImpl::GetHashSHA256 : Invalid argument");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority(), 3);  // LOG_LEVEL_ERROR
#endif
}

// A source that yields `good` bytes of 'a' and then fails with EIO (no file on this machine
// fails in the middle of a read) or, when `thenEnd`, reports its end.
class ScriptedSource final : public ov::integrity::ByteSource {
public:
    ScriptedSource(std::size_t good, bool thenEnd) : good_(good), thenEnd_(thenEnd) {}
    long long Read(unsigned char* buffer, std::size_t length, int& error) override {
        // Counts the bytes requested, not those delivered, so a caller that asks for too much is
        // noticed even if the source returns less.
        asked_ += length;
        if (given_ >= good_) {
            if (thenEnd_) return 0;
            error = EIO;
            return -1;
        }
        // The last good read may be short: asked for 16384 bytes at a time, 40000 come as 16384,
        // 16384 and 7232, and the failure or end appears on the call after that.
        const std::size_t n = std::min(length, good_ - given_);
        std::memset(buffer, 'a', n);
        given_ += n;
        return static_cast<long long>(n);
    }
    std::size_t asked() const { return asked_; }

private:
    std::size_t good_;
    bool thenEnd_;
    std::size_t given_ = 0;
    std::size_t asked_ = 0;
};

TEST(HashManagerStream, ReadErrorAfterFirstChunkFailsAndErrorAtOnceIsInvalid) {
    struct Case {
        std::size_t good;
        OV_STATUSCODE expected;
    };
    // The size passed below, 1 << 20, exceeds both amounts, so the loop has to keep reading until
    // it meets the error. Failing before any byte gives a different status from failing midway.
    for (const Case c : {Case{40000, OV_E_FAIL}, Case{0, OV_E_INVALID_PARAMETER}}) {
        ScriptedSource src(c.good, false);
        unsigned char out[32];
        unsigned int bytes = 0;
        int err = 0;
        EXPECT_EQ(ov::integrity::Sha256Source(src, 1U << 20, out, bytes, err), c.expected)
            << c.good;
        if (c.expected == OV_E_FAIL) {
            EXPECT_EQ(err, EIO);
            EXPECT_EQ(bytes, c.good);
        }
    }
}

TEST(HashManagerStream, NeverReadsPastTheSizeReportedAtOpen) {
    // A source with far more than its reported size, as a file that grows while it is read.
    ScriptedSource endless(8U << 20, true);
    unsigned char out[32];
    unsigned int bytes = 0;
    int err = 0;
    ASSERT_EQ(ov::integrity::Sha256Source(endless, 1000000, out, bytes, err), OV_S_OK);
    EXPECT_EQ(bytes, 1000000U);
    // The last request must be cut to what remains: 61 chunks of 16384 make 999424, leaving 576. A
    // full last chunk would bring the count to 1015808, and an extra read to look for the end
    // would raise it too.
    EXPECT_EQ(endless.asked(), 1000000U);
    EXPECT_EQ(ov::integrity::HexLower(out, 32), kMillionA);
    // A reported size of 0 is an empty file: nothing is read at all.
    ScriptedSource nothing(8U << 20, true);
    EXPECT_EQ(ov::integrity::Sha256Source(nothing, 0, out, bytes, err), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(nothing.asked(), 0U);
}

TEST(HashManagerSingleton, OneInstanceForAllThreads) {
    CSha256HashManagerImpl* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so the array
    // needs no lock.
    for (auto& s : seen)
        threads.emplace_back([&s] { s = &CSha256HashManagerImpl::AcquireInstance(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, &CSha256HashManagerImpl::AcquireInstance());
}

// The files never change, so whichever way a lookup goes, by hit, miss, trim or reset, the digest
// must be the same and any difference points to a race.
TEST_F(HashManager, ManyThreadsHashTheSameFiles) {
    const std::string files[] = {dir.Write("a", "abc"), dir.Write("b", "abcd"),
                                 dir.Write("m", std::string(1000000, 'a'))};
    const std::string expected[] = {kAbc, kAbcd, kMillionA};
    mgr->SetCacheSize(4);  // so that trims run while others read
    std::vector<std::thread> threads;
    // One counter per thread, checked after the joins, keeps the threads from sharing a variable.
    std::vector<int> wrong(8, 0);
    for (unsigned int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                for (int f = 0; f < 3; ++f) {
                    unsigned char out[32];
                    // Even rounds make all threads compete for the same general keys; odd rounds
                    // use pids 1 to 8, one per thread. That gives up to 27 keys for a limit of 4.
                    const unsigned int pid = (round % 2 == 0) ? 0 : t + 1;
                    if (mgr->GetHashSHA256(Wide(files[f]).c_str(), out, 32, pid) != OV_S_OK ||
                        ov::integrity::HexLower(out, 32) != expected[f])
                        ++wrong[t];
                }
                // Resets and limit changes run in the middle of the other threads' lookups: thread
                // 0 clears the cache in rounds 0, 10, 20 and 30, while thread 1 switches the limit
                // between 0 and 4.
                if (t == 0 && round % 10 == 0) mgr->ResetHashCache();
                if (t == 1) mgr->SetCacheSize(round % 2 == 0 ? 0U : 4U);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (unsigned int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace

/*
 * Feeds hand-built SMBIOS data to FindManufacturer, which walks a whole raw table, and to
 * ParseSmbiosStructure, which takes one structure at a time. The table-driven test pairs each
 * input with its status, name and, where one is expected, log text. The second test pins down what
 * the parser hands back to a walk: the type, the strings and the number of bytes to advance.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "integrity/helpers.h"
#include "integrity/smbios.h"
#include "integrity/smbios_tables.h"

namespace {

using ov::integrity::FindManufacturer;
using ov::integrity::ParseSmbiosStructure;
using ovtest::kEnd;
using ovtest::Raw;
using ovtest::Structure;
using ovtest::SystemInfo;

struct Result {
    OV_STATUSCODE rc;
    std::wstring name;
};

// Passes raw.size() explicitly, as the data is full of zero bytes. The name starts empty for each
// call.
Result Find(const std::string& raw) {
    Result r{OV_S_OK, {}};
    r.rc = FindManufacturer(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), r.name);
    return r;
}

TEST(SmbiosWalk, Tables) {
    ovtest::InstallLogger();
    struct Case {
        const char* what;
        std::string raw;
        OV_STATUSCODE rc;
        const wchar_t* name;  // a pointer: GCC 12 misreads a table of wide strings' copies
        const char* record;   // expected log text, or null
    };
    // Type 0 comes before the wanted type 1 in the first case, so the walk has to step over its
    // strings to find the next structure.
    const std::string bios = Structure(0, 0x18, "\x01\x02", {"Vendor BIOS", "1.2.3"});
    const std::string noStrings = Structure(32, 0x0B, "", {});
    // String numbers count from 1, so 2 picks Second out of x and Second. The first type 1
    // structure decides: with number 0, or 3 where there are two strings, the result is not found
    // even though a valid one follows. The length field must match exactly, as one byte more or
    // less is refused. Six zero bytes are passed in three steps. The cut-off cases each end the
    // data at a different point: inside a string, before the set's final zero, or within the
    // formatted area.
    const Case cases[] = {
        {"plain", Raw(bios + SystemInfo(1, {"Acme Corp", "Box"}) + kEnd), OV_S_OK, L"Acme Corp",
         nullptr},
        {"second string", Raw(SystemInfo(2, {"x", "Second"}) + kEnd), OV_S_OK, L"Second", nullptr},
        {"structures without strings first",
         Raw(noStrings + noStrings + SystemInfo(1, {"After"}) + kEnd), OV_S_OK, L"After", nullptr},
        {"zero runs walked two at a time",
         Raw(std::string(6, '\0') + SystemInfo(1, {"Past zeros"}) + kEnd), OV_S_OK, L"Past zeros",
         nullptr},
        {"non-ASCII UTF-8", Raw(SystemInfo(1, {"Soci\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"})),
         OV_S_OK, L"Soci\u00e9t\u00e9 \u65e5\u672c", nullptr},
        {"manufacturer 0", Raw(SystemInfo(0, {"A"}) + SystemInfo(1, {"Later"})), OV_E_NOT_FOUND,
         L"", "CDeviceInfo::GetManufacturerName - Unexpected error"},
        {"manufacturer past the strings", Raw(SystemInfo(3, {"A", "B"}) + SystemInfo(1, {"L"})),
         OV_E_NOT_FOUND, L"", "CDeviceInfo::GetManufacturerName - Unexpected error"},
        {"formatted area without the field", Raw(Structure(1, 4, "", {"A"}) + kEnd), OV_E_NOT_FOUND,
         L"", "CDeviceInfo::GetManufacturerName - Unexpected error"},
        {"no type 1", Raw(bios + kEnd + std::string(8, '\0')), OV_E_NOT_FOUND, L"", nullptr},
        {"length field too big", Raw(SystemInfo(1, {"A"}), 1), OV_E_NOT_FOUND, L"",
         "CDeviceInfo::GetManufacturerName - Length of data was incorrect"},
        {"length field too small", Raw(SystemInfo(1, {"A"}), -1), OV_E_NOT_FOUND, L"",
         "CDeviceInfo::GetManufacturerName - Length of data was incorrect"},
        {"shorter than the header", std::string("\x00\x03\x04", 3), OV_E_NOT_FOUND, L"",
         "CDeviceInfo::GetManufacturerName - Length of data was incorrect"},
        {"four bytes of table", Raw(std::string("\x01\x02\x00\x00", 4)), OV_E_NOT_FOUND, L"",
         "Manufacturer name not found."},
        {"string without its zero", Raw(SystemInfo(1, {}).substr(0, 0x1B) + "Acme"), OV_E_NOT_FOUND,
         L"", "CDeviceInfo::parseSMBIOSTable unexpected error"},
        {"string set without its final zero", Raw(SystemInfo(1, {"Acme"}).substr(0, 0x1B + 5)),
         OV_E_NOT_FOUND, L"", "CDeviceInfo::parseSMBIOSTable - Unexpected error"},
        {"formatted length past the end", Raw(std::string("\x01\x1B\x00\x00\x01\x00", 6)),
         OV_E_NOT_FOUND, L"", "CDeviceInfo::parseSMBIOSTable"},
    };
    for (const Case& c : cases) {
#ifdef OVTEST_LOG_CAPTURE
        // Clears what earlier cases logged; several share the same text, and a leftover record
        // would satisfy the wrong case.
        ovtest::SharedLog().Drain(std::chrono::milliseconds(20));
#endif
        const Result r = Find(c.raw);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        // The empty names in the failing rows are placeholders and are not compared.
        if (c.rc == OV_S_OK) {
            EXPECT_EQ(r.name, std::wstring(c.name)) << c.what;
        }
#ifdef OVTEST_LOG_CAPTURE
        // A null record means that the log is not checked, not that it has to be silent. The text
        // must match in full, so the similar parseSMBIOSTable messages are told apart.
        if (c.record != nullptr) {
            bool seen = false;
            for (const auto& rec : ovtest::SharedLog().Drain(std::chrono::milliseconds(100)))
                seen = seen || rec.text() == c.record;
            EXPECT_TRUE(seen) << c.what << ": no record \"" << c.record << "\"";
        }
#endif
    }
}

TEST(SmbiosWalk, ParserReportsLengthsAndStrings) {
    const std::string s = Structure(1, 0x1B, "\x01", {"Acme", "Box"}) + kEnd;
    int type = -1;
    // Starts with an entry to show that the parser appends to the vector and does not clear it; a
    // caller reusing one has to clear it between structures.
    std::vector<std::string> strings{"kept"};
    unsigned int consumed = 0;
    ASSERT_EQ(ParseSmbiosStructure(reinterpret_cast<const unsigned char*>(s.data()),
                                   static_cast<unsigned int>(s.size()), type, strings, consumed),
              OV_S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(strings, (std::vector<std::string>{"kept", "Acme", "Box"}));
    // 27 formatted bytes, Acme and Box with their zeros, and the zero that closes the set make 37.
    // The end structure behind it is not counted, so this is the offset of the next structure.
    EXPECT_EQ(consumed, 0x1BU + 5U + 4U + 1U);

    // Emptied so that the check below shows that a structure without strings adds none.
    strings.clear();
    ASSERT_EQ(ParseSmbiosStructure(reinterpret_cast<const unsigned char*>(kEnd.data()), 6U, type,
                                   strings, consumed),
              OV_S_OK);
    EXPECT_EQ(type, 127);
    EXPECT_TRUE(strings.empty());
    // A header of 4 bytes and two zeros: an empty string set still takes both.
    EXPECT_EQ(consumed, 6U);

    // 3 bytes cannot hold the 4-byte header, so the parser refuses them.
    EXPECT_EQ(ParseSmbiosStructure(reinterpret_cast<const unsigned char*>(kEnd.data()), 3U, type,
                                   strings, consumed),
              OV_E_NOT_FOUND);
}

}  // namespace

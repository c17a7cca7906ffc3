/*
 * Checks how CDeviceInfo derives the device identifier, a SHA-1 in 40 hex digits over product
 * values and a SID, and how it reports system type and host name. The DeviceIdentity tests pick
 * the sources through environment variables naming a registry directory, a machine id file and a
 * product key, then compare GetUDID with a digest computed here. A gathered identifier is shared
 * by the CDeviceInfo objects of the process, so the fixture forgets it before each test, and
 * sources must be chosen before the first call.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integrity/device_identity.h"
#include "integrity/digest.h"
#include "integrity/helpers.h"
#include "integrity/test_access.h"
#include "ovruntime/device_info.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/linux/fifo_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kData = OVRT_TEST_DATA_DIR;
// 24 bytes of SID and 8 zero bytes; the padding is hashed too, so it counts in the digest.
const Bytes kCachedSid =
    ovtest::FromHex("010400000000000515000000a1b2c3d411223344deadbeef0000000000000000");
const Bytes kCachedPid = ovtest::FromHex("a40000000300000030303333312d3130");
const Bytes kCachedPid4 = ovtest::FromHex("f80400000400000030003300360031003200");
const Bytes kSystemPid = ovtest::FromHex("5049442d73797374656d");
const Bytes kSystemPid4 = ovtest::FromHex("504944342d73797374656d");
const char* const kMachineId = "0123456789abcdef0123456789abcdef";
const char* const kSidKey = "00112233445566778899aabbccddeeff";

// Keeps the order of the parts, on which the digests depend.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Sha1Hex(const Bytes& b) {
    unsigned char d[20];
    unsigned int n = 0;
    EVP_Digest(b.data(), b.size(), d, &n, EVP_sha1(), nullptr);
    return ov::integrity::HexLower(d, n);
}

// The machine account SID the system source should give, padded to the 32 bytes of the
// first lookup: HMAC-SHA256 keyed by the machine id over the product key, marked as a
// random UUID, its first twelve bytes the three sub-authorities.
Bytes ExpectedMachineSid() {
    // Both inputs are the 16 raw bytes behind the 32 hex digits; keying with the text would give
    // another SID.
    const Bytes machine = ovtest::FromHex(kMachineId);
    const Bytes key = ovtest::FromHex(kSidKey);
    unsigned char mac[32];
    unsigned int n = 0;
    HMAC(EVP_sha256(), machine.data(), static_cast<int>(machine.size()), key.data(), key.size(),
         mac, &n);
    // Bytes 6 and 8 are among the twelve copied below, so these bits change the SID: 0xFF becomes
    // 0x4F at 6 and 0xBF at 8.
    mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
    mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
    Bytes sid = ovtest::FromHex("010400000000000515000000");
    sid.insert(sid.end(), mac, mac + 12);
    // 12 header bytes and 12 from the MAC make 24; the last 8 stay zero.
    sid.resize(32, 0);
    return sid;
}

// Whether this process's identifier is the one made from the machine id alone, as args[0] ("1"
// or "0") says it should be: 0 when it is as said. Its sources come from the environment the
// test sets.
OVTEST_CHILD_ROLE(udid_from_machine_id_file) {
    CDeviceInfo info;
    wchar_t buf[64];
    wchar_t* p = buf;
    unsigned int len = 64;
    // The && keeps the unset buffer from being read after a failed call. A failure and a different
    // identifier both count as not identified.
    const bool identified =
        info.GetUDID(p, len) == OV_S_OK &&
        std::string(buf, buf + std::wcslen(buf)) == Sha1Hex(ExpectedMachineSid());
    return identified == (args.at(0) == "1") ? 0 : 1;
}

class DeviceIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        ovtest::SharedLog();
        // The remembered identifier outlives a single CDeviceInfo; without this a test could get
        // the one gathered by the test before it.
        CDeviceInfoTestAccess::Forget();
        UseHive("hive_all");
    }
    // Matters for the next gathering only: an identifier already remembered does not change.
    void UseHive(const std::string& name) { registryDir.Set(kData + "/" + name); }
    // The identifier, or the status text.
    std::string Udid() {
        wchar_t buf[64];
        wchar_t* p = buf;
        unsigned int len = 64;
        const OV_STATUSCODE rc = info.GetUDID(p, len);
        if (rc != OV_S_OK) return OvStatusText(rc);
        // On success len keeps the capacity passed in, 64 here, and does not shrink to the 41
        // characters used; GetHostName does the opposite.
        EXPECT_EQ(len, 64U);
        return std::string(buf, buf + std::wcslen(buf));
    }
    // The identity's sources: the test data unless a test points them elsewhere.
    ovtest::ScopedEnv machineId{"OVRUNTIME_MACHINE_ID_FILE", kData + "/machine-id"};
    ovtest::ScopedEnv sidKey{"OVRUNTIME_SID_KEY", kSidKey};
    ovtest::ScopedEnv registryDir{"OVRUNTIME_REGISTRY_DIR", std::nullopt};
    CDeviceInfo info;
};

TEST_F(DeviceIdentity, CacheWithAllThreeValuesHashesThemInReverseTableOrder) {
    const std::string id = Udid();
    EXPECT_EQ(id, Sha1Hex(Cat({kCachedPid4, kCachedPid, kCachedSid})));
    // The opposite order is ruled out explicitly, since it too would give a well-formed digest of
    // 40 digits.
    EXPECT_NE(id, Sha1Hex(Cat({kCachedSid, kCachedPid, kCachedPid4})));
    EXPECT_EQ(id.size(), 40U);
}

TEST_F(DeviceIdentity, CacheWithoutSidIsIgnoredForTheSystemSource) {
    // Empties the log first, so that the record found below comes from this call.
    ovtest::SharedLog().Drain(std::chrono::milliseconds(50));
    UseHive("hive_no_sid");
    // Without a cached SID the cached product values are dropped as well: the three parts come
    // from the system source, not from a mix of the two.
    EXPECT_EQ(Udid(), Sha1Hex(Cat({kSystemPid4, kSystemPid, ExpectedMachineSid()})));
    auto r = ovtest::FindRecord("CDeviceInfo::getDeviceID",
                                "Failed to retrieve device details from cache");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority(), 6);
}

TEST_F(DeviceIdentity, CacheWithSidOnly) {
    UseHive("hive_sid_only");
    // 24 bytes without zero padding, where the system SID has 32; the absent product values add
    // nothing to the digest.
    EXPECT_EQ(Udid(), Sha1Hex(ovtest::FromHex("0104000000000005150000000102030405060708090a0b0c")));
}

TEST_F(DeviceIdentity, SidOfAnotherTypeFallsBackAndMissingProductValuesAreLeftOut) {
    ovtest::SharedLog().Drain(std::chrono::milliseconds(50));
    UseHive("hive_sid_text");
    EXPECT_EQ(Udid(), Sha1Hex(ExpectedMachineSid()));
    // Taken once and kept, as several texts are looked up in the same batch.
    const auto records = ovtest::SharedLog().Drain();
    std::vector<std::string> texts;
    for (const auto& r : records) texts.push_back(r.function() + ": " + r.text());
    const auto has = [&texts](const std::string& t) {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    };
    // 13 and 2 are the Windows codes for invalid data and file not found: the Sid value has the
    // wrong type, and a key cannot be opened. Neither stops the identifier from being made.
    EXPECT_TRUE(
        has("CDeviceInfo::getBinaryRegistryKey: CRegKey::QueryBinaryValue failed with "
            "error code 13"));
    EXPECT_TRUE(has("CDeviceInfo::getBinaryRegistryKey: ::RegOpenKeyEx failed with error code 2"));
    EXPECT_TRUE(
        has("CDeviceInfo::getDeviceDetailsFromOS: Failed to get DigitalProductId detail "
            "from OS"));
    EXPECT_TRUE(
        has("CDeviceInfo::getDeviceDetailsFromOS: Failed to get DigitalProductId4 detail "
            "from OS"));
}

TEST_F(DeviceIdentity, DefaultProductKeyGivesADifferentStableSid) {
    UseHive("hive_sid_text");
    sidKey.Set(std::nullopt);
    const std::string withDefault = Udid();
    EXPECT_NE(withDefault, Sha1Hex(ExpectedMachineSid()));
    // Without forgetting, the second call would return the remembered identifier and prove nothing
    // about the default key.
    CDeviceInfoTestAccess::Forget();
    EXPECT_EQ(Udid(), withDefault);
}

TEST_F(DeviceIdentity, NothingToGatherFailsAndIsRetried) {
    ovtest::SharedLog().Drain(std::chrono::milliseconds(50));
    UseHive("no-such-hive");
    machineId.Set(kData + "/no-such-machine-id");
    wchar_t* none = nullptr;
    unsigned int len = 0;
    EXPECT_EQ(info.GetUDID(none, len), OV_E_FAIL);  // even a size query gathers first
    // No identifier exists yet, so no size is reported and len stays as passed.
    EXPECT_EQ(len, 0U);
    auto r =
        ovtest::FindRecord("CDeviceInfo::getDeviceID", "Failed to retrieve device details from OS");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority(), 3);

    // No Forget here: the same object has to gather again by itself, which shows that a failure is
    // not remembered.
    machineId.Set(kData + "/machine-id");
    EXPECT_EQ(Udid(), Sha1Hex(ExpectedMachineSid()));
}

TEST_F(DeviceIdentity, MalformedMachineIdOrKeyIsRefused) {
    UseHive("no-such-hive");
    ovtest::ScratchDir dir;
    // No digits, too few, 32 characters ending in a g that is no hex digit, and 34 digits.
    const char* const bad[] = {"", "0123", "0123456789abcdef0123456789abcdeg",
                               "0123456789abcdef0123456789abcdef00"};
    for (const char* text : bad) {
        machineId.Set(dir.Write("mid", std::string(text) + "\n"));
        EXPECT_EQ(Udid(), OvStatusText(OV_E_FAIL)) << "machine id " << text;
    }
    machineId.Set(kData + "/machine-id");
    // A key that is set but malformed fails outright; the default key stands in only for an unset
    // one.
    sidKey.Set("not a key");
    EXPECT_EQ(Udid(), OvStatusText(OV_E_FAIL));
}

// The machine id file is read only when it is a regular file, and only as far as a machine id
// goes. Each case runs in a child process with a bounded wait: a reader that waits on the FIFO or
// reads /dev/zero to its end fails the case instead of holding up the suite.
TEST_F(DeviceIdentity, MachineIdFileIsReadOnlyWhenRegularAndOnlyAsFarAsAnIdGoes) {
    UseHive("no-such-hive");
    ovtest::ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string waiting = dir / "waiting";
    ASSERT_EQ(::mkfifo(waiting.c_str(), 0600), 0);
    const std::string longTail =
        dir.Write("long", std::string(kMachineId) + "\n" + std::string(1 << 20, 'x'));
    struct Case {
        std::string file;
        bool identified;
    };
    // The first FIFO has no writer and the second has one blocked in its open, so a plain read
    // would hang on one and find a valid id in the other. The long file has the id and newline in
    // 33 bytes, then 1 MiB of x, and must still be accepted.
    const Case cases[] = {{fifo, false},
                          {waiting, false},
                          {"/dev/zero", false},
                          {dir.path(), false},
                          {longTail, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::optional<ovtest::FifoWriter> writer;
        if (c.file == waiting) {
            writer.emplace(waiting, std::string(kMachineId) + "\n");
            // The writer has to be waiting before the child starts, or this case would be the same
            // as the FIFO without a writer.
            ASSERT_TRUE(writer->WaitUntilOpening());
        }
        // Set in this process for the child to pick up, in place of the fixture's own machine id
        // file.
        const ovtest::ScopedEnv idFile("OVRUNTIME_MACHINE_ID_FILE", c.file);
        ovtest::ChildProcess child("udid_from_machine_id_file", {c.identified ? "1" : "0"});
        const int status = child.Wait(std::chrono::seconds(20));
        EXPECT_EQ(status, 0) << (status == ovtest::Process::kStillRunning
                                     ? "still reading after 20 s"
                                     : "wrong outcome");
    }
}

TEST_F(DeviceIdentity, SizeProtocol) {
    wchar_t buf[41];
    wchar_t* p = buf;
    // One short: 40 digits and the terminator need 41.
    unsigned int len = 40;
    EXPECT_EQ(info.GetUDID(p, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 41U);
    wchar_t* none = nullptr;
    // With a null buffer the stated capacity does not count: 1000 is replaced by the 41 needed.
    len = 1000;
    EXPECT_EQ(info.GetUDID(none, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 41U);
    // Filled with x so that the zero found at index 40 must have been written by the call.
    std::wmemset(buf, L'x', 41);
    len = 41;
    ASSERT_EQ(info.GetUDID(p, len), OV_S_OK);
    EXPECT_EQ(len, 41U);
    EXPECT_EQ(buf[40], L'\0');
    EXPECT_EQ(std::wcslen(buf), 40U);
}

TEST_F(DeviceIdentity, SecondCallDoesNotReadAgain) {
    const std::string first = Udid();
    // Drops the records of the first gathering, because the test ends by asserting that no further
    // one was logged.
    ovtest::SharedLog().Drain(std::chrono::milliseconds(50));
    UseHive("hive_sid_only");  // would give another identifier if it were read
    EXPECT_EQ(Udid(), first);
    // A second object gives the same identifier, so it is kept for the process and not per object.
    CDeviceInfo other;
    wchar_t buf[41];
    wchar_t* p = buf;
    unsigned int len = 41;
    ASSERT_EQ(other.GetUDID(p, len), OV_S_OK);
    EXPECT_EQ(std::string(buf, buf + 40), first);
    EXPECT_FALSE(ovtest::FindRecord("CDeviceInfo::getDeviceDetailsFromCache",
                                    "Retrieving device details from cache"));
}

// Each thread has its own object, yet all need the identifier that SetUp has just forgotten, so
// they may race to gather it. The sources stay unchanged until the threads are joined.
TEST_F(DeviceIdentity, ConcurrentFirstCallsAgree) {
    const std::string expected = Sha1Hex(Cat({kCachedPid4, kCachedPid, kCachedSid}));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            CDeviceInfo mine;
            wchar_t buf[41];
            wchar_t* p = buf;
            unsigned int len = 41;
            if (mine.GetUDID(p, len) != OV_S_OK || std::string(buf, buf + 40) != expected) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(HostFacts, SystemTypeSizeProtocolAndWidth) {
    CDeviceInfo info;
    wchar_t buf[8] = {};
    // The three letters and a terminator need 4; with 3 the buffer is left untouched.
    unsigned int len = 3;
    EXPECT_EQ(info.GetSystemType(buf, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 4U);
    EXPECT_EQ(buf[0], L'\0');
    len = 4;
    ASSERT_EQ(info.GetSystemType(buf, len), OV_S_OK);
    EXPECT_EQ(len, 4U);
    utsname u{};
    ::uname(&u);
    const std::string machine = u.machine;
    // Follows the machine name from uname, not the pointer size of this build: x86_64 and ppc64le
    // give x64, i686 and armv7l give x86.
    const bool wide =
        machine == "x86_64" || machine == "aarch64" || machine.find("64") != std::string::npos;
    EXPECT_EQ(std::wstring(buf), wide ? L"x64" : L"x86");
}

TEST(HostFacts, HostNameSizeProtocol) {
    CDeviceInfo info;
    unsigned int len = 0;
    ASSERT_EQ(info.GetHostName(nullptr, len), OV_E_BUFFER_TOO_SMALL);
    ASSERT_GT(len, 1U);
    const unsigned int need = len;
    std::vector<wchar_t> buf(need + 8, L'x');
    len = need - 1;
    EXPECT_EQ(info.GetHostName(buf.data(), len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, need);
    EXPECT_EQ(buf[0], L'x');
    len = need;
    ASSERT_EQ(info.GetHostName(buf.data(), len), OV_S_OK);
    EXPECT_EQ(len, need);
    EXPECT_EQ(buf[need - 1], L'\0');
    len = need + 8;
    ASSERT_EQ(info.GetHostName(buf.data(), len), OV_S_OK);
    EXPECT_EQ(len, need);  // the name's length plus one, not the capacity

    // Zero-filled with one byte held back, so a name that is cut off is still terminated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Compares just the part before the first dot: on a host called box.lan, both box and box.lan
    // pass.
    const std::string first(host, std::strcspn(host, "."));
    const std::wstring name(buf.data());
    EXPECT_EQ(name.substr(0, first.size()), ovtest::Wide(first));
}

}  // namespace

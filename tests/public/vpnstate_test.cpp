// The VPN state of the public header on the system's named objects and shared memory: the
// initial record, a writer and a reader with their observers (also a writer in another
// process), the lifetimes an observer may end, the lock and the change event, and the errors of
// the region.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ovruntime/status.h"
#ifndef OV_C_NO_STATUS_CODES
#define OV_C_NO_STATUS_CODES
#endif
#include "ovruntime/ovruntime.h"
#include "ovruntime/vpnstate.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);
constexpr unsigned int kData = CSharedMemory::kDataSize;

// Sets the variable, or removes it for an empty value.
void SetEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
    ::_putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
#endif
}

// Objects of a name no other test (nor an earlier run) uses, for as long as it lives.
class FreshNamespace {
public:
    FreshNamespace() {
        static std::atomic<int> counter{0};
        static const unsigned int nonce = std::random_device{}();
        m_prefix = "pv" + std::to_string(nonce) + "_" + std::to_string(counter++) + ".";
        SetEnv("OVRUNTIME_NAMESPACE", m_prefix);
    }
    ~FreshNamespace() { SetEnv("OVRUNTIME_NAMESPACE", ""); }
    FreshNamespace(const FreshNamespace&) = delete;
    FreshNamespace& operator=(const FreshNamespace&) = delete;
    const std::string& prefix() const { return m_prefix; }

private:
    std::string m_prefix;
};

template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Windows images are linked with their own runtime each, so the program's exception cannot
// unwind through the library's frames to the reader's catch there: a throwing observer is
// given to the inline classes alone, whose bridge catches on the program's side.
#if defined(_WIN32) && !OVRT_OVER_C
constexpr bool kThrowingObserver = false;
#else
constexpr bool kThrowingObserver = true;
#endif

std::vector<unsigned char> Pattern(unsigned char seed) {
    std::vector<unsigned char> v(kData);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(seed + i * 7);
    return v;
}

std::vector<unsigned char> Bytes(const VPNSharedState& state) {
    const auto* p = reinterpret_cast<const unsigned char*>(&state);
    return {p, p + sizeof state};
}

std::vector<unsigned char> InitialRecord() {
    auto state = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*state);
    return Bytes(*state);
}

// Counts its notifications as they begin (`entered`) and as they end, by a return or a throw
// (`calls`: what `onCall` did is then seen by whoever sees the count). `onCall` sees each
// call's number on the reader's thread.
class Observer : public IVpnStateChangeObserver {
public:
    void OnVpnStateChange() override {
        struct Ended {
            std::atomic<int>& count;
            ~Ended() { ++count; }
        } ended{calls};
        const int n = ++entered;
        if (onCall) onCall(n);
    }
    std::function<void(int)> onCall;
    std::atomic<int> entered{0};
    std::atomic<int> calls{0};
};

// Writes records as the product's writer does: the whole region, then a pulse of the event.
struct Publisher {
    bool ok = false;
    CSharedMemory region{kReader, ok};
    CInterProcessSync event{kReader};
    bool eventOpen = event.initEvent();

    bool Publish(const std::vector<unsigned char>& record) {
        unsigned int size = kData;
        return region.WriteToSharedMemory(record.data(), size) && event.SignalAll();
    }
};

// A reader started with one observer, which outlives it.
struct ObservedReader {
    bool ok = false;
    Observer observer;
    CInterModuleVPNStateReader reader{ok, kReader};
    bool started = ok && reader.RegisterForVpnStateChangeNotification(&observer) == OV_S_OK &&
                   reader.Start() == OV_S_OK;
};

struct ReaderFixture {
    FreshNamespace ns;
    Publisher publisher;
    bool ok = false;
    std::unique_ptr<CInterModuleVPNStateReader> reader =
        std::make_unique<CInterModuleVPNStateReader>(ok, kReader);
};

TEST(PublicVpnState, InitialRecordIsTheWritersStartingPoint) {
    auto state = std::make_unique<VPNSharedState>();
    std::memset(state.get(), 0xAB, sizeof *state);
    OvInitialVPNState(*state);
    EXPECT_EQ(state->field0, 1u);
    EXPECT_EQ(state->field1, 0u);
    EXPECT_EQ(state->field2, 0u);
    EXPECT_EQ(state->field3, 2u);
    EXPECT_EQ(state->details.field0, 4u);
    EXPECT_EQ(state->details.field1, 5u);
    EXPECT_EQ(state->details.field2, 0u);
    EXPECT_EQ(state->details.field3, 5u);
    const auto bytes = Bytes(*state);
    std::size_t nonZero = 0;
    for (unsigned char b : bytes) nonZero += b != 0;
    EXPECT_EQ(nonZero, 5u) << "everything else, padding included, is zero";
}

TEST(PublicVpnState, TheWriterResetsTheRegionAndAReaderFollowsItsWrites) {
    FreshNamespace ns;
    bool ok = false;
    CSharedMemory first(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(first.createdRegion());
    const auto p1 = Pattern(1);
    unsigned int size = kData;
    ASSERT_TRUE(first.WriteToSharedMemory(p1.data(), size));

    CSharedMemory second(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(second.createdRegion()) << "opened the region the first made";
    std::vector<unsigned char> got(kData + 16);
    size = static_cast<unsigned int>(got.size());
    ASSERT_TRUE(second.ReadSharedMemory(size, got.data()));
    EXPECT_EQ(size, kData);
    got.resize(kData);
    EXPECT_EQ(got, p1);

    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(writer.GetCurrentState());
    size = kData;
    ASSERT_TRUE(second.ReadSharedMemory(size, got.data()));
    EXPECT_EQ(got, InitialRecord()) << "the writer put its initial record there";

    CInterModuleVPNStateReader reader(ok, kReader);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(reader.GetCurrentState());
    Observer observer;
    std::vector<unsigned char> seenInCallback;
    observer.onCall = [&](int n) {
        if (n != 1) return;
        auto state = std::make_unique<VPNSharedState>();
        reader.GetVPNState(*state);
        seenInCallback = Bytes(*state);
    };
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
    ASSERT_EQ(reader.Start(), OV_S_OK);
    EXPECT_EQ(reader.Start(), OV_E_ALREADY_STARTED);
    auto state = std::make_unique<VPNSharedState>();
    reader.GetVPNState(*state);
    EXPECT_EQ(Bytes(*state), InitialRecord());

    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    const auto p2 = Pattern(2);
    size = kData;
    ASSERT_TRUE(first.WriteToSharedMemory(p2.data(), size));
    ASSERT_TRUE(event.SignalAll());
    ASSERT_TRUE(WaitUntil([&] { return observer.calls.load() > 0; }));
    EXPECT_EQ(seenInCallback, p2) << "the record was read before the observer was told";
    reader.GetVPNState(*state);
    EXPECT_EQ(Bytes(*state), p2);

    EXPECT_EQ(reader.Stop(), OV_S_OK);
    EXPECT_EQ(reader.Stop(), OV_S_OK);
    EXPECT_EQ(reader.Start(), OV_E_ALREADY_STARTED) << "a stopped reader is not started again";
    CInterModuleVPNStateReader stoppedFirst(ok, kReader);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stoppedFirst.Stop(), OV_S_OK);
    EXPECT_EQ(stoppedFirst.Start(), OV_E_INVALID_STATE);
}

TEST(PublicVpnState, ObserversComeAndGoAndOneThatThrowsEndsNothing) {
    ReaderFixture f;
    ASSERT_TRUE(f.ok && f.publisher.ok && f.publisher.eventOpen);
    auto& reader = *f.reader;
    Observer a, b, thrower;
    thrower.onCall = [](int) { throw std::runtime_error("the program's own failure"); };
    EXPECT_EQ(reader.RegisterForVpnStateChangeNotification(nullptr), OV_E_FAIL);
    EXPECT_EQ(reader.DeRegisterForVpnStateChangeNotification(nullptr), OV_E_FAIL);
    EXPECT_EQ(reader.DeRegisterForVpnStateChangeNotification(&a), OV_S_OK) << "never registered";
    if (kThrowingObserver) {
        ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&thrower), OV_S_OK);
    }
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&a), OV_S_OK);
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&b), OV_S_OK);
    ASSERT_EQ(reader.Start(), OV_S_OK);

    ASSERT_TRUE(f.publisher.Publish(Pattern(3)));
    Observer& first = kThrowingObserver ? thrower : a;
    ASSERT_TRUE(WaitUntil([&] { return first.calls.load() > 0; }));
    // The thrower comes first; whether the others hear of this change differs between the
    // library's classes and the inline ones, but neither ends the reader.
    ASSERT_EQ(reader.DeRegisterForVpnStateChangeNotification(&thrower), OV_S_OK);
    ASSERT_EQ(reader.DeRegisterForVpnStateChangeNotification(&a), OV_S_OK);
    // b told of a later change: the reader went on, and the one under way has ended.
    auto bHears = [&](unsigned char seed) {
        const int before = b.calls.load();
        return f.publisher.Publish(Pattern(seed)) &&
               WaitUntil([&] { return b.calls.load() > before; });
    };
    ASSERT_TRUE(bHears(4)) << "the reader goes on after an observer threw";
    const int aAfter = a.calls.load();
    ASSERT_TRUE(bHears(5));
    EXPECT_EQ(a.calls.load(), aAfter) << "not called after deregistering";
    EXPECT_EQ(thrower.calls.load(), kThrowingObserver ? 1 : 0);
}

TEST(PublicVpnState, AnObserverMayDestroyItsReader) {
    ReaderFixture f;
    ASSERT_TRUE(f.ok && f.publisher.ok && f.publisher.eventOpen);
    Observer destroyer;
    destroyer.onCall = [&](int) { f.reader.reset(); };
    ASSERT_EQ(f.reader->RegisterForVpnStateChangeNotification(&destroyer), OV_S_OK);
    ASSERT_EQ(f.reader->Start(), OV_S_OK);
    ASSERT_TRUE(f.publisher.Publish(Pattern(5)));
    ASSERT_TRUE(WaitUntil([&] { return destroyer.calls.load() > 0; }));

    // The destroyed reader's thread has ended: a second reader hears the next change, it not.
    ObservedReader second;
    ASSERT_TRUE(second.started);
    ASSERT_TRUE(f.publisher.Publish(Pattern(6)));
    ASSERT_TRUE(WaitUntil([&] { return second.observer.calls.load() > 0; }));
    EXPECT_EQ(destroyer.calls.load(), 1);
}

TEST(PublicVpnState, DestroyingElsewhereWaitsForTheCallbackUnderWay) {
    ReaderFixture f;
    ASSERT_TRUE(f.ok && f.publisher.ok && f.publisher.eventOpen);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> returned{false};
    Observer slow;
    slow.onCall = [&](int) {
        released.wait();
        returned = true;
    };
    ASSERT_EQ(f.reader->RegisterForVpnStateChangeNotification(&slow), OV_S_OK);
    ASSERT_EQ(f.reader->Start(), OV_S_OK);
    ASSERT_TRUE(f.publisher.Publish(Pattern(7)));
    ASSERT_TRUE(WaitUntil([&] { return slow.entered.load() > 0; }));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        f.reader.reset();
        destroyed = true;
        EXPECT_TRUE(returned.load()) << "no callback runs once the destructor returned";
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(destroyed.load());
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST(PublicVpnState, TheLockAndTheEventAreNamedAndShared) {
    FreshNamespace ns;
    CInterProcessSync lock(INTER_PROCESS_ROLE_WRITER);
    EXPECT_EQ(lock.role(), INTER_PROCESS_ROLE_WRITER);
    EXPECT_TRUE(lock.objectName().empty());
    EXPECT_FALSE(lock.Lock()) << "no lock opened yet";
    ASSERT_TRUE(lock.initLock());
    const std::wstring prefix(ns.prefix().begin(), ns.prefix().end());
    EXPECT_NE(lock.objectName().find(prefix), std::wstring::npos);
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock()) << "recursive for its thread";
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(lock.Unlock());

    // Held here, the lock stops another thread's reads for a second; a record's size is asked
    // of them only once they hold it.
    ASSERT_TRUE(lock.Lock());
    std::thread reading([] {
        bool ok = false;
        CSharedMemory region(kReader, ok);
        ASSERT_TRUE(ok);
        std::vector<unsigned char> buf(kData + 5);
        unsigned int size = kData + 5;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(region.ReadSharedMemory(size, buf.data()));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
        EXPECT_EQ(size, kData + 5) << "left alone without the lock";
        size = kData;
        EXPECT_FALSE(region.WriteToSharedMemory(buf.data(), size));
    });
    reading.join();
    EXPECT_TRUE(lock.Unlock());

    CInterProcessSync waiter(kReader), setter(kReader);
    EXPECT_FALSE(waiter.Wait(10)) << "no event opened yet";
    ASSERT_TRUE(waiter.initEvent());
    ASSERT_TRUE(setter.initEvent());
    EXPECT_EQ(waiter.objectName(), setter.objectName());
    EXPECT_NE(waiter.objectName(), lock.objectName());
    EXPECT_FALSE(waiter.Wait(20));
    ASSERT_TRUE(setter.Signal());
    EXPECT_TRUE(waiter.Wait(0));
    EXPECT_TRUE(waiter.Wait(0)) << "set until a pulse";
    ASSERT_TRUE(setter.SignalAll());
    EXPECT_FALSE(waiter.Wait(20)) << "a pulse leaves it not set";

    // A pulse releases a waiter inside its wait (it reaches only the waits of its moment).
    std::atomic<bool> woke{false};
    std::thread waiting([&] { woke = waiter.Wait(10000); });
    EXPECT_TRUE(WaitUntil([&] {
        setter.SignalAll();
        return woke.load();
    }));
    waiting.join();
    EXPECT_TRUE(setter.Unlink());
    EXPECT_FALSE(setter.Signal()) << "closed by Unlink";
}

TEST(PublicVpnState, RegionErrorsLeaveTheRecordAlone) {
    FreshNamespace ns;
    bool ok = false;
    CSharedMemory region(kReader, ok);
    ASSERT_TRUE(ok);
    const auto p = Pattern(8);
    unsigned int size = kData;
    ASSERT_TRUE(region.WriteToSharedMemory(p.data(), size));

    std::vector<unsigned char> buf(kData, 0xEE);
    struct Case {
        const char* what;
        bool write;
        unsigned int size;
        bool null;
    } cases[] = {
        {"read into a buffer one byte short", false, kData - 1, false},
        {"read into no buffer", false, kData, true},
        {"write one byte short", true, kData - 1, false},
        {"write one byte more", true, kData + 1, false},
        {"write nothing", true, kData, true},
    };
    for (const Case& c : cases) {
        size = c.size;
        unsigned char* data = c.null ? nullptr : buf.data();
        EXPECT_FALSE(c.write ? region.WriteToSharedMemory(data, size)
                             : region.ReadSharedMemory(size, data))
            << c.what;
        EXPECT_EQ(size, kData) << c.what << ": the record's size is told";
    }
    EXPECT_EQ(buf, std::vector<unsigned char>(kData, 0xEE)) << "nothing read into it";
    auto readsBack = [&] {
        size = kData;
        return region.ReadSharedMemory(size, buf.data()) && buf == p;
    };
    EXPECT_TRUE(readsBack()) << "nothing written";

    ASSERT_TRUE(region.detachSharedMemory());
    EXPECT_TRUE(region.detachSharedMemory()) << "detaching twice is no error";
    EXPECT_FALSE(readsBack()) << "detached";
    ASSERT_TRUE(region.InitSharedMemory());
    EXPECT_FALSE(region.createdRegion()) << "the region lived on in its name";
    EXPECT_TRUE(readsBack()) << "mapped again";

    ASSERT_TRUE(region.RemoveSharedMemory());
    EXPECT_FALSE(readsBack()) << "removed";
    size = kData;
    EXPECT_FALSE(region.WriteToSharedMemory(p.data(), size));
}

}  // namespace

// The product's writer in a process of its own: it resets the region, then on "write N" writes
// Pattern(N) and pulses ("written"), on "lock" holds the region lock until "unlock" ("locked",
// "unlocked"); it ends on "quit".
OVTEST_CHILD_ROLE(public_vpn_writer) {
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    Publisher publisher;
    CInterProcessSync lock(kReader);
    if (!ok || !publisher.ok || !publisher.eventOpen || !lock.initLock()) return 10;
    ovtest::TellParent("ready");
    for (auto line = ovtest::ReadParentLine(); line && *line != "quit";
         line = ovtest::ReadParentLine()) {
        if (line->rfind("write ", 0) == 0) {
            const auto seed = static_cast<unsigned char>(std::stoi(line->substr(6)));
            if (!publisher.Publish(Pattern(seed))) return 11;
            ovtest::TellParent("written");
        } else if (*line == "lock" || *line == "unlock") {
            if (!(*line == "lock" ? lock.Lock() : lock.Unlock())) return 12;
            ovtest::TellParent(*line + "ed");
        }
    }
    return 0;
}

namespace {

TEST(PublicVpnState, AWriterInAnotherProcessIsFollowed) {
    FreshNamespace ns;
    ovtest::ProcessOptions options;
    options.env = {"OVRUNTIME_NAMESPACE=" + ns.prefix()};
    ovtest::ChildProcess writer("public_vpn_writer", {}, options);
    ASSERT_TRUE(writer.WaitForLine("ready"));

    ObservedReader here;
    ASSERT_TRUE(here.started);
    auto state = std::make_unique<VPNSharedState>();
    here.reader.GetVPNState(*state);
    EXPECT_EQ(Bytes(*state), InitialRecord()) << "the other process's writer reset the region";

    ASSERT_TRUE(writer.WriteLine("write 12"));
    ASSERT_TRUE(writer.WaitForLine("written"));
    ASSERT_TRUE(WaitUntil([&] { return here.observer.calls.load() > 0; }));
    here.reader.GetVPNState(*state);
    EXPECT_EQ(Bytes(*state), Pattern(12));

    // The lock held in the other process keeps this one's reads out for a second.
    bool ok = false;
    CSharedMemory region(kReader, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(writer.WriteLine("lock"));
    ASSERT_TRUE(writer.WaitForLine("locked"));
    std::vector<unsigned char> buf(kData + 3);
    unsigned int size = kData + 3;
    EXPECT_FALSE(region.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(size, kData + 3);
    ASSERT_TRUE(writer.WriteLine("unlock"));
    ASSERT_TRUE(writer.WaitForLine("unlocked"));
    size = kData;
    ASSERT_TRUE(region.ReadSharedMemory(size, buf.data()));
    buf.resize(kData);
    EXPECT_EQ(buf, Pattern(12));

    ASSERT_TRUE(writer.WriteLine("quit"));
    EXPECT_EQ(writer.Wait(), 0);
}

// A C observer counting its calls; the first to be called may destroy the reader it names.
struct CObserver {
    std::atomic<int> calls{0};
    ov_vpn_reader** destroys = nullptr;

    static void OV_CALL Changed(void* context) {
        auto* self = static_cast<CObserver*>(context);
        if (self->destroys != nullptr && *self->destroys != nullptr) {
            ov_vpn_reader_destroy(*self->destroys);
            *self->destroys = nullptr;
        }
        ++self->calls;
    }
};

// The observers of a reader are the C reader's to free: once one of them destroyed it, none
// after it is called for that change, which the library's own class would still call.
TEST(PublicVpnState, NoCObserverIsCalledOnceOneDestroyedTheReader) {
    FreshNamespace ns;
    Publisher publisher;
    ASSERT_TRUE(publisher.ok && publisher.eventOpen);
    ov_vpn_reader* reader = nullptr;
    ASSERT_EQ(ov_vpn_reader_open(OV_VPN_ROLE_READER, &reader), OV_S_OK);
    CObserver destroyer, after;
    destroyer.destroys = &reader;
    ASSERT_EQ(ov_vpn_reader_add_observer(reader, &CObserver::Changed, &destroyer), OV_S_OK);
    ASSERT_EQ(ov_vpn_reader_add_observer(reader, &CObserver::Changed, &after), OV_S_OK);
    ASSERT_EQ(ov_vpn_reader_start(reader), OV_S_OK);
    ASSERT_TRUE(publisher.Publish(Pattern(9)));
    ASSERT_TRUE(WaitUntil([&] { return destroyer.calls.load() > 0; }));
    EXPECT_EQ(reader, nullptr);
    // The second would be called at once after the first returned.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(after.calls.load(), 0);
}

// The C functions' own statuses, which the classes above fold into true and false.
TEST(PublicVpnState, TheCFunctionsTellTheirFailuresApart) {
    FreshNamespace ns;
    std::size_t len = 0;
    std::vector<std::uint8_t> buf(OV_VPN_STATE_SIZE);
    EXPECT_EQ(ov_vpn_initial_state(buf.data(), buf.size() - 1, &len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, OV_VPN_STATE_SIZE);
    ASSERT_EQ(ov_vpn_initial_state(buf.data(), buf.size(), &len), OV_S_OK);
    EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.end()), InitialRecord());

    ov_vpn_sync* sync = nullptr;
    ASSERT_EQ(ov_vpn_sync_create(OV_VPN_ROLE_READER, &sync), OV_S_OK);
    EXPECT_EQ(ov_vpn_sync_lock(sync), OV_E_INVALID_STATE);
    EXPECT_EQ(ov_vpn_sync_wait(sync, 0), OV_E_INVALID_STATE);
    ASSERT_EQ(ov_vpn_sync_init_event(sync), OV_S_OK);
    EXPECT_EQ(ov_vpn_sync_wait(sync, 10), OV_E_TIMEOUT);
    char name[8];
    EXPECT_EQ(ov_vpn_sync_name(sync, name, sizeof name, &len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_GT(len, ns.prefix().size());
    ov_vpn_sync_destroy(sync);

    ov_vpn_region* region = nullptr;
    ASSERT_EQ(ov_vpn_region_create(OV_VPN_ROLE_READER, &region), OV_S_OK);
    EXPECT_EQ(ov_vpn_region_read(region, buf.data(), buf.size() - 1, &len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(ov_vpn_region_write(region, buf.data(), buf.size() - 1), OV_E_INVALID_PARAMETER);
    ASSERT_EQ(ov_vpn_region_detach(region), OV_S_OK);
    EXPECT_EQ(ov_vpn_region_read(region, buf.data(), buf.size(), &len), OV_E_FAIL);
    EXPECT_EQ(ov_vpn_region_write(region, buf.data(), buf.size()), OV_E_FAIL);
    ASSERT_EQ(ov_vpn_region_remove(region), OV_S_OK);
    ASSERT_EQ(ov_vpn_region_init(region), OV_S_OK);
    EXPECT_EQ(ov_vpn_region_read(region, buf.data(), buf.size(), &len), OV_E_INVALID_STATE)
        << "the lock went with the removed region";
    ov_vpn_region_destroy(region);

    ov_vpn_reader* reader = nullptr;
    ASSERT_EQ(ov_vpn_reader_open(OV_VPN_ROLE_READER, &reader), OV_S_OK);
    EXPECT_EQ(ov_vpn_reader_refresh(reader), OV_S_OK);
    ASSERT_EQ(ov_vpn_reader_start(reader), OV_S_OK);
    EXPECT_EQ(ov_vpn_reader_refresh(reader), OV_S_OK) << "beside its running thread";
    EXPECT_EQ(ov_vpn_reader_stop(reader), OV_S_OK);
    EXPECT_EQ(ov_vpn_reader_refresh(reader), OV_S_OK);
    ov_vpn_reader_destroy(reader);

    SetEnv("OVRUNTIME_NAMESPACE", std::string(300, 'n'));
    ov_vpn_owner* owner = reinterpret_cast<ov_vpn_owner*>(&len);
    EXPECT_EQ(ov_vpn_owner_create(OV_VPN_ROLE_WRITER, &owner), OV_E_FAIL) << "a name too long";
    EXPECT_EQ(owner, nullptr);
}

}  // namespace

// The VPN state figures of the Windows build, each beside its floor from the same run (Google
// Benchmark has no MinGW build): a whole-record read and write under the region lock against a
// memcpy of the same 159008 bytes, and a pulse of the change event in one process reaching
// OnVpnStateChange in another against a bare event wake between two processes. Latencies are
// one way: the waker's QueryPerformanceCounter before the wake, the woken side's when it runs
// (the counter is common to all processes). Prints one line per figure: min, median, mean.
//
// The Windows build makes no benchmarks, so this is built by hand against its archives and run
// under Wine (or on Windows):
//   i686-w64-mingw32-g++-posix -std=c++20 -O2 -DOVRT_STATIC -DUNICODE -Iinclude -Isrc
//     -Ibuild-win32/generated bench/win32/vpnstate_timing.cpp build-win32/lib/libov_vpnstate.a
//     build-win32/lib/libov_foundation.a -static -ladvapi32 -lbcrypt -o vpnstate_timing.exe
//   build-win32/bin/wine-run vpnstate_timing.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovruntime/vpnstate.h"

namespace {

constexpr auto kRole = static_cast<INTER_PROCESS_ROLE>(1);
constexpr std::size_t kBytes = sizeof(VPNSharedState);

double Ticks() {
    static const double perSecond = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perSecond * 1e9;  // nanoseconds
}

struct Figures {
    double min, median, mean;
};

Figures Summarise(std::vector<double> ns) {
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (double v : ns) sum += v;
    return {ns.front(), ns[ns.size() / 2], sum / static_cast<double>(ns.size())};
}

void Print(const char* name, const Figures& f, const Figures& floor, const char* unit,
           double scale) {
    std::printf("%-34s min %9.2f %s  median %9.2f %s  mean %9.2f %s   median/floor %.2f\n", name,
                f.min / scale, unit, f.median / scale, unit, f.mean / scale, unit,
                f.median / floor.median);
}

// What the two processes share: the woken side's time stamp and a count of wakes.
struct Handshake {
    std::atomic<double> wokeAt{0};
    std::atomic<unsigned> acks{0};
    std::atomic<bool> quit{false};
};

Handshake* OpenHandshake(HANDLE& mapping) {
    mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   sizeof(Handshake), L"ovbench.handshake");
    void* p = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Handshake));
    if (p == nullptr) std::abort();
    return static_cast<Handshake*>(p);  // zero bytes are a valid Handshake
}

HANDLE StartSelf(const wchar_t* role) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + role;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
        std::abort();
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

bool AwaitAck(Handshake* h, unsigned n, DWORD limitMs) {
    const DWORD start = ::GetTickCount();
    while (h->acks.load(std::memory_order_acquire) < n) {
        if (::GetTickCount() - start > limitMs) return false;
        ::SwitchToThread();
    }
    return true;
}

class StampingObserver : public IVpnStateChangeObserver {
public:
    explicit StampingObserver(Handshake* h) : h_(h) {}
    void OnVpnStateChange() override {
        h_->wokeAt.store(Ticks(), std::memory_order_relaxed);
        h_->acks.fetch_add(1, std::memory_order_release);
    }

private:
    Handshake* h_;
};

// Child: a reader whose observer stamps each notification.
int RunReader() {
    HANDLE mapping = nullptr;
    Handshake* h = OpenHandshake(mapping);
    bool ok = false;
    CInterModuleVPNStateReader reader(ok, kRole);
    StampingObserver observer(h);
    reader.RegisterForVpnStateChangeNotification(&observer);
    if (reader.Start() != OV_S_OK) return 1;
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, L"ovbench.ready");
    ::SetEvent(ready);
    while (!h->quit.load()) ::Sleep(5);
    reader.Stop();
    return 0;
}

// Child: waits on a bare auto-reset event and stamps each wake.
int RunWaiter() {
    HANDLE mapping = nullptr;
    Handshake* h = OpenHandshake(mapping);
    HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, L"ovbench.wake");
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, L"ovbench.ready");
    ::SetEvent(ready);
    while (!h->quit.load()) {
        if (::WaitForSingleObject(wake, 500) != WAIT_OBJECT_0) continue;
        h->wokeAt.store(Ticks(), std::memory_order_relaxed);
        h->acks.fetch_add(1, std::memory_order_release);
    }
    return 0;
}

std::vector<double> TimeWakes(const wchar_t* role, int rounds, bool pulse) {
    HANDLE mapping = nullptr;
    Handshake* h = OpenHandshake(mapping);
    h->acks.store(0);
    h->quit.store(false);
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, L"ovbench.ready");
    ::ResetEvent(ready);
    HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, L"ovbench.wake");
    bool ok = false;
    CSharedMemory region(kRole, ok);  // lives across the run
    CInterProcessSync event(kRole);
    if (!event.initEvent()) std::abort();
    HANDLE child = StartSelf(role);
    ::WaitForSingleObject(ready, 30000);
    ::Sleep(100);
    std::vector<double> ns;
    unsigned expected = 0;
    for (int i = 0; i < rounds; ++i) {
        ::Sleep(1);  // the woken side waits again before the next wake
        double start = 0;
        do {
            start = Ticks();
            if (pulse) {
                event.SignalAll();
            } else {
                ::SetEvent(wake);
            }
        } while (!AwaitAck(h, expected + 1, 700));  // a pulse between two waits is not seen
        expected = h->acks.load();
        ns.push_back(h->wokeAt.load() - start);
    }
    h->quit.store(true);
    ::WaitForSingleObject(child, 10000);
    ::CloseHandle(child);
    return ns;
}

template <typename F>
std::vector<double> TimeEach(int rounds, F&& f) {
    std::vector<double> ns;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = Ticks();
        f();
        ns.push_back(Ticks() - t0);
    }
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "reader") == 0) return RunReader();
    if (argc > 1 && std::strcmp(argv[1], "waiter") == 0) return RunWaiter();
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const std::string prefix = "bench" + std::to_string(::GetCurrentProcessId()) + ".";
    _putenv_s("OVRUNTIME_NAMESPACE", prefix.c_str());
    ::SetEnvironmentVariableA("OVRUNTIME_NAMESPACE", prefix.c_str());

    auto from = std::make_unique<VPNSharedState>();
    auto to = std::make_unique<VPNSharedState>();
    std::memset(from.get(), 1, kBytes);
    bool ok = false;
    CSharedMemory shm(kRole, ok);
    if (!ok) return 1;
    unsigned int size = kBytes;
    shm.WriteToSharedMemory(from.get(), size);
    CInterProcessSync lock(kRole);
    lock.initLock();

    // Interleaved, so that the floor and the figures see the same machine.
    std::vector<double> copy, read, write, lockUnlock;
    for (int i = 0; i < rounds; ++i) {
        auto a = TimeEach(1, [&] {
            std::memcpy(to.get(), from.get(), kBytes);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        });
        auto b = TimeEach(1, [&] {
            unsigned int s = kBytes;
            shm.ReadSharedMemory(s, to.get());
        });
        auto c = TimeEach(1, [&] {
            unsigned int s = kBytes;
            shm.WriteToSharedMemory(from.get(), s);
        });
        auto d = TimeEach(1, [&] {
            lock.Lock();
            lock.Unlock();
        });
        copy.push_back(a[0]);
        read.push_back(b[0]);
        write.push_back(c[0]);
        lockUnlock.push_back(d[0]);
    }
    const Figures floorCopy = Summarise(copy);
    std::printf("%d rounds of each\n", rounds);
    Print("memcpy 159008 bytes (floor)", floorCopy, floorCopy, "us", 1000.0);
    Print("ReadSharedMemory", Summarise(read), floorCopy, "us", 1000.0);
    Print("WriteToSharedMemory", Summarise(write), floorCopy, "us", 1000.0);
    const Figures lockFigures = Summarise(lockUnlock);
    Print("region Lock+Unlock alone", lockFigures, floorCopy, "us", 1000.0);
    // Under Wine the lock is two round trips to the Wine server; what is left is the copy.
    const Figures readFigures = Summarise(read);
    std::printf("%-34s median %9.2f us   median/floor %.2f\n", "ReadSharedMemory less the lock",
                (readFigures.median - lockFigures.median) / 1000.0,
                (readFigures.median - lockFigures.median) / floorCopy.median);

    const int wakeRounds = std::max(10, rounds / 4);
    const Figures floorWake = Summarise(TimeWakes(L"waiter", wakeRounds, false));
    const Figures pulse = Summarise(TimeWakes(L"reader", wakeRounds, true));
    Print("bare event wake, 2 processes (floor)", floorWake, floorWake, "us", 1000.0);
    Print("pulse to OnVpnStateChange", pulse, floorWake, "us", 1000.0);
    return 0;
}

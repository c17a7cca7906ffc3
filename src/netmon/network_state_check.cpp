#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "foundation/guarded_status.h"
#include "foundation/settings.h"
#include "netmon/monitor_core.h"
#include "netmon/probe_host.h"
#include "ovruntime/logger.h"

namespace OVRuntime::NetworkMonitor {

namespace {

constexpr int kMaxProbes = 5;
constexpr int kCancelWaitMs = 2000;

}  // namespace

std::string ProbeHostName() {
    std::string host = ov::foundation::Setting(ov::foundation::SettingId::ProbeHost);
    return host.empty() ? std::string(kDefaultProbeHost) : host;
}

OV_STATUSCODE CNetworkMonitor::Core::startNetworkStateCheck() {
    if (m_stopped.load()) return OV_E_ALREADY_STARTED;
    if (m_checkCounter.fetch_add(1) != 0) return OV_E_ALREADY_STARTED;
    // Under the same lock as a cancellation, so that one that comes meanwhile either ends
    // before this check begins or sees its thread.
    std::lock_guard<std::mutex> lock(m_probeThreadLock);
    m_cancelFlag.store(false);
    // The earlier check's thread has finished its work (the counter was 0); join it rather
    // than leave it detached.
    if (m_probeThread.joinable()) m_probeThread.join();
    {
        std::lock_guard<std::mutex> done(m_probeDoneLock);
        m_probeDone = false;
    }
    try {
        m_probeThread = std::thread([this] { networkStateThreadProc(); });
    } catch (const std::exception& e) {
        // Without a thread nothing would ever lower the counter again, and no later check
        // could start.
        {
            std::lock_guard<std::mutex> done(m_probeDoneLock);
            m_probeDone = true;
        }
        m_checkCounter.store(0);
        OV_LOG(LOG_LEVEL_ERROR,
               "OVRuntime::NetworkMonitor::CNetworkMonitor::startNetworkStateCheck",
               "Failed to start the network state check thread: %s", e.what());
        return OV_E_FAIL;
    }
    return OV_S_OK;
}

OV_STATUSCODE CNetworkMonitor::Core::cancelNetworkStateCheck() {
    if (m_checkCounter.load() <= 0) return OV_E_INVALID_STATE;
    return ov::foundation::GuardedStatus(
        LOG_LEVEL_WARNING, "OVRuntime::NetworkMonitor::CNetworkMonitor::cancelNetworkStateCheck",
        "Caught exception:", [this] {
            std::lock_guard<std::mutex> lock(m_probeThreadLock);
            m_cancelFlag.store(true);
            m_cancelEvent.Set();
            m_ioService.stop();
            // From the check's own thread (an observer stopping the monitor) there is nothing
            // to wait for: the thread ends when the observer returns.
            if (m_probeThread.joinable() && m_probeThread.get_id() != std::this_thread::get_id() &&
                !joinProbeThread(std::chrono::milliseconds(kCancelWaitMs)))
                return OV_E_FAIL;
            return OV_S_OK;
        });
}

void CNetworkMonitor::Core::networkStateThreadProc() {
    CWaitEvent probeDone(true);
    m_cancelEvent.Reset();
    int probes = 0;
    CWaitEvent* events[2] = {&m_cancelEvent, &probeDone};
    const std::string host = ProbeHostName();
    while (!m_cancelFlag.load()) {
        const int r = WaitForMultipleEvents(events);
        if (r == kWaitTimeout) {
            m_ioService.restart();
            // A cancellation that stopped the service before the restart would be undone by
            // it; the flag, set before the stop, catches that case.
            if (!m_cancelFlag.load()) {
                boost::asio::ip::udp::resolver resolver(m_ioService);
                resolver.async_resolve(
                    host, "80", boost::asio::ip::udp::resolver::address_configured,
                    [this](const boost::system::error_code& error,
                           const boost::asio::ip::udp::resolver::results_type& results) {
                        resolveHandler(error, results);
                    });
                m_ioService.run();
            }
            probeDone.Set();
            ++probes;
        } else if (r == 0) {
            OV_LOG(LOG_LEVEL_INFO,
                   "OVRuntime::NetworkMonitor::CNetworkMonitor::networkStateThreadProc",
                   "Network accesibility: Cancel signalled");
            break;
        } else if (r == 1) {
            if (m_networkState.load() == NETWORK_STATE_REACHABLE || probes == kMaxProbes) {
                notifyNetworkStateChange(m_networkState.load());
                break;
            }
        } else if (r == -1) {
            OV_LOG(LOG_LEVEL_ERROR,
                   "OVRuntime::NetworkMonitor::CNetworkMonitor::networkStateThreadProc",
                   "WaitForMultipleObjects failed (code: %ld).", -1L);
            break;
        }
    }
    m_checkCounter.exchange(0);
    std::lock_guard<std::mutex> done(m_probeDoneLock);
    m_probeDone = true;
    m_probeDoneCv.notify_all();
}

bool CNetworkMonitor::Core::joinProbeThread(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> done(m_probeDoneLock);
    if (!m_probeDoneCv.wait_for(done, wait, [this] { return m_probeDone; })) return false;
    done.unlock();
    // Its last step is behind it: the join returns at once.
    m_probeThread.join();
    return true;
}

void CNetworkMonitor::Core::resolveHandler(
    const boost::system::error_code& error,
    const boost::asio::ip::udp::resolver::results_type& /*results*/) {
    m_networkState.store(error ? NETWORK_STATE_UNREACHABLE : NETWORK_STATE_REACHABLE);
}

}  // namespace OVRuntime::NetworkMonitor

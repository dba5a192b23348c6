#pragma once
// What tests and fuzz targets reach inside the application object: the
// shut-down and HLA start-up bounds, the tables' contents, tables open
// without a running library (for inline receive roads that start no
// threads), and a network manager that hands received PDUs to a sink of
// the test's.
#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/app.h"
#include "hla/hla_factory.h"
#include "net/net_mgr.h"
#include "radio/radio_model.h"

class CHalcyraAppTestAccess {
public:
    static std::chrono::milliseconds StopLimit() { return theApp.m_stopLimit.load(); }
    static void SetStopLimit(std::chrono::milliseconds limit) { theApp.m_stopLimit = limit; }
    static void SetHlaStartLimit(std::chrono::milliseconds limit) {
        theApp.m_hlaStartLimit = limit;
    }

    // Radios, devices, interphones.
    static std::array<std::size_t, 3> TableSizes() {
        std::shared_lock<hcy::WriterPreferringLock> tables(theApp.m_tablesLock);
        return {theApp.m_arrRadios.size(), theApp.m_arrDevices.size(),
                theApp.m_arrInterphones.size()};
    }

    // Every radio in the table, read-locked as a dispatcher sees them.
    template <class F>
    static void ForEachRadio(F&& f) {
        std::shared_lock<hcy::WriterPreferringLock> tables(theApp.m_tablesLock);
        for (auto& radio : theApp.m_arrRadios) f(*radio);
    }

    // The port the library's radios and stations made from now on post
    // through (null: the library's own); returns the one before.
    static std::shared_ptr<hcy::radio::NetPort> UsePort(std::shared_ptr<hcy::radio::NetPort> port) {
        std::lock_guard<std::mutex> lock(theApp.m_portMutex);
        if (!port) port = theApp.m_netPort;
        return std::exchange(theApp.m_port, std::move(port));
    }

    // The running library's network manager stopped and replaced by one that
    // hands what it receives to `sink` (which must outlive it), started on
    // the library's destination at the same priority; false when the library
    // had none or the new one did not start.
    static bool ReceiveThrough(hcy::net::PduSink& sink, std::chrono::milliseconds limit) {
        auto old = theApp.m_netPort->Withdraw();
        if (!old || !old->Stop(limit)) return false;
        auto mgr = std::make_shared<CNetMgr>(sink, [](std::uint32_t fomType) {
            return hcy::hla::CreateHlaManager(fomType, theApp);
        });
        const std::string& destination = theApp.m_strDestAddress;
        const char* start = destination.empty() ? nullptr : destination.c_str();
        if (mgr->Start(limit, start) != CNetMgr::Outcome::Succeeded) return false;
        mgr->SetPriority(old->Priority());
        theApp.m_netPort->Publish(std::move(mgr));
        return true;
    }

    // The tables take entries as after hcyInit; nothing is started.
    static void OpenTables() {
        std::unique_lock<hcy::WriterPreferringLock> tables(theApp.m_tablesLock);
        ++theApp.m_nSession;
        theApp.m_state = CHalcyraApp::State::Running;
    }
};

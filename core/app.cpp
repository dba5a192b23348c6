#include "core/app.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <shared_mutex>

#include "audio/device.h"
#include "base/messages.h"
#include "halcyra/halcyra.h"
#include "halcyra/version.h"
#include "hcyplat/clock.h"
#include "hcyplat/guid.h"
#include "hcyplat/registry.h"
#include "hcyplat/resource.h"
#include "hcyplat/sound_devices.h"
#include "hcyplat/system.h"
#include "hcyplat/timer.h"
#include "hcyplat/window.h"
#include "hla/hla_factory.h"
#include "interphone/ics_model.h"
#include "media/net_play_device.h"
#include "net/net_mgr.h"
#include "radio/radio_factory.h"
#include "radio/radio_model.h"
#include "ui/radio_status_dialog.h"

namespace {

constexpr const char* kModuleName = "Halcyra.dll";
constexpr const char* kCopyright =
    "Halcyra radio communications library. Copyright (C) 2026 Brackwater. All rights reserved.";

// Upper bound of the start-up's wait: 301 x 100 ms (the HLA start-up's and
// the shut-down's are CHalcyraApp::m_hlaStartLimit and m_stopLimit).
constexpr auto kNetMgrStartLimit = std::chrono::milliseconds(301 * 100);
constexpr const char* kNotInitialized = "Tervale has not been initialized";

// Tables' write lock held: `detach` lets go of a found `item`, which then
// leaves `table`. False when nothing was found.
template <class T, class Detach>
bool detachAndErase(std::vector<std::shared_ptr<T>>& table, const std::shared_ptr<T>& item,
                    Detach&& detach) {
    // A failed search hands in null, and the table is left as it was.
    if (!item) return false;
    detach(*item);
    // The item came from a search of this same table under the same lock, so find cannot return
    // end(). The caller's own pointer keeps the object alive past the erase.
    table.erase(std::find(table.begin(), table.end(), item));
    return true;
}

}  // namespace

// Defined before libraryLoad in this file, so it is constructed before InitInstance runs and
// destroyed only after ExitInstance.
CHalcyraApp theApp;

namespace {
// Load and unload of the library: InitInstance after construction,
// ExitInstance before destruction.
struct LibraryLoad {
    LibraryLoad() { theApp.InitInstance(); }
    ~LibraryLoad() { theApp.ExitInstance(); }
} libraryLoad;
}  // namespace

CHalcyraApp::CHalcyraApp() = default;

CHalcyraApp::~CHalcyraApp() = default;

plat::BOOL CHalcyraApp::InitInstance() {
    plat::SetRegistryKey("Brackwater", "Halcyra");
    plat::RegisterModuleVersion(kModuleName,
                                {HCY_VERSION_MAJOR, HCY_VERSION_MINOR, HCY_VERSION_BUILD});
    plat::RegisterStringResource(kModuleName, kStringCopyright, kCopyright);
    return 1;
}

int CHalcyraApp::ExitInstance() {
    // An unload while still Running runs the whole Exit shut-down. The ClearError that follows
    // drops any timeout message Exit left.
    if (IsInitialized()) Exit();
    ClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Last error

void CHalcyraApp::SetErrorf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_library.SetErrorv(format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

plat::BOOL CHalcyraApp::Init(HWND hwnd, const char* address) {
    // Init, HLAInit and Exit all take this mutex, so a start-up never overlaps a shut-down.
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);

    plat::OSVERSIONINFO version;
    // True only on the NT platform with a major version of 4 or lower; false when GetVersionEx
    // fails.
    m_library.m_bOldWindowsNT = plat::GetVersionEx(&version) &&
                                version.dwPlatformId == plat::VER_PLATFORM_WIN32_NT &&
                                version.dwMajorVersion <= 4;

    HWND window = hwnd;
    // The fallback chain is the caller's window, then the foreground window, then the desktop.
    // Only a failure of all three refuses the start.
    if (window == 0) window = plat::GetForegroundWindow();
    if (window == 0) window = plat::GetDesktopWindow();
    if (window == 0) {
        SetError("Could not find a window handle.");
        return 0;
    }
    m_library.m_hWnd = window;
    // The message window keeps hwnd exactly as given, 0 included, while m_hWnd gets the fallback.
    m_library.m_hMsgWnd = hwnd;

    if (IsInitialized()) {
        // Already running: keep the network manager, the tick, the handles
        // and the device lists; take the new windows and destination (null
        // keeps each network's).
        if (address) m_strDestAddress = address;
        // Networks 1 and 2 each get their own message. A null address sends a null payload,
        // matching m_strDestAddress, which is likewise left alone.
        if (auto netMgr = NetMgr())
            for (plat::WPARAM network : {1u, 2u}) {
                auto payload = address ? plat::MakePayload<std::string>(address) : nullptr;
                netMgr->Post(hcy::WM_NETMGR_SET_BROADCAST_ADDRESS, network, 0, std::move(payload));
            }
        ClearError();
        return 1;
    }

    // What an hcyExit could not tear down (a dispatcher of the network
    // manager it gave up on held the tables) goes first.
    if (!TeardownTables(std::chrono::steady_clock::now() + kNetMgrStartLimit)) {
        SetError("Timed out waiting for net manager to initialize.\n");
        return 0;
    }

    // The HLA manager factory handed to the network manager. It builds a manager for a given FOM
    // type with this object as its sink, which is how HLAInit's request can produce one later.
    auto netMgr = std::make_shared<CNetMgr>(*this, [this](std::uint32_t fomType) {
        return hcy::hla::CreateHlaManager(fomType, *this);
    });
    // The sockets open bound by the destination (a 127.x address, a
    // multicast group joined) from the start: no port call is needed.
    if (netMgr->Start(kNetMgrStartLimit, address) != CNetMgr::Outcome::Succeeded) {
        SetError("Timed out waiting for net manager to initialize.\n");
        return 0;
    }
    netMgr->SetPriority(plat::THREAD_PRIORITY_TIME_CRITICAL);
    // Published before the tables open, so whatever is created once Running finds the manager
    // through NetMgr().
    m_netPort->Publish(netMgr);
    m_strDestAddress = address ? address : "";

    // The snapshot leaves each cursor at its list's end, so a caller's first walk must pass a
    // nonzero `first`.
    EnumerateSoundDevices();

    // A 250 ms periodic timer with 100 ms resolution. `this` travels as the user value, from which
    // UpdateTimerProc gets back to the object.
    const plat::UINT timerId =
        plat::timeSetEvent(kTickPeriodMs, kTickResolutionMs, &CHalcyraApp::UpdateTimerProc,
                           reinterpret_cast<plat::DWORD_PTR>(this), plat::TIME_PERIODIC);
    if (timerId == 0) {
        SetError("Setting update timer failed.\n");
        // This undoes the start-up so far: the manager stops within m_stopLimit (40 s by default)
        // and the lists are cleared. The state never left Stopped.
        StopNetMgr(std::chrono::steady_clock::now() + m_stopLimit.load());
        ClearDeviceMaps();
        return 0;
    }
    m_nTimerId = timerId;

    {
        // Resetting the handle counter, the session and the state together under the write lock
        // means TakeTableHandle, under the read lock, never pairs Running with an earlier session.
        std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
        m_library.m_nNextHandle = 1;
        ++m_nSession;
        m_state = State::Running;
    }
    ClearError();
    return 1;
}

plat::BOOL CHalcyraApp::HLAInit(std::int32_t tickMode, std::uint32_t fomType,
                                const char* federation, std::uint32_t createFederation,
                                const char* fedFilePath, std::uint32_t maxJoinTries) {
    std::unique_lock<std::mutex> lifecycle(m_lifecycleMutex);
    auto netMgr = NetMgr();
    if (!IsInitialized() || !netMgr) {
        SetError("Tervale has not been initialized");
        return 0;
    }
    // An already joined federation returns at once, and the new federation name and tick mode are
    // ignored.
    if (netMgr->HlaState() == HLA_STATE_RUNNING) return 1;

    auto request = std::make_unique<plat::Boxed<HlaInitRequest>>();
    HlaInitRequest& r = request->value;
    r.fomType = fomType;
    r.createFederation = createFederation;
    r.fedFilePath = fedFilePath ? fedFilePath : "";
    r.maxJoinTries = maxJoinTries;
    r.federation = federation ? federation : "";
    // Taken out of the request before Post moves it away, since the request then belongs to the
    // network manager's thread.
    auto completion = r.completion;
    // Recorded before the join, so they stay even when the join fails.
    m_strFederation = r.federation;
    m_library.m_nHlaTickMode = tickMode;

    if (!netMgr->Post(hcy::WM_NETMGR_HLA_INIT, 0, 0, std::move(request))) {
        SetError("Timed out waiting for HLA manager to initialize.\n");
        return 0;
    }
    // Waits at most m_hlaStartLimit, 201 × 500 ms = 100.5 s by default. NONE counts as a timeout
    // and FAILED as a refusal; any other state counts as joined. A FAILED with an empty error text
    // keeps the previous last error.
    const std::uint32_t state = completion->Wait(m_hlaStartLimit.load());
    if (state == HLA_STATE_NONE) {
        SetError("Timed out waiting for HLA manager to initialize.\n");
        return 0;
    }
    if (state == HLA_STATE_FAILED) {
        const std::string error = completion->Error();
        if (!error.empty()) SetError(error.c_str());
        return 0;
    }
    return 1;
}

bool CHalcyraApp::TeardownTables(std::chrono::steady_clock::time_point deadline,
                                 std::vector<int>* devicesLeft) {
    std::vector<std::shared_ptr<CRadioModel>> radios;
    std::vector<std::shared_ptr<CICSModel>> interphones;
    std::vector<std::shared_ptr<CDevice>> devices;
    {
        std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock, std::defer_lock);
        // A timed-out lock returns false with the tables untouched, and the caller reports it.
        if (!tables.try_lock_until(deadline)) return false;
        // Radios and interphones let go of the devices before the devices close, so no transmit
        // path keys a closed device.
        for (auto& radio : m_arrRadios) DetachRadioLocked(*radio);
        for (auto& interphone : m_arrInterphones) DetachInterphoneLocked(*interphone);
        for (auto& device : m_arrDevices) device->Close();
        // The swaps empty the tables while the lock is still held, so no reader finds a
        // half-torn-down object after the unlock.
        radios.swap(m_arrRadios);
        interphones.swap(m_arrInterphones);
        devices.swap(m_arrDevices);
    }
    // The objects go here, outside the lock: destructors may join threads.
    // A device whose thread is still busy at the deadline (a host callback)
    // is left to end on its own.
    for (auto& device : devices)
        if (!device->AwaitClosed(deadline) && devicesLeft)
            devicesLeft->push_back(device->GetHandle());
    // True even when devices were left running. Only a timeout on the lock reports false.
    return true;
}

// Every wait of the shut-down shares one bound: the tables (which a
// dispatcher of the network manager may hold), the devices' threads (which
// a host callback may hold) and the network manager's stop. The first two
// give up early enough to leave the manager a share of its own. Past the
// bound, what is left is left to end on its own (the next hcyInit tears
// down what the tables still hold), and the last error names it.
plat::BOOL CHalcyraApp::Exit() {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    // A second hcyExit, or one without any hcyInit, succeeds without doing anything.
    if (!IsInitialized()) return 1;
    // Creates and opens from now on fail; one that got in before is torn
    // down with the rest.
    m_state = State::Stopped;
    const auto limit = m_stopLimit.load();
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<int> devicesLeft;
    // With the default 40 s limit, the tables get until 30 s past now (end − 10 s). This leaves
    // the network manager at least 10 s of its own, even when the table teardown uses its whole
    // share.
    const bool tornDown = TeardownTables(end - limit / 4, &devicesLeft);
    ClearDeviceMaps();
    // The timer is killed before the manager stops and outside the tables lock. The tick reads the
    // tables, so holding the lock here could deadlock.
    StopTimer();
    bool hlaLeft = false;
    const bool netMgrStopped = StopNetMgr(end, &hlaLeft);

    std::vector<std::string> left;
    for (int handle : devicesLeft) left.push_back("device " + std::to_string(handle));
    // "a dispatcher" is named only when the manager did stop but the tables lock timed out. A
    // manager left running already accounts for the held lock.
    if (!netMgrStopped)
        left.push_back("net manager");
    else if (!tornDown)
        left.push_back("a dispatcher");
    if (hlaLeft) left.push_back("HLA manager");
    if (!left.empty()) {
        std::string names = left.front();
        for (std::size_t i = 1; i < left.size(); ++i)
            names += (i + 1 == left.size() ? " and " : ", ") + left[i];
        SetErrorf("Timed out waiting for %s to stop.\n", names.c_str());
    }
    // Returns 1 even after timeouts; the last error is then the only sign of what was left behind.
    return 1;
}

void CHalcyraApp::StopTimer() {
    // exchange(0) lets only the first of two callers kill the timer, and a second call finds 0 and
    // does nothing.
    const plat::UINT timerId = m_nTimerId.exchange(0);
    if (timerId != 0 && plat::timeKillEvent(timerId) != plat::TIMERR_NOERROR)
        SetError("timeKillEvent returned an error.");
}

bool CHalcyraApp::StopNetMgr(std::chrono::steady_clock::time_point deadline, bool* hlaLeft) {
    auto netMgr = m_netPort->Withdraw();
    // With no manager published there is nothing to stop, which counts as stopped.
    if (!netMgr) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is clamped at zero, so a deadline already past asks for a zero wait
    // rather than a negative one.
    const bool stopped = netMgr->Stop(std::max(left, std::chrono::milliseconds(0)));
    // The HLA thread is reported only for a manager that did stop; a manager left running is
    // already reported as such.
    if (hlaLeft) *hlaLeft = stopped && netMgr->HlaThreadLeft();
    return stopped;
}

std::shared_ptr<hcy::radio::NetPort> CHalcyraApp::Port() const {
    // m_port can be replaced, so it is read under its own mutex and handed back as shared
    // ownership.
    std::lock_guard<std::mutex> lock(m_portMutex);
    return m_port;
}

// ---------------------------------------------------------------------------
// Tables

std::shared_ptr<CRadioModel> CHalcyraApp::FindRadioLocked(int handle) {
    // Radios are matched by user id, the handle stored at creation, while interphones and devices
    // are matched by GetHandle(). The first match wins.
    for (auto& radio : m_arrRadios)
        if (radio->GetUserId() == handle) return radio;
    return nullptr;
}

std::shared_ptr<CRadioModel> CHalcyraApp::FindRadio(int handle) {
    std::shared_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    return FindRadioLocked(handle);
}

std::shared_ptr<CRadioModel> CHalcyraApp::FindHlaRadio(std::uint32_t objectHandle) {
    std::shared_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    for (auto& radio : m_arrRadios)
        if ((radio->GetNetworkMode() & NET_HLA) && radio->GetHandle() == objectHandle) return radio;
    return nullptr;
}

plat::BOOL CHalcyraApp::ForEachHlaRadioRemoveObject(std::uint32_t objectHandle) {
    std::shared_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    // Every HLA radio is asked to drop its record of the object, whichever radio registered it,
    // and the call always reports success.
    for (auto& radio : m_arrRadios)
        if (radio->GetNetworkMode() & NET_HLA) radio->RemoveHlaRecord(objectHandle);
    return 1;
}

bool CHalcyraApp::GetRadioName(int userId, std::string& name) {
    auto radio = FindRadio(userId);
    if (!radio) return false;
    name = radio->GetName();
    return true;
}

bool CHalcyraApp::SetRadioHlaObject(int userId, std::uint32_t objectHandle) {
    auto radio = FindRadio(userId);
    if (!radio) return false;
    radio->SetHlaObjectHandle(objectHandle);
    return true;
}

void CHalcyraApp::RefuseRadioHlaObject(int userId, const char* reason) {
    // A radio destroyed in the meantime is passed over without an error.
    if (auto radio = FindRadio(userId)) radio->RefuseHlaObject(reason);
}

bool CHalcyraApp::GetHlaRadioRecord(std::uint32_t objectHandle, HlaTransmitterRecord& out) {
    auto radio = FindHlaRadio(objectHandle);
    if (!radio) return false;
    radio->GetHlaTransmitterRecord(out);
    return true;
}

bool CHalcyraApp::PostUpdateAttributes(std::uint32_t objectHandle, std::uint32_t mask) {
    auto netMgr = NetMgr();
    // False when no manager is running or the post fails.
    return netMgr && netMgr->Post(hcy::WM_NETMGR_HLA_UPDATE_ATTRIBUTES, objectHandle, mask);
}

bool CHalcyraApp::SetRadioHLAData(std::uint32_t objectHandle, int code, std::int32_t value) {
    auto radio = FindHlaRadio(objectHandle);
    if (!radio) {
        SetError("Invalid radio handle sent to SetRadioHLAData.");
        return false;
    }
    switch (code) {
    case hcy::WM_NETMGR_HLA_ATTRIBUTES_ON:
        // ON passes 1 and OFF passes 0 as the first argument. `value` is reinterpreted as an
        // unsigned attribute mask.
        radio->SetHlaAttributeMask(1, static_cast<std::uint32_t>(value));
        return true;
    case hcy::WM_NETMGR_HLA_ATTRIBUTES_OFF:
        radio->SetHlaAttributeMask(0, static_cast<std::uint32_t>(value));
        return true;
    case hcy::WM_NETMGR_HLA_RADIO_VALUE: radio->SetHlaRadioValue(value); return true;
    default: SetError("Invalid data type sent to SetRadioHLAData"); return false;
    }
}

std::shared_ptr<CICSModel> CHalcyraApp::FindIntercomLocked(int handle) {
    for (auto& interphone : m_arrInterphones)
        if (interphone->GetHandle() == handle) return interphone;
    return nullptr;
}

std::shared_ptr<CICSModel> CHalcyraApp::FindIntercom(int handle) {
    std::shared_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    return FindIntercomLocked(handle);
}

std::shared_ptr<CDevice> CHalcyraApp::FindDeviceLocked(int handle) {
    for (auto& device : m_arrDevices)
        if (device->GetHandle() == handle) return device;
    return nullptr;
}

std::shared_ptr<CDevice> CHalcyraApp::FindDevice(int handle) {
    std::shared_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    return FindDeviceLocked(handle);
}

// The counter is m_library's and takes no tables lock, so a handle for a private device can be
// drawn at any time.
int CHalcyraApp::TakeHandle() { return m_library.TakeHandle(); }

CHalcyraApp::HandleTicket CHalcyraApp::TakeTableHandle() {
    std::shared_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    // A closed library returns the default ticket, handle -1 with session 0. The shared lock keeps
    // the handle and the session from two different starts.
    if (!IsInitialized()) return {};
    return {TakeHandle(), m_nSession};
}

int CHalcyraApp::AddRadio(std::shared_ptr<CRadioModel> radio,
                          const std::function<void(int)>& prepare) {
    {
        std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
        if (IsInitialized()) {
            const int handle = TakeHandle();
            // `prepare` runs under the write lock before push_back, so a reader never finds the
            // radio without its user id.
            if (prepare) prepare(handle);
            m_arrRadios.push_back(std::move(radio));
            return handle;
        }
    }
    // The error is set after the lock is released, keeping the exclusive hold short.
    SetError(kNotInitialized);
    return -1;
}

int CHalcyraApp::AddDevice(std::shared_ptr<CDevice> device, std::uint64_t session) {
    {
        std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
        // For example, a ticket from session 3 presented after a restart to session 4 is refused.
        if (IsInitialized() && (session == 0 || session == m_nSession)) {
            m_arrDevices.push_back(device);
            return device->GetHandle();
        }
    }
    // Opened while the library shut down (or under a handle of a session
    // that has ended): it closes again.
    device->Close();
    // Waits without a bound for the device's threads before reporting the refusal.
    device->AwaitClosed(std::chrono::steady_clock::time_point::max());
    SetError(kNotInitialized);
    return -1;
}

int CHalcyraApp::CreateRadio(std::uint16_t model, hcy::net::EntityId id,
                             std::uint16_t radioNumber) {
    auto radio = CreateRadioModel(model, Links(), std::make_shared<CNetPlayDevices>());
    radio->SetStatusDialog(std::make_unique<hcy::ui::RadioStatusDialog>());
    // An all-zero identifier stands for "none given".
    if (id == hcy::net::EntityId{}) id = DefaultEntityId();
    const int handle = AddRadio(radio, [&](int newHandle) {
        // A radio number of 0 takes the handle, cast to 16 bits: handle 7 gives radio number 7.
        const auto number = radioNumber != 0 ? radioNumber : static_cast<std::uint16_t>(newHandle);
        radio->SetRadioId(id.site, id.application, id.entity, number);
        radio->StoreUserId(static_cast<std::uint32_t>(newHandle));
    });
    if (handle < 0) return -1;  // the library is shutting down
    // Outside the tables lock: in HLA mode this waits for the network
    // manager to register the radio's object.
    radio->SetUserId(static_cast<std::uint32_t>(handle));
    return handle;
}

int CHalcyraApp::CreateInterphone(int station, hcy::net::EntityId id) {
    auto interphone = CreateInterphoneModel(Port());
    // The identifier is fixed before AddInterphone, so the station is complete when it joins the
    // table.
    if (id == hcy::net::EntityId{}) id = DefaultEntityId();
    interphone->SetEntityID(id.site, id.application, id.entity);
    interphone->SetStationID(static_cast<std::uint16_t>(station));
    return AddInterphone(interphone);
}

int CHalcyraApp::SetRadioData(int handle, int id, void* value) {
    // Radios are searched first, then interphones.
    if (auto radio = FindRadio(handle)) return radio->SetRadioData(id, value);
    if (FindIntercom(handle)) return 1;
    SetError("Invalid radio handle in call to SetRadioData.");
    return 0;
}

int CHalcyraApp::GetRadioData(int handle, int id, void* out) {
    // Answered before any lookup, so any handle, even an invalid one, gets the value. `out` must
    // hold 4 bytes.
    if (id == RD_MAX_RECV_VALUE) {
        const std::int32_t value = GetMaxRecvValue();
        std::memcpy(out, &value, sizeof value);
        return 1;
    }
    if (auto radio = FindRadio(handle)) return radio->GetRadioData(id, out);
    if (auto interphone = FindIntercom(handle))
        return interphone->GetData(id, static_cast<std::uint32_t*>(out));
    SetError("Invalid radio handle in call to GetRadioData.");
    return 0;
}

int CHalcyraApp::AddInterphone(std::shared_ptr<CICSModel> interphone) {
    {
        std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
        if (IsInitialized()) {
            const int handle = TakeHandle();
            // The handle is set under the lock before push_back, so readers never find the station
            // without it.
            interphone->SetHandle(static_cast<std::uint32_t>(handle));
            m_arrInterphones.push_back(std::move(interphone));
            return handle;
        }
    }
    SetError(kNotInitialized);
    return -1;
}

void CHalcyraApp::DetachRadioLocked(CRadioModel& radio) {
    // The transmit paths are removed from every device before Shutdown, so no device keys a radio
    // that is shutting down.
    for (auto& device : m_arrDevices) device->RemoveRadioXmitPath(&radio);
    radio.Shutdown();
}

void CHalcyraApp::DetachInterphoneLocked(CICSModel& interphone) {
    // No device may key or feed a station that is gone.
    for (auto& device : m_arrDevices) device->RemoveIntercomXmitPath(&interphone);
    interphone.RemoveAll();
}

plat::BOOL CHalcyraApp::DestroyComRadio(int handle) {
    std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    // The search, the detach and the erase all run under one write lock, so the radio cannot be
    // destroyed twice by two callers.
    return detachAndErase(m_arrRadios, FindRadioLocked(handle),
                          [&](CRadioModel& radio) { DetachRadioLocked(radio); });
}

plat::BOOL CHalcyraApp::DestroyInterphone(int handle) {
    std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
    return detachAndErase(m_arrInterphones, FindIntercomLocked(handle),
                          [&](CICSModel& interphone) { DetachInterphoneLocked(interphone); });
}

plat::BOOL CHalcyraApp::CloseDevice(int handle) {
    std::shared_ptr<CDevice> device;
    {
        std::unique_lock<hcy::WriterPreferringLock> tables(m_tablesLock);
        device = FindDeviceLocked(handle);
        // Under the write lock, every radio and interphone lets go of the device, then it closes
        // and leaves the table.
        const bool found = detachAndErase(m_arrDevices, device, [&](CDevice& d) {
            for (auto& radio : m_arrRadios) radio->DetachDevice(&d);
            for (auto& interphone : m_arrInterphones) interphone->DetachDevice(&d);
            d.Close();
        });
        if (!found) return 0;
    }
    // The local `device` keeps the object alive for this unbounded wait, which runs after the lock
    // is released.
    device->AwaitClosed(std::chrono::steady_clock::time_point::max());
    return 1;
}

// ---------------------------------------------------------------------------
// Entity identifiers

hcy::net::EntityId CHalcyraApp::DefaultEntityId() {
    return DefaultEntityIdFields(hcy::net::EntityId{});
}

hcy::net::EntityId CHalcyraApp::DefaultEntityIdFields(hcy::net::EntityId given) {
    plat::GUID guid{};
    plat::CoCreateGuid(&guid);
    // A nonzero given field is kept. Otherwise a configured value of 0 or more is used, keeping
    // its low 16 bits: 70000 gives 4464. Failing both, the GUID part is used.
    auto pick = [&](std::uint16_t value, const char* key, std::uint16_t fromGuid) {
        if (value != 0) return value;
        const int configured = GetProfileInt("DIS_IDs", key, -1);
        return configured >= 0 ? static_cast<std::uint16_t>(configured & 0xFFFF) : fromGuid;
    };
    hcy::net::EntityId id;
    // The site comes from the low half of Data1, the application from its high half, and the
    // entity from Data2.
    id.site = pick(given.site, "SiteID", static_cast<std::uint16_t>(guid.Data1 & 0xFFFF));
    id.application =
        pick(given.application, "HostID", static_cast<std::uint16_t>(guid.Data1 >> 16));
    id.entity = pick(given.entity, "EntityID", guid.Data2);
    return id;
}

// ---------------------------------------------------------------------------
// Host window

plat::BOOL CHalcyraApp::SetMsgWnd(int handle, HWND window) {
    // A handle below 1 sets the library-wide window. Otherwise only a radio's handle is accepted;
    // an interphone's fails.
    if (handle < 1) {
        m_library.m_hMsgWnd = window;
        return 1;
    }
    if (auto radio = FindRadio(handle)) {
        radio->SetMsgWnd(window);
        return 1;
    }
    SetError("SetMsgWnd error. Invalid radio handle.\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Version and copyright

const char* CHalcyraApp::GetLibraryVersion(std::uint32_t* version) {
    // Each thread keeps its own copy, valid until its next call.
    thread_local std::string copy;
    plat::ModuleVersion v;
    std::uint32_t packed = 0;
    if (plat::GetModuleVersion(kModuleName, v)) {
        const unsigned major = v.major & 0xFF, minor = v.minor & 0xFF, build = v.build & 0xFF;
        // Each part is masked to 8 bits before packing: 2.5.17 gives 0x020511.
        packed = (major << 16) | (minor << 8) | build;
        char text[64];
        std::snprintf(text, sizeof text, "Version %u.%u.%u", major, minor, build);
        copy = text;
    } else {
        // A failed look-up gives empty text and a packed version of 0.
        copy.clear();
    }
    if (version) *version = packed;
    return copy.c_str();
}

const char* CHalcyraApp::GetLibraryCopyright() {
    // Each thread keeps its own copy, valid until its next call; a failed
    // look-up keeps the thread's last text.
    thread_local std::string copy;
    std::string text;
    if (plat::LoadString(kModuleName, kStringCopyright, text)) copy = std::move(text);
    return copy.c_str();
}

// ---------------------------------------------------------------------------
// Sound device lists

namespace {

struct EnumContext {
    std::vector<std::pair<std::string, plat::GUID>>* map;
};

plat::BOOL DirectSoundEnumProc(plat::GUID* guid, const char* description, const char*,
                               void* context) {
    if (!guid || !description) return 1;  // the primary driver entry has no GUID
    auto& map = *static_cast<EnumContext*>(context)->map;
    auto taken = [&](const std::string& key) {
        for (auto& entry : map)
            if (entry.first == key) return true;
        return false;
    };
    std::string key = description;
    // Repeated descriptions are numbered: a second "Speakers" becomes "Speakers (2)" and a third
    // "Speakers (3)".
    for (int n = 2; taken(key); ++n)
        key = std::string(description) + " (" + std::to_string(n) + ")";
    map.emplace_back(key, *guid);
    // A nonzero return lets the enumeration go on to the next driver.
    return 1;
}

// Copies at most `size` characters and a NUL: the buffer holds size + 1.
void copyName(char* name, int size, const std::string& text) {
    // With size 8, "Headphones" becomes "Headphon" plus a NUL at index 8.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), text.size());
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
}

}  // namespace

void CHalcyraApp::EnumerateSoundDevices() {
    std::lock_guard<std::mutex> lock(m_listMutex);
    EnumContext outputs{&m_mapOutputDevices};
    // Entries are appended in the order the drivers are reported, which is the order the cursors
    // walk them.
    plat::DirectSoundEnumerate(&DirectSoundEnumProc, &outputs);
    EnumContext captures{&m_mapCaptureDevices};
    plat::DirectSoundCaptureEnumerate(&DirectSoundEnumProc, &captures);
    m_posOutputDevices = m_mapOutputDevices.size();
    m_posCaptureDevices = m_mapCaptureDevices.size();
    m_nInputDeviceIndex = kNoInputDevice;
}

void CHalcyraApp::ClearDeviceMaps() {
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_mapOutputDevices.clear();
    m_mapCaptureDevices.clear();
    m_posOutputDevices = 0;
    m_posCaptureDevices = 0;
    m_nInputDeviceIndex = kNoInputDevice;
}

namespace {

int nextFromMap(const std::vector<std::pair<std::string, plat::GUID>>& map, std::size_t& cursor,
                int first, char* name, int nameSize, plat::GUID* guid, const char* message) {
    // A nonzero `first` rewinds the cursor.
    if (first) cursor = 0;
    if (cursor >= map.size()) {
        theApp.SetError(message);
        return 0;
    }
    const auto& entry = map[cursor++];
    copyName(name, nameSize, entry.first);
    *guid = entry.second;
    // With two entries, the first call returns 1 and the second returns 0 with the last entry
    // written. A third call returns 0 with the error and writes nothing.
    return cursor < map.size() ? 1 : 0;
}

}  // namespace

int CHalcyraApp::GetOutputDevices(int first, char* name, int nameSize, plat::GUID* guid) {
    std::lock_guard<std::mutex> lock(m_listMutex);
    return nextFromMap(m_mapOutputDevices, m_posOutputDevices, first, name, nameSize, guid,
                       "There are no compatible output devices present.");
}

int CHalcyraApp::GetCaptureDevices(int first, char* name, int nameSize, plat::GUID* guid) {
    std::lock_guard<std::mutex> lock(m_listMutex);
    return nextFromMap(m_mapCaptureDevices, m_posCaptureDevices, first, name, nameSize, guid,
                       "There are no compatible input devices present.");
}

int CHalcyraApp::GetInputDevices(int first, char* name, int nameSize, std::uint32_t* id) {
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (first) m_nInputDeviceIndex = 0;
    // Counted afresh at every call, so a device added or removed between calls changes the walk.
    const plat::UINT count = plat::waveInGetNumDevs();
    plat::WAVEINCAPS caps;
    // Before any call with `first`, the cursor is 0xFFFFFFFF, which is never below the count, so
    // the call fails with the error.
    if (count == 0 || m_nInputDeviceIndex >= count ||
        plat::waveInGetDevCaps(m_nInputDeviceIndex, &caps, sizeof caps) != plat::MMSYSERR_NOERROR) {
        SetError("There are no compatible input devices present.");
        return 0;
    }
    copyName(name, nameSize, caps.szPname);
    *id = m_nInputDeviceIndex++;
    // With two devices, a first call yields id 0 and returns 1; the next yields id 1 and returns
    // 0.
    return m_nInputDeviceIndex < count ? 1 : 0;
}

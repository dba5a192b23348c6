#include "net/hla_thread.h"

#include <span>

#include "base/library.h"
#include "base/messages.h"
#include "base/thread_kinds.h"
#include "hcyplat/thread_boundary.h"
#include "net/hla_record.h"
#include "net/net_mgr.h"
#include "net/pdu.h"

namespace hcy::net {

namespace {

// Loop timing while a federation is joined [ms]: with nothing pending the
// loop waits this long for a message before it ticks again (an idle tick
// returns at once); tick mode 2 waits its 3 ms after every tick.
constexpr auto kIdleWait = std::chrono::milliseconds(2);
constexpr auto kTickMode2Wait = std::chrono::milliseconds(3);

}  // namespace

HlaThread::HlaThread(Factory factory) : m_factory(std::move(factory)) {}

// Runs on the thread itself when it held the last reference; its
// plat::Thread lets go of itself then.
HlaThread::~HlaThread() = default;

bool HlaThread::Start() {
    if (m_thread.Joinable()) return true;
    auto self = shared_from_this();
    if (!m_thread.Start([self] { self->Run(); }, "hcy-hla")) return false;
    // It carries the federation's voice as the network manager carries DIS.
    m_thread.SetPriority(plat::THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

bool HlaThread::Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam,
                     std::unique_ptr<plat::MessagePayload> payload) {
    if (!m_thread.Joinable()) return false;
    return plat::PostThreadMessage(m_thread.Id(), message, wParam, lParam, std::move(payload));
}

bool HlaThread::Stop(std::chrono::steady_clock::time_point deadline) {
    if (!m_thread.Joinable()) return true;
    AskToStop();
    // Wakes a thread waiting for messages; one whose queue is full sees the
    // request at its next message.
    plat::PostThreadMessage(m_thread.Id(), hcy::WM_NETMGR_STOP, 0, 0);
    std::unique_lock<std::mutex> lock(m_endMutex);
    if (!m_endChanged.wait_until(lock, deadline, [&] { return m_bEnded; })) return false;
    lock.unlock();
    m_thread.Join();
    return true;
}

void HlaThread::Run() {
    plat::MSG msg;
    while (!m_bStopRequested.load()) {
        // Without a federation the loop blocks in the message wait. While
        // one is joined it handles what is waiting, ticks the RTI, and waits
        // for a message only when the RTI has nothing pending.
        bool got = false;
        if (!Joined()) {
            got = plat::GetMessage(msg);
            if (!got) break;  // WM_QUIT
        } else if (!(got = plat::PeekMessage(msg))) {
            const bool pending = Tick();
            CheckConnection();
            const bool mode2 = hcy::Library().m_nHlaTickMode.load() == 2;
            if (pending && !mode2) continue;
            got = plat::WaitMessage(msg, mode2 ? kTickMode2Wait : kIdleWait);
            if (!got) continue;
        }
        if (msg.message == hcy::WM_NETMGR_STOP || m_bStopRequested.load()) break;
        plat::ThreadBoundary(hcy::boundary::kHlaMessage, [&] { HandleMessage(msg); });
        CheckConnection();
    }
    plat::ThreadBoundary(hcy::boundary::kHlaStop, [&] { Resign(); });
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        m_bEnded = true;
    }
    m_endChanged.notify_all();
}

void HlaThread::Resign() {
    // A joined federate resigns; a failed manager never stays joined.
    if (m_pHlaMgr && m_nState.load() == HLA_STATE_RUNNING) m_pHlaMgr->Resign();
    m_nState = HLA_STATE_NONE;
    m_pHlaMgr.reset();
}

void HlaThread::HandleMessage(plat::MSG& msg) {
    switch (msg.message) {
    case hcy::WM_NETMGR_HLA_INIT:
        if (auto* request = plat::PayloadAs<HlaInitRequest>(msg.payload)) OnInit(*request);
        break;
    case hcy::WM_NETMGR_SEND_PDU:
        if (auto* outgoing = plat::PayloadAs<OutgoingPdu>(msg.payload)) OnSendPdu(*outgoing);
        break;
    default:
        if (msg.message >= hcy::WM_NETMGR_HLA_REGISTER_OBJECT &&
            msg.message <= hcy::WM_NETMGR_HLA_REQUEST_UPDATE)
            OnRequest(msg);
        break;
    }
}

HlaManager* HlaThread::Joined() const {
    return m_nState.load() == HLA_STATE_RUNNING ? m_pHlaMgr.get() : nullptr;
}

bool HlaThread::Tick() {
    bool pending = false;
    HlaManager* hla = Joined();
    // The manager catches what the RTI throws; the boundary is for anything
    // else, which loses this tick only.
    plat::ThreadBoundary(hcy::boundary::kHlaTick,
                         [&] { pending = hla->Tick(hcy::Library().m_nHlaTickMode.load() == 2); });
    return pending;
}

// A federate whose RTI call found the connection lost is no longer joined:
// the state turns failed with the RTI's reason, so that the next hcyHLAInit
// joins again instead of finding the federation "running".
void HlaThread::CheckConnection() {
    std::string reason;
    if (!Joined() || !m_pHlaMgr->ConnectionLost(reason)) return;
    m_nState = HLA_STATE_FAILED;
    hcy::Library().SetErrorf("Left HLA federation %s: %s", m_strFederation.c_str(), reason.c_str());
}

void HlaThread::OnInit(HlaInitRequest& request) {
    // A joined federation stays. A failed manager (never left joined) joins
    // again for the same FOM and federation: a new ambassador connecting
    // while the old one's connection still winds down may hang in the RTI.
    if (Joined()) {
        request.completion->Complete(HLA_STATE_RUNNING);
        return;
    }
    if (request.fomType != m_nFomType || request.federation != m_strFederation) m_pHlaMgr.reset();
    m_nState = HLA_STATE_NONE;
    // The caller is told in every case, also when making the manager throws
    // (an RTI's ambassador may refuse to be made).
    try {
        if (!m_pHlaMgr && m_factory) {
            m_pHlaMgr = m_factory(request.fomType);
            m_nFomType = request.fomType;
            m_strFederation = request.federation;
        }
        if (!m_pHlaMgr) {
            hcy::Library().SetError("Invalid FOM type sent to HLAInit");
        } else if (m_pHlaMgr->Join(request.federation, request.fedFilePath, request.maxJoinTries,
                                   request.createFederation != 0, &m_bStopRequested)) {
            m_nState = HLA_STATE_RUNNING;
        }
    } catch (const std::exception& e) {
        hcy::Library().SetErrorf("Could not start the HLA manager: %s", e.what());
    }
    if (m_nState.load() != HLA_STATE_RUNNING) m_nState = HLA_STATE_FAILED;
    request.completion->Complete(m_nState.load());
}

// The requests of radios and of the federate ambassador, taken only while a
// federation is joined.
void HlaThread::OnRequest(const plat::MSG& msg) {
    HlaManager* hla = Joined();
    const auto object = static_cast<std::uint32_t>(msg.wParam);
    if (!hla) {
        // A radio that asked while the federation was still joined waits
        // for its object: the manager tells it at once why there is none.
        if (msg.message == hcy::WM_NETMGR_HLA_REGISTER_OBJECT && m_pHlaMgr)
            m_pHlaMgr->RegisterRadio(object, static_cast<int>(msg.lParam));
        return;
    }
    const auto value = static_cast<std::uint32_t>(msg.lParam);
    switch (msg.message) {
    case hcy::WM_NETMGR_HLA_REGISTER_OBJECT:
        hla->RegisterRadio(object, static_cast<int>(msg.lParam));
        break;
    case hcy::WM_NETMGR_HLA_DELETE_OBJECT: hla->DeleteObject(value); break;
    case hcy::WM_NETMGR_HLA_UPDATE_ATTRIBUTES: hla->UpdateRadio(object, value); break;
    case hcy::WM_NETMGR_HLA_ATTRIBUTES_ON:
    case hcy::WM_NETMGR_HLA_ATTRIBUTES_OFF:
    case hcy::WM_NETMGR_HLA_RADIO_VALUE:
        hla->SetRadioHlaData(object, static_cast<int>(msg.message),
                             static_cast<std::int32_t>(msg.lParam));
        break;
    case hcy::WM_NETMGR_HLA_SIGNAL_ENABLE: hla->SetSignalEnable(msg.lParam != 0); break;
    case hcy::WM_NETMGR_HLA_REQUEST_UPDATE: hla->RequestUpdate(object, value); break;
    default: break;
    }
}

// A PDU the send router has checked and sent to DIS: a Transmitter PDU
// updates the radio's object (with heartbeats on), a Signal PDU becomes a
// signal interaction.
void HlaThread::OnSendPdu(OutgoingPdu& outgoing) {
    HlaManager* hla = Joined();
    const std::uint32_t length = outgoing.request.length;
    if (!hla || length < 3 || length > outgoing.pdu.size()) return;
    const std::span<const std::byte> host(outgoing.pdu.data(), length);
    switch (std::to_integer<std::uint8_t>(outgoing.pdu[2])) {
    case PDU_TYPE_TRANSMITTER:
        if (!hcy::Library().m_bHlaHeartbeat.load()) break;
        if (auto pdu = ReadRecord<TransmitterPdu>(host))
            hla->UpdateFromTransmitterPdu(HLA_ATTR_ALL, *pdu, outgoing.request);
        break;
    case PDU_TYPE_SIGNAL: {
        m_sendBuffer.resize(length);
        const std::span<std::byte> net(m_sendBuffer.data(), length);
        if (length < SIGNAL_PDU_HEADER_SIZE || SignalPduToNet(host, net) == 0) break;
        // The manager is told the audio's byte count, not the PDU's.
        outgoing.request.length = length - static_cast<std::uint32_t>(SIGNAL_PDU_HEADER_SIZE);
        hla->SendSignal(reinterpret_cast<const unsigned char*>(net.data()), net.size(),
                        outgoing.request);
        break;
    }
    default: break;
    }
}

}  // namespace hcy::net

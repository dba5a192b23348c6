#include "net/net_mgr.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/library.h"
#include "base/messages.h"
#include "base/thread_kinds.h"
#include "hcyplat/thread_boundary.h"
#include "net/dis_socket.h"
#include "net/receive_road.h"

using namespace hcy::net;

namespace {

// How long a stop not asked by Stop (a start-up given up) waits for the HLA
// thread [ms].
constexpr auto kHlaStopLimit = std::chrono::seconds(10);

// A configured number read as the C library reads one (leading blanks, a
// sign, digits up to the first other character, clamped to int), or nothing
// when the text holds no digit there.
std::optional<int> ConfiguredNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

CNetMgr::CNetMgr(PduSink& sink, HlaManagerFactory hlaFactory)
    : m_sink(sink), m_hla(std::make_shared<HlaThread>(std::move(hlaFactory))) {}

// By the time the manager goes, its thread has ended: the thread holds a
// reference until then, and a manager that was never started has none. When
// the last reference was the thread's own, this runs on that thread, and its
// plat::Thread lets go of itself.
CNetMgr::~CNetMgr() = default;

// ---------------------------------------------------------------------------
// Start and stop, seen from the caller

CNetMgr::Outcome CNetMgr::Start(std::chrono::milliseconds limit, const char* destination) {
    // The thread's reference: the manager lives as long as its thread.
    auto self = shared_from_this();
    std::lock_guard<std::mutex> caller(m_callerMutex);
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_state == State::Idle) {
        m_state = State::Starting;
        if (destination) m_startDestination = destination;
        lock.unlock();
        const bool started = m_thread.Start([this, self] { Run(); }, "hcy-netmgr");
        lock.lock();
        if (!started) m_state = State::Failed;
        m_stateChanged.wait_for(lock, limit, [&] { return m_state != State::Starting; });
        if (m_state == State::Starting) {
            // No word in time: it is told to end once it gets to its
            // messages, and left to do so on its own.
            AskToStop();
            m_state = State::Abandoned;
            return Outcome::Pending;
        }
        if (m_state == State::Failed && started) {
            // It stops what it started before it says so: it is ending.
            lock.unlock();
            m_thread.Join();
            return Outcome::Failed;
        }
    }
    if (m_state == State::Running) return Outcome::Succeeded;
    return m_state == State::Abandoned ? Outcome::Pending : Outcome::Failed;
}

bool CNetMgr::Stop(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> caller(m_callerMutex);
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_state == State::Abandoned) return false;
    // Never started, failed (Start joined it) or stopped and joined before.
    if (m_state == State::Idle || m_state == State::Failed || !m_thread.Joinable()) return true;
    if (m_state == State::Running) m_state = State::Stopping;
    // The HLA thread gets three quarters: the rest is for this thread to end
    // and say so.
    m_hlaStopDeadline =
        (std::chrono::steady_clock::now() + limit * 3 / 4).time_since_epoch().count();
    AskToStop();
    if (!m_stateChanged.wait_for(lock, limit, [&] { return m_state == State::Stopped; })) {
        m_state = State::Abandoned;  // it ends on its own; nobody waits for it again
        return false;
    }
    lock.unlock();
    m_thread.Join();
    return true;
}

void CNetMgr::AskToStop() {
    m_hla->AskToStop();
    plat::PostThreadMessage(m_thread.Id(), hcy::WM_NETMGR_STOP, 0, 0);
}

void CNetMgr::MoveState(State from, State to) {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_state != from) return;
        m_state = to;
    }
    m_stateChanged.notify_all();
}

bool CNetMgr::Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam,
                   std::unique_ptr<plat::MessagePayload> payload) {
    if (m_state.load() != State::Running) return false;
    return plat::PostThreadMessage(m_thread.Id(), message, wParam, lParam, std::move(payload));
}

// ---------------------------------------------------------------------------
// The thread

void CNetMgr::Run() {
    // Whatever throws, the outcome and the stop are still told: a start-up
    // that throws failed, a handler that throws loses its message only.
    bool started = false;
    plat::ThreadBoundary(hcy::boundary::kNetMgrStartUp, [&] { started = StartUp(); });
    // Running before the outcome is told, so that the caller's first posts
    // (the destinations) are taken. A caller that gave up keeps Abandoned.
    MoveState(State::Starting, started ? State::Running : State::Failed);
    if (started) {
        plat::MSG msg;
        while (plat::GetMessage(msg)) {
            if (msg.message == hcy::WM_NETMGR_STOP) break;
            plat::ThreadBoundary(hcy::boundary::kNetMgrMessage, [&] { HandleMessage(msg); });
        }
        MoveState(State::Running, State::Stopping);
    }
    plat::ThreadBoundary(hcy::boundary::kNetMgrShutDown, [&] { ShutDown(); });
    MoveState(State::Stopping, State::Stopped);
}

bool CNetMgr::StartUp() {
    // Workers first, so that the sockets have somewhere to post. Both carry
    // audio: both run at time-critical priority.
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        Worker& worker = m_workers[i];
        if (!worker.thread.Start([this, &worker] { WorkerLoop(worker.running); },
                                 i == 0 ? "hcy-rx-pdu0" : "hcy-rx-pdu1"))
            return false;
        worker.id = worker.thread.Id();
        worker.thread.SetPriority(plat::THREAD_PRIORITY_TIME_CRITICAL);
    }

    // The primary socket opens on its stored port (3000 unless changed),
    // bound by the destination given to Start; the secondary opens nothing
    // while its port is 0.
    for (Network* network : {&m_primary, &m_secondary}) {
        network->socket = std::make_unique<CDisSocket>(this, network->kind);
        TakeDestination(*network, m_startDestination ? &*m_startDestination : nullptr);
        OpenSocket(*network);
    }
    return m_primary.open;
}

void CNetMgr::ShutDown() {
    // Sockets first: once their receive threads have ended nothing posts to
    // the workers any more (loopback posts come from this thread).
    for (Network* network : {&m_primary, &m_secondary}) {
        if (!network->socket) continue;
        CloseSocket(*network);
        network->socket.reset();
    }
    // Each worker handles what is already queued, then ends.
    for (Worker& worker : m_workers) {
        if (!worker.thread.Joinable()) continue;
        plat::PostThreadMessage(worker.thread.Id(), hcy::WM_NETMGR_STOP, 0, 0);
        worker.thread.Join();
        worker.id = 0;
    }
    // A joined federate resigns on its own thread; one stuck in an RTI call
    // is left to end on its own.
    const auto asked = m_hlaStopDeadline.load();
    const auto deadline =
        asked != 0
            ? std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(asked))
            : std::chrono::steady_clock::now() + kHlaStopLimit;
    if (!m_hla->Stop(deadline)) m_bHlaLeft = true;
}

void CNetMgr::HandleMessage(plat::MSG& msg) {
    switch (msg.message) {
    case hcy::WM_NETMGR_HEARTBEAT: ++m_nHeartbeats; break;
    case hcy::WM_NETMGR_SET_PRIMARY_PORT:
        OnSetPort(NET_PRIMARY, static_cast<std::uint32_t>(msg.wParam));
        break;
    case hcy::WM_NETMGR_SET_SECONDARY_PORT:
        OnSetPort(NET_SECONDARY, static_cast<std::uint32_t>(msg.wParam));
        break;
    case hcy::WM_NETMGR_SET_BROADCAST_ADDRESS:
        OnSetBroadcastAddress(msg.wParam, plat::PayloadAs<std::string>(msg.payload));
        break;
    case hcy::WM_NETMGR_SET_MULTICAST_TTL: OnSetMulticastTtl(msg.wParam, msg.lParam); break;
    case hcy::WM_NETMGR_SEND_PDU: {
        auto* outgoing = plat::PayloadAs<OutgoingPdu>(msg.payload);
        // Sent to DIS first; the federation's part goes on the HLA thread.
        if (outgoing && OnSendPdu(*outgoing))
            m_hla->Post(msg.message, msg.wParam, msg.lParam, std::move(msg.payload));
        break;
    }
    case hcy::WM_NETMGR_HLA_INIT: OnHlaInit(msg); break;
    default:
        if (msg.message >= hcy::WM_NETMGR_HLA_REGISTER_OBJECT &&
            msg.message <= hcy::WM_NETMGR_HLA_REQUEST_UPDATE)
            m_hla->Post(msg.message, msg.wParam, msg.lParam, std::move(msg.payload));
        break;
    }
}

// ---------------------------------------------------------------------------
// HLA

// The HLA thread starts with the first request. A request it cannot take
// (its queue full behind a hung RTI call) leaves the caller to its bound.
void CNetMgr::OnHlaInit(plat::MSG& msg) {
    auto* request = plat::PayloadAs<HlaInitRequest>(msg.payload);
    if (!request) return;
    if (!m_hla->Start()) {
        hcy::Library().SetError("Could not start the HLA manager's thread");
        request->completion->Complete(HLA_STATE_FAILED);
        return;
    }
    m_hla->Post(msg.message, msg.wParam, msg.lParam, std::move(msg.payload));
}

// ---------------------------------------------------------------------------
// Workers

void CNetMgr::WorkerLoop(std::atomic<bool>& running) {
    running = true;
    std::vector<std::byte> scratch;  // host-order copy, reused for every PDU
    scratch.reserve(kMaxDatagramSize);
    // A PDU whose dispatch throws is lost; the worker goes on with the next.
    auto handle = [&](const plat::MSG& msg) {
        const auto decoded = DecodeRxMessage(msg.message);
        if (!decoded) return;  // not a received PDU: discarded
        const RxKind kind = decoded->first;
        const bool audio = kind == RxKind::Signal || kind == RxKind::IcsAudio;
        plat::ThreadBoundary(audio ? hcy::boundary::kAudioWorker : hcy::boundary::kXmitWorker, [&] {
            if (auto* bytes = plat::PayloadAs<std::vector<std::byte>>(msg.payload))
                DeliverReceived(m_sink, kind, *bytes, decoded->second, scratch);
        });
    };
    plat::MSG msg;
    while (plat::GetMessage(msg)) {
        if (msg.message == hcy::WM_NETMGR_STOP) break;
        handle(msg);
    }
    while (plat::PeekMessage(msg)) handle(msg);  // what was queued before the stop
    running = false;
}

// ---------------------------------------------------------------------------
// Receive road entry

void CNetMgr::OnDatagram(std::span<const std::byte> datagram, std::uint32_t sourceBits) {
    const int type = ClassifyPdu(datagram, hcy::Library().m_bAcceptEntityState.load());
    if (type >= 0) DispatchReceived(type, datagram, sourceBits);
}

bool CNetMgr::DispatchReceived(int type, std::span<const std::byte> data,
                               std::uint32_t sourceBits) {
    const auto route = RouteReceived(type, data.size(), sourceBits);
    if (!route) return false;
    const plat::ThreadId worker = m_workers[WorkerFor(data)].id.load();
    if (worker == 0) return false;
    // A failed post (queue full, worker gone) destroys the copy.
    return plat::PostThreadMessage(
        worker, route->message, 0, static_cast<plat::LPARAM>(data.size()),
        plat::MakePayload<std::vector<std::byte>>(data.begin(), data.end()));
}

// ---------------------------------------------------------------------------
// Send router

bool CNetMgr::OnSendPdu(OutgoingPdu& outgoing) {
    const PduSendRequest& request = outgoing.request;
    const std::uint32_t length = request.length;
    // Lengths the PDU does not really have, and requests shorter than their
    // type's fixed part (which the converters and the HLA hand-off rely on),
    // are refused like a length of 0.
    if (length == 0 || length > kMaxSendLength || length > outgoing.pdu.size() || length < 3)
        return false;
    const auto type = std::to_integer<std::uint8_t>(outgoing.pdu[2]);
    if (type == PDU_TYPE_ENTITY_STATE) return false;  // received only
    const std::size_t fixedPart = FixedPartSize(type);
    if (fixedPart == 0 || length < fixedPart) return false;

    const std::uint32_t flags = request.networkFlags;
    const bool toNetworkOrLoopback = (flags & (NET_PRIMARY | NET_SECONDARY | NET_LOOPBACK)) != 0;
    const std::span<const std::byte> host(outgoing.pdu.data(), length);
    m_sendBuffer.resize(length);
    const std::span<std::byte> net(m_sendBuffer.data(), length);
    std::size_t converted = 0;
    // Transmitter PDUs update the radio's object only with heartbeats on.
    const bool toHla = (flags & NET_HLA) && m_hla->State() == HLA_STATE_RUNNING &&
                       (type == PDU_TYPE_SIGNAL ||
                        (type == PDU_TYPE_TRANSMITTER && hcy::Library().m_bHlaHeartbeat.load()));
    switch (type) {
    case PDU_TYPE_TRANSMITTER:
        if (toNetworkOrLoopback) converted = TransmitterPduToNet(host, net);
        break;
    case PDU_TYPE_SIGNAL: converted = SignalPduToNet(host, net); break;
    case PDU_TYPE_RECEIVER:
        if (toNetworkOrLoopback) converted = ReceiverPduToNet(host, net);
        break;
    case PDU_TYPE_ICS_TRANSMITTER:
        if (toNetworkOrLoopback) converted = IcsTransmitterPduToNet(host, net);
        break;
    case PDU_TYPE_ICS_SIGNAL: converted = IcsSignalPduToNet(host, net); break;
    default: return false;
    }
    if (converted == 0) return toHla && type == PDU_TYPE_TRANSMITTER;

    const std::uint32_t networks = NetworkBits(flags, type);
    for (Network* network : {&m_primary, &m_secondary})
        if ((networks & network->kind) && network->open)
            network->socket->SendPdu(net, network->address, network->port);
    // Back into the receive road as if from the network (a Receiver PDU is
    // dropped there: nothing receives it).
    if (flags & NET_LOOPBACK) DispatchReceived(type, net, NET_LOOPBACK);
    return toHla;
}

// ---------------------------------------------------------------------------
// Settings

void CNetMgr::OnSetPort(std::uint32_t kind, std::uint32_t requested) {
    Network& network = NetworkOf(kind);
    // The configured port wins unless it is -1 (absent). One that is no
    // number, or 0 for the primary (which would bind a random port and send
    // nowhere), is ignored; the secondary takes 0 as "closed".
    const bool primary = network.kind == NET_PRIMARY;
    const std::string text = hcy::Library().GetProfileString("Network", network.portKey, "-1");
    const auto configured = ConfiguredNumber(text);
    std::uint32_t port = requested;
    if (!configured)
        hcy::Library().SetErrorf("Ignoring %s=%s in the configuration file: not a port number.",
                                 network.portKey, text.c_str());
    else if (*configured == 0 && primary)
        hcy::Library().SetErrorf(
            "Ignoring %s=0 in the configuration file: the primary network needs a port.",
            network.portKey);
    else if (*configured != -1)
        port = static_cast<std::uint32_t>(*configured);
    if (port > 0xFFFF || (port == 0 && primary)) {
        // Out of range (the exports refuse such a request; the configuration
        // may still name one): the socket stays as it is.
        hcy::Library().SetErrorf("Invalid port %u for the %s network.", port, network.name);
        return;
    }
    network.port = port;
    OpenSocket(network);
}

void CNetMgr::OnSetBroadcastAddress(plat::WPARAM kind, const std::string* text) {
    // Sending uses the new text at once; binding follows at the next open.
    TakeDestination(NetworkOf(static_cast<std::uint32_t>(kind)), text);
}

void CNetMgr::TakeDestination(Network& network, const std::string* text) {
    const std::string configured =
        hcy::Library().GetProfileString("Network", network.broadcastKey, "");
    if (!configured.empty())
        network.address = configured;
    else if (text)
        network.address = *text;
    if (network.socket) network.socket->m_strDestination = network.address;
    std::lock_guard<std::mutex> lock(m_statusMutex);
    network.status.destination = network.address;
}

void CNetMgr::OnSetMulticastTtl(plat::WPARAM kind, plat::LPARAM ttl) {
    Network& network = NetworkOf(static_cast<std::uint32_t>(kind));
    if (network.socket) network.socket->m_nMulticastTtl = static_cast<std::uint32_t>(ttl);
}

// ---------------------------------------------------------------------------
// Sockets

CNetMgr::Network::Network(std::uint32_t kind_, const char* name_, const char* portKey_,
                          const char* broadcastKey_, std::uint32_t port_)
    : kind(kind_), name(name_), portKey(portKey_), broadcastKey(broadcastKey_), port(port_) {}

CNetMgr::Network::~Network() = default;

bool CNetMgr::OpenSocket(Network& network) {
    if (!network.socket) return false;
    CloseSocket(network);
    if (network.kind == NET_SECONDARY && network.port == 0) {
        PublishStatus(network);
        return false;
    }
    network.open =
        network.socket->OpenSocket(network.port) == 1 && network.socket->StartReceiving();
    if (!network.open) network.socket->Close();  // stays in place, closed, for a later reopen
    PublishStatus(network);
    return network.open;
}

void CNetMgr::CloseSocket(Network& network) {
    network.open = false;
    if (network.socket) network.socket->Close();
    PublishStatus(network);
}

void CNetMgr::PublishStatus(Network& network) {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    SocketStatus& status = network.status;
    const bool wasOpen = status.open;
    status.open = network.open;
    status.port = network.port;
    status.destination = network.address;
    if (status.open && network.socket) {
        const auto& binding = network.socket->LastBinding();
        status.boundAddress = binding.address;
        status.boundPort = binding.port;
        status.joinedGroup = binding.joinedGroup;
        status.multicastTtl = binding.multicastTtl;
        status.multicastLoop = binding.multicastLoop;
        if (!wasOpen) ++status.opens;
    }
}

CNetMgr::SocketStatus CNetMgr::GetSocketStatus(std::uint32_t kind) const {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return NetworkOf(kind).status;
}

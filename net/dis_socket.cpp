/*
 * Opens a UDP socket whose binding follows the destination address and the Network profile
 * settings, runs a receive thread that hands each non-empty datagram to the owning manager
 * together with this socket's kind, and sends byte buffers to a destination resolved through a
 * lookup. OpenSocket must succeed before StartReceiving or SendPdu do anything. Close, which
 * OpenSocket and the destructor both call, sets the closing flag shared with the receive thread,
 * then shuts the socket down before joining that thread.
 */
#include "net/dis_socket.h"

#include <array>

#include "base/library.h"
#include "base/thread_kinds.h"
#include "hcyplat/thread_boundary.h"
#include "net/net_mgr.h"
#include "net/receive_road.h"

namespace {

constexpr const char* kLimitedBroadcastText = "255.255.255.255";

}  // namespace

CDisSocket::CDisSocket(CNetMgr* owner, std::uint32_t kind) : m_nKind(kind), m_pOwner(owner) {}

CDisSocket::~CDisSocket() { Close(); }

int CDisSocket::OpenSocket(std::uint32_t port) {
    Close();
    hcy::CLibrary& library = hcy::Library();
    const std::string bindText = library.GetProfileString("Network", "BindAdx", "");
    const int receiveBuffer = library.GetProfileInt("Network", "RecvBuf", 65536);
    m_nQueueFlush = static_cast<std::uint32_t>(library.GetProfileInt("Network", "QFlush", 1));

    const std::string destination =
        m_strDestination.empty() ? std::string(kLimitedBroadcastText) : m_strDestination;
    const auto parsed = hcy::net::ParseIpv4(destination);
    const unsigned firstOctet = parsed ? (*parsed >> 24) : 0;

    // Reset before any early return, so a failed open leaves no address from an earlier binding.
    m_binding = Binding{};
    // Checked before the socket exists, so the 16-bit cast below cannot wrap.
    if (port > 0xFFFF) return 0;
    if (!m_socket.Create()) return 0;
    auto fail = [&] {
        m_socket.Close();  // keeps the error code
        return 0;
    };
    m_socket.SetReceiveBuffer(receiveBuffer);
    if (!m_socket.SetReuseAddress(true)) return fail();

    const auto p = static_cast<std::uint16_t>(port);
    // A loopback destination wins over BindAdx. A BindAdx that does not parse or cannot be bound
    // falls back to the any address instead of failing.
    if (parsed && firstOctet == 127) {
        if (!m_socket.Bind(*parsed, p)) return fail();
    } else if (!bindText.empty()) {
        const auto local = hcy::net::ParseIpv4(bindText);
        if (!local || !m_socket.Bind(*local, p)) {
            if (!m_socket.Bind(hcy::net::kAnyAddress, p)) return fail();
        }
    } else if (parsed && firstOctet >= 224 && firstOctet <= 239) {
        if (!m_socket.Bind(hcy::net::kAnyAddress, p)) return fail();
        if (!m_socket.JoinGroup(*parsed)) return fail();
        m_binding.joinedGroup = true;
        m_socket.SetMulticastLoop(true);
        // The TTL is changed only when one was configured above zero; otherwise the socket keeps
        // its own.
        if (m_nMulticastTtl > 0) m_socket.SetMulticastTtl(static_cast<int>(m_nMulticastTtl));
    } else {
        if (!m_socket.Bind(hcy::net::kAnyAddress, p)) return fail();
    }

    // Sending to a broadcast address needs permission; routing stays on.
    m_socket.SetBroadcast(true);
    m_socket.SetDontRoute(false);

    if (auto local = m_socket.LocalAddress()) {
        m_binding.address = local->first;
        m_binding.port = local->second;
    }
    // When the socket cannot report these, -1 and false are recorded.
    m_binding.multicastTtl = m_socket.MulticastTtl().value_or(-1);
    m_binding.multicastLoop = m_socket.MulticastLoop().value_or(false);
    return 1;
}

bool CDisSocket::StartReceiving() {
    if (!m_socket.IsOpen()) return false;
    m_bClosing = false;
    m_bReceiving = true;
    if (!m_receiveThread.Start([this] { ReceiveLoop(); },
                               m_nKind == 2 ? "hcy-rx-sec" : "hcy-rx-prim")) {
        m_bReceiving = false;
        return false;
    }
    m_receiveThread.SetPriority(plat::THREAD_PRIORITY_HIGHEST);
    return true;
}

void CDisSocket::Close() {
    m_bClosing = true;
    if (m_receiveThread.Joinable()) {
        // Shutdown wakes a Receive blocked in the thread, so the join can finish.
        m_socket.Shutdown();
        m_receiveThread.Join();
    }
    m_socket.Close();
    m_bReceiving = false;
}

void CDisSocket::ReceiveLoop() {
    using Status = hcy::net::UdpSocket::RecvStatus;
    std::array<std::byte, hcy::net::kMaxDatagramSize> buffer;
    while (!m_bClosing.load()) {
        const auto result = m_socket.Receive(buffer);
        // Checked again after Receive returns, so a datagram that arrives during Close is not
        // handed to the owner.
        if (m_bClosing.load()) break;
        switch (result.status) {
        case Status::Datagram:
            // An empty datagram is dropped like any other unknown one.
            // One that throws on its way is lost; reception goes on.
            if (result.bytes > 0) {
                plat::ThreadBoundary(hcy::boundary::kReceiveDatagram, [&] {
                    // The span points into the loop's one buffer, which the next Receive
                    // overwrites, so it is valid only during this call.
                    m_pOwner->OnDatagram(std::span<const std::byte>(buffer.data(), result.bytes),
                                         m_nKind);
                });
            }
            break;
        case Status::Truncated:
        case Status::Transient: break;  // dropped; reception goes on
        case Status::Closed:
        case Status::Failed: m_bReceiving = false; return;  // the socket itself is broken
        }
    }
    m_bReceiving = false;
}

int CDisSocket::SendPdu(std::span<const std::byte> bytes, const std::string& destination,
                        std::uint32_t port) {
    if (!m_socket.IsOpen() || port > 0xFFFF) return 0;
    // The broadcast text and the empty string skip the lookup.
    const auto address = destination.empty() || destination == kLimitedBroadcastText
                             ? std::optional(hcy::net::kLimitedBroadcast)
                             : m_lookup.Address(destination);
    if (!address) return 0;  // a name not (yet) resolved: nothing leaves
    const auto p = static_cast<std::uint16_t>(port);
    if (m_socket.SendTo(*address, p, bytes)) return 1;
    // A failed send is tried once more before 0 is returned.
    return m_socket.SendTo(*address, p, bytes) ? 1 : 0;
}

// The whole library in a federation with a peer federate of the test: the
// start-up's outcomes through the network manager, a radio's object and
// attributes, a peer's transmitter heard and dropped, and the resign of
// hcyExit.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "hcyplat/clock.h"
#include "net/pdu.h"
#include "net/udp_socket.h"
#include "rti13_fixture.h"
#include "support/app_access.h"
#include "support/child_process.h"
#include "support/library_fixture.h"
#ifndef HCY_RTI_EXTERNAL
#include "service_hook.h"
#endif

namespace {

using rtitest::Federate;

// Real time: an HLA radio's registration waits for the network manager.
class LibraryInFederation : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        plat::UseRealClock();
        ASSERT_EQ(hcyInit(0, "127.255.255.255"), 1) << Error();
        ASSERT_TRUE(OwnPrimaryPort());
    }

    std::uint32_t Audible(int radio) {
        std::uint32_t n = 0;
        hcyGetRadioData(radio, RD_AUDIBLE_COUNT, &n);
        return n;
    }
};

std::string Be32(std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}
std::string BeDouble(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    return Be32(static_cast<std::uint32_t>(v >> 32)) + Be32(static_cast<std::uint32_t>(v));
}
std::string BeFloat(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return Be32(v);
}

TEST_F(LibraryInFederation, RadiosMeetAPeerFederate) {
    const std::string fed = "thread:///Library";
    const std::string fedPath = rtitest::FedPath();
    EXPECT_EQ(hcyHLAInitEx(1, 2, fed.c_str(), 1, fedPath.c_str(), 10), 0);
    EXPECT_EQ(Error(), "HCY ERROR: Invalid FOM type sent to HLAInit");
    // After a failure a new attempt is made; once joined, the federation stays.
    ASSERT_EQ(hcyHLAInitEx(1, 1, fed.c_str(), 1, fedPath.c_str(), 10), 1) << Error();
    EXPECT_EQ(hcyHLAInitEx(1, 1, "thread:///Other", 1, fedPath.c_str(), 10), 1);

    Federate peer;
    peer.Join(fed, "peer");
    auto all = peer.Set({});
    for (const char* a : {"EntityIdentifier", "Frequency", "FrequencyBandwidth", "RadioIndex",
                          "TransmittedPower", "TransmitterOperationalStatus", "WorldLocation"})
        all->add(peer.Attr(a));
    peer.rti.publishObjectClass(peer.transmitter, *all);
    peer.rti.subscribeObjectClassAttributes(peer.transmitter, *all);

    // The radio's object is registered under its name as it is created.
    ASSERT_EQ(hcySetDefaultNetwork(NET_HLA), 1);
    const int radio = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 4);
    ASSERT_GT(radio, 0) << Error();
    ASSERT_EQ(hcySetAntXYZPosn(radio, 6378137.0, 0.0, 0.0), 1);
    ASSERT_EQ(hcySetRadioFrequency(radio, 30e6, 30e6), 1);
    ASSERT_TRUE(peer.TickUntilKind("discover"));
    const rtitest::Event mine = peer.rec.Of("discover")[0];
    EXPECT_EQ(mine.text, "hcyRadio.1-2-3-4");
    peer.rti.requestObjectAttributeValueUpdate(mine.handle, *peer.Set({"Frequency", "RadioIndex"}));
    ASSERT_TRUE(peer.TickUntil([&] {
        for (const auto& e : peer.rec.Of("reflect"))
            if (e.values.count(peer.Attr("RadioIndex"))) return true;
        return false;
    }));
    EXPECT_EQ(peer.rec.Of("reflect").back().values.at(peer.Attr("RadioIndex")),
              std::string("\0\x04", 2));
    // Switched off, its object says so (the federation saw it on).
    ASSERT_EQ(hcySetRadioOnOff(radio, 0), 1);
    ASSERT_TRUE(peer.TickUntil([&] {
        for (const auto& e : peer.rec.Of("reflect")) {
            const auto status = e.values.find(peer.Attr("TransmitterOperationalStatus"));
            if (status != e.values.end() && status->second == std::string("\0", 1)) return true;
        }
        return false;
    }));
    ASSERT_EQ(hcySetRadioOnOff(radio, 1), 1);

    // A radio whose object the RTI refuses (its name is taken) is told at
    // once, with the RTI's reason, not after the 20 s wait for the object.
    peer.rti.registerObjectInstance(peer.transmitter, "hcyRadio.5-6-7-8");
    const auto before = std::chrono::steady_clock::now();
    const int twin = hcyCreateComRadio(RADIO_TYPE_GENERIC, 5, 6, 7, 8);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(Error().rfind("HCY ERROR: Could not register transmitter object hcyRadio.5-6-7-8: "
                            "ObjectAlreadyRegistered",
                            0),
              0u)
        << Error();
    hcyDestroyComRadio(twin);

    // A peer's transmitter on the air nearby is heard; deleted, it is gone.
    const RTI::ObjectHandle theirs =
        peer.rti.registerObjectInstance(peer.transmitter, "peer-radio");
    peer.rti.updateAttributeValues(
        theirs,
        *peer.Values({{"EntityIdentifier", std::string("\0\x0A\0\x14\0\x1E", 6)},
                      {"RadioIndex", std::string("\0\x01", 2)},
                      {"Frequency", std::string("\0\0\0\0\x01\xC9\xC3\x80", 8)},
                      {"FrequencyBandwidth", BeFloat(100.0f)},
                      {"TransmittedPower", BeFloat(19.68f)},
                      {"TransmitterOperationalStatus", "\x02"},
                      {"WorldLocation", BeDouble(6378137.0) + BeDouble(1000.0) + BeDouble(0.0)}}),
        "");
    ASSERT_TRUE(peer.TickUntil([&] { return Audible(radio) == 1; }));
    // Keyed, then silent (no update, no signal) for the receive time-out:
    // its transmission ends (a stopped federate stayed on the air).
    hcySetRecvTimeout(0.5f);
    ASSERT_TRUE(peer.TickUntil([&] { return Audible(radio) == 0; }));
    peer.rti.deleteObjectInstance(theirs, "");
    ASSERT_TRUE(peer.TickUntil([&] { return Audible(radio) == 0; }));

    // hcyExit resigns: the radio's object leaves; the federation, still
    // used by the peer, stays.
    hcyExit();
    ASSERT_TRUE(peer.TickUntilKind("remove"));
    EXPECT_EQ(peer.rec.Of("remove")[0].handle, mine.handle);
    EXPECT_EQ(Error(), "HCY ERROR: Could not remove Federation " + fed);
    peer.rti.resignFederationExecution(RTI::DELETE_OBJECTS_AND_RELEASE_ATTRIBUTES);
    peer.rti.destroyFederationExecution(fed.c_str());
    hcySetDefaultNetwork(NET_PRIMARY);
}

#ifndef HCY_RTI_EXTERNAL
// Our RTI's service `name` held until released: an RTI call that hangs, as
// a real RTI's connect to a server that never answers does.
class HeldService {
public:
    explicit HeldService(std::string name) : state_(std::make_shared<State>()) {
        hcyrti::SetServiceHookForTest([state = state_, name](const char* service) {
            if (name != service) return;
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.wait(lock, [&] { return state->released; });
            ++state->returned;
        });
    }
    ~HeldService() {
        Release();
        hcyrti::SetServiceHookForTest({});
    }
    void Release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }
    int Entered() {
        std::lock_guard lock(state_->mutex);
        return state_->entered;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int entered = 0, returned = 0;
    };
    std::shared_ptr<State> state_;
};

// The network manager's thread made every RTI call: a join that hung in the
// RTI silenced every DIS radio of the host, and hcyExit gave up on the
// network manager. Now only the HLA manager waits, each caller within its
// bound, and the stuck thread ends on its own once the RTI returns.
TEST_F(LibraryInFederation, AHungRtiCallHoldsUpNeitherDisNorExit) {
    const auto stopLimit = CHalcyraAppTestAccess::StopLimit();
    CHalcyraAppTestAccess::SetStopLimit(std::chrono::milliseconds(400));
    CHalcyraAppTestAccess::SetHlaStartLimit(std::chrono::milliseconds(500));
    const std::uint32_t port = theApp.NetMgr()->GetSocketStatus(NET_PRIMARY).port;
    hcy::net::UdpSocket wire;  // the rest of the exercise
    ASSERT_TRUE(wire.Create());
    wire.SetReuseAddress(true);
    wire.SetReceiveTimeout(50);
    ASSERT_TRUE(wire.Bind(hcy::net::kAnyAddress, static_cast<std::uint16_t>(port)));

    const std::string fed = "thread:///Held";
    HeldService held("joinFederationExecution");
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(hcyHLAInitEx(1, 1, fed.c_str(), 1, rtitest::FedPath().c_str(), 10), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(Error(), "HCY ERROR: Timed out waiting for HLA manager to initialize.\n");
    ASSERT_EQ(held.Entered(), 1);

    // A keyed DIS radio goes on sending while the join hangs.
    const int device = hcyOpenDataDeviceSimple(7);
    const int radio = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 1);
    ASSERT_GT(radio, 0) << Error();
    ASSERT_EQ(hcySetRadioFrequency(radio, 30e6, 30e6), 1);
    ASSERT_EQ(hcySetComRadioXmit(radio, device, 1), 1);
    ASSERT_EQ(hcySetRadioPTT(device, 1, 0), 1);
    const std::vector<std::int16_t> block(320, 1000);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(hcyPostDataDevice(device, reinterpret_cast<intptr_t>(block.data()), 640), 1);
    int signals = 0;
    std::vector<std::byte> datagram(8192);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (signals < 5 && std::chrono::steady_clock::now() < end) {
        const auto got = wire.Receive(datagram);
        if (got.status == hcy::net::UdpSocket::RecvStatus::Datagram && got.bytes > 2 &&
            std::to_integer<int>(datagram[2]) == hcy::net::PDU_TYPE_SIGNAL)
            ++signals;
    }
    EXPECT_EQ(signals, 5);

    // hcyExit leaves the stuck thread within its bound and names it.
    before = std::chrono::steady_clock::now();
    EXPECT_EQ(hcyExit(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(Error(), "HCY ERROR: Timed out waiting for HLA manager to stop.\n");
    CHalcyraAppTestAccess::SetStopLimit(stopLimit);
    CHalcyraAppTestAccess::SetHlaStartLimit(std::chrono::milliseconds(201 * 500));

    // Released, it joins, resigns and destroys the federation it made.
    held.Release();
    RTI::RTIambassador rti;
    EXPECT_TRUE(hcytest::WaitFor([&] {
        try {
            rti.createFederationExecution(fed.c_str(), rtitest::FedPath().c_str());
            rti.destroyFederationExecution(fed.c_str());
            return true;
        } catch (const RTI::FederationExecutionAlreadyExists&) {
            return false;
        }
    }));
}
#endif

#ifdef HCY_TEST_RTI_SERVER
// The build's RTI server (ours or the external RTI's) on a loopback port.
std::unique_ptr<hcytest::ChildProcess> StartServer(std::uint16_t port, const std::string& log) {
    std::vector<std::string> argv;
    std::istringstream words(HCY_TEST_RTI_SERVER);
    for (std::string w; words >> w;) {
        if (const auto at = w.find("{port}"); at != std::string::npos)
            w.replace(at, 6, std::to_string(port));
        argv.push_back(w);
    }
    return std::make_unique<hcytest::ChildProcess>(argv, log);
}

// hcyHLAInitEx, creating the federation; a call that has not returned after
// 20 s hangs in the RTI and ends the test program instead of holding it.
int BoundedHlaInit(const std::string& fed, std::uint32_t tries) {
    const std::string fedPath = rtitest::FedPath();
    auto call = std::async(std::launch::async, [&] {
        return hcyHLAInitEx(1, 1, fed.c_str(), 1, fedPath.c_str(), tries);
    });
    if (call.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        std::fprintf(stderr, "hcyHLAInit did not return within 20 s: the join hangs\n");
        std::_Exit(1);
    }
    return call.get();
}

// Joins again until the server, started late, takes the federate.
int JoinOnceUp(const std::string& fed) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (BoundedHlaInit(fed, 2) == 1) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// A host that retries hcyHLAInit until its server is up: a new RTI
// ambassador connecting beside the failed one's hung a real RTI, and with it
// the network thread and every DIS PDU; the failed manager joins again
// instead. The hang came in about half the runs: five rounds.
TEST_F(LibraryInFederation, RetriedJoinsMeetALateServer) {
    hcySetDefaultNetwork(NET_PRIMARY | NET_HLA);
    for (int round = 1; round <= 5; ++round) {
        const std::uint16_t port = hcytest::FreeUdpPort();
        const std::string fed = "rti://127.0.0.1:" + std::to_string(port) + "/Late";
        EXPECT_EQ(BoundedHlaInit(fed, 2), 0);
        EXPECT_EQ(Error().rfind("HCY ERROR: Could not create federation " + fed, 0), 0u) << Error();
        auto server = StartServer(port, dir_.file("server.log"));
        ASSERT_EQ(JoinOnceUp(fed), 1) << Error();
        // Joined: radios' objects are registered, each as soon as it is
        // (each waited 200 ms, 2 s for these ten).
        const auto before = std::chrono::steady_clock::now();
        for (int i = 1; i <= 10; ++i)
            EXPECT_GT(hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, round, i), 0) << Error();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
        EXPECT_EQ(Error().find("register"), std::string::npos) << Error();
        hcyExit();
        EXPECT_EQ(Error().find("Timed out"), std::string::npos) << Error();
        ASSERT_EQ(hcyInit(0, "127.255.255.255"), 1) << Error();
        ASSERT_TRUE(OwnPrimaryPort());
    }
    hcySetDefaultNetwork(NET_PRIMARY);
}

#ifndef HCY_RTI_EXTERNAL
// A lost server, as the RTI tells it: the federate is no longer joined, and
// the next hcyHLAInit joins again instead of returning 1 with nothing joined.
TEST_F(LibraryInFederation, ALostServerIsToldAndJoinedAgain) {
    const std::uint16_t port = hcytest::FreeUdpPort();
    const std::string fed = "rti://127.0.0.1:" + std::to_string(port) + "/Lost";
    auto server = StartServer(port, dir_.file("server.log"));
    ASSERT_EQ(JoinOnceUp(fed), 1) << Error();
    server->Kill();
    ASSERT_EQ(hcySetDefaultNetwork(NET_HLA), 1);
    hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 4);  // its object is refused
    EXPECT_NE(Error().find("was lost"), std::string::npos) << Error();
    EXPECT_EQ(BoundedHlaInit(fed, 2), 0);  // still no server
    EXPECT_NE(Error().find("Could not create federation"), std::string::npos) << Error();
    server = StartServer(port, dir_.file("server.log"));
    ASSERT_EQ(JoinOnceUp(fed), 1) << Error();
    theApp.ClearError();
    hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 5);
    EXPECT_EQ(Error(), "") << "the radio's object was not registered";
    hcySetDefaultNetwork(NET_PRIMARY);
}
#endif
#endif

}  // namespace

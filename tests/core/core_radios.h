#pragma once
// Real radios for the tests of the application object's tables, tick and
// dispatchers: a generic radio that counts the calls of the hooks the
// library makes, heard through the recording receive paths of the radio
// fixtures.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "radio/radio_fixture.h"
#include "radio/status_dialog.h"

namespace hcytest {

// Tuned to 30 MHz on the equator: the fixtures' transmitters are heard.
class CountedRadio : public TestRadio {
public:
    // On the library's links unless given others.
    explicit CountedRadio(std::uint32_t mask = NET_PRIMARY,
                          hcy::radio::RadioLinks links = hcytest::Links())
        : TestRadio(std::move(links)) {
        SetNetworkMode(mask);
        SetXYZPosition(6378137.0, 0.0, 0.0);
        SetFrequency(30e6, 30e6);
    }

    std::atomic<int> heartbeats{0}, sweeps{0}, pathUpdates{0}, dialogUpdates{0};
    std::atomic<int> transmitterPdus{0}, signalPdus{0}, shutdowns{0};

    int Heartbeat() override {
        ++heartbeats;
        return TestRadio::Heartbeat();
    }
    void SweepReceiveTimeouts() override {
        ++sweeps;
        TestRadio::SweepReceiveTimeouts();
    }
    void UpdateRecvPaths() override {
        ++pathUpdates;
        TestRadio::UpdateRecvPaths();
    }
    void OnTransmitterPdu(const TransmitterPdu* pdu, std::uint32_t length) override {
        ++transmitterPdus;
        TestRadio::OnTransmitterPdu(pdu, length);
    }
    void Shutdown() override {
        ++shutdowns;
        TestRadio::Shutdown();
    }

    // The status dialog's refreshes are counted: it is always up.
    void CountDialogUpdates() { SetStatusDialog(std::make_unique<CountingDialog>(dialogUpdates)); }

protected:
    // Every Signal PDU the radio is offered, whether or not it is heard.
    std::shared_ptr<CReceive> AcceptSignal(const SignalPdu& pdu, SignalRoad& road) override {
        ++signalPdus;
        return TestRadio::AcceptSignal(pdu, road);
    }

private:
    class CountingDialog : public hcy::radio::StatusDialog {
    public:
        explicit CountingDialog(std::atomic<int>& updates) : updates_(updates) {}
        void Show(const hcy::net::RadioId&) override {}
        bool IsUp() override { return true; }
        void Update(const hcy::radio::RadioStatus&) override { ++updates_; }
        void Close() override {}

    private:
        std::atomic<int>& updates_;
    };
};

// A radio whose Transmitter PDU hook holds its dispatcher until released.
class HoldingRadio : public CountedRadio {
public:
    using CountedRadio::CountedRadio;
    std::atomic<bool> entered{false}, release{false};
    void OnTransmitterPdu(const TransmitterPdu*, std::uint32_t) override {
        entered = true;
        release.wait(false);
    }
    void Release() {
        release = true;
        release.notify_all();
    }
};

// While alive, the receive paths radios make are recording stand-ins.
class RecordingPaths {
public:
    RecordingPaths() {
        real_ = SetRecvPathMakerForTest([this](CRecvPath::Kind kind) {
            auto path = std::make_unique<StandInPath>(kind);
            paths_.push_back(path.get());
            return path;
        });
    }
    ~RecordingPaths() { SetRecvPathMakerForTest(std::move(real_)); }
    RecordingPaths(const RecordingPaths&) = delete;
    RecordingPaths& operator=(const RecordingPaths&) = delete;

    // The path made last for `radio`.
    StandInPath& Of(const CRadioModel& radio) {
        for (auto it = paths_.rbegin(); it != paths_.rend(); ++it)
            if ((*it)->radio == &radio) return **it;
        throw std::out_of_range("no path of that radio");
    }

private:
    RecvPathMaker real_;
    std::vector<StandInPath*> paths_;
};

}  // namespace hcytest

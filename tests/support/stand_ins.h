/*
 * Gives tests a receive path, a radio, an interphone and a sound device that implement the
 * library's interfaces with no audio or network work. Each keeps its wiring or settings in public
 * fields and counts the calls a test cares about in atomic counters, so a test can read them while
 * library threads are calling. Most setters report success with 1, while the radio and device data
 * calls, the recording and playback calls and SetSNR report failure with 0. The receive path is
 * the base that recording variants derive from, and the radio keeps the base class's handling of
 * Signal and Entity State PDUs.
 */
#pragma once
// Stand-in radios, interphones, devices and receive paths that count what
// the library asks of them, for tests of the application object's tables,
// tick and dispatch, and of the radios and stations.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/device.h"
#include "audio/recv_path.h"
#include "interphone/ics_model.h"
#include "radio/radio_model.h"
#include "recording_port.h"

namespace hcytest {

// A receive path that plays nothing: it keeps its wiring (device, source,
// channel) and ignores the rest. Stand-ins that record what they are asked
// derive from it.
class NullRecvPath : public CRecvPath {
public:
    // Mono unless the test asks for another kind, and GetKind reports whatever is passed here.
    explicit NullRecvPath(Kind kind = Kind::Mono) : kind(kind) {}

    Kind kind;
    // The wiring fields are public, so a test can read or preset them directly instead of going
    // through the setters.
    CDevice* device = nullptr;
    CRadioModel* radio = nullptr;
    CICSModel* station = nullptr;
    int channel = 0;

    Kind GetKind() const override { return kind; }
    void AttachDevice(CDevice* d) override { device = d; }
    CDevice* GetDevice() const override { return device; }
    void SetRadio(CRadioModel* r) override { radio = r; }
    CRadioModel* GetRadio() const override { return radio; }
    void SetIntercom(CICSModel* s) override { station = s; }
    CICSModel* GetIntercom() const override { return station; }
    void SetChannel(int c) override { channel = c; }
    int GetChannel() const override { return channel; }
    // Active only once a device is attached and it serves a radio or an intercom station. A path
    // whose device was cleared by StopAll reads inactive even though its station is still set.
    bool IsActive() const override { return device && (radio || station); }
    void SetNoiseFlag(bool) override {}
    void SetChannelGains(const float*, int) override {}
    // Reports success only while a device is attached, so it fails after StopAll or DetachAll.
    bool UpdateNoiseVolume() override { return device != nullptr; }
    void PlaySquelchNoise(bool) override {}
    void PlayBackgroundNoise(bool) override {}
    void MuteNoise(bool) override {}
    bool UpdateSourceGain(const CReceive*) override { return true; }
    void StopSource(const CReceive*, bool) override {}
    void ForgetSource(const CReceive*) override {}
    void WriteAudio(const CReceive*, const std::int16_t*, std::uint32_t, std::uint32_t) override {}
    void StopIdleOutputBuffers() override {}
    // Clears the device and radio but keeps the station and channel. A station-only path set up
    // again after this needs only a new device to read active again.
    void StopAll() override {
        device = nullptr;
        radio = nullptr;
    }
    // Unlike StopAll, this also drops the station. The channel is still kept.
    void DetachAll() override {
        device = nullptr;
        radio = nullptr;
        station = nullptr;
    }
};

// A base radio whose hooks count what reaches them and do nothing else: it
// sends nothing, keys nothing and plays nothing. Signal and Entity State
// PDUs take the base's own road: a Signal PDU is counted where the radio
// asks whether to accept it, and finds no record.
class StandInRadio : public CRadioModel {
public:
    // On the library's links unless given others.
    explicit StandInRadio(std::uint32_t mask = 1, hcy::radio::RadioLinks links = Links())
        : CRadioModel(std::move(links)) {
        // Passes the mask to the base class's network mode, so the radio sits on network 1 unless
        // the test names others.
        SetNetworkMode(mask);
    }

    // Each counter goes up by one per call to the matching override below, and nothing else
    // changes them.
    std::atomic<int> heartbeats{0}, sweeps{0}, pathUpdates{0}, shutdowns{0};
    std::atomic<int> transmitterPdus{0}, signalPdus{0};

    // Returns 1 on every beat, so a tick that checks the result never sees this radio fail.
    int Heartbeat() override {
        ++heartbeats;
        return 1;
    }
    void SweepReceiveTimeouts() override { ++sweeps; }
    void UpdateRecvPaths() override { ++pathUpdates; }
    void OnTransmitterPdu(const TransmitterPdu*, std::uint32_t) override { ++transmitterPdus; }
    void Shutdown() override { ++shutdowns; }
    int SetFrequency(double, double) override { return 1; }
    // Accepts only volumes from 0 to 1 inclusive. For example, 1.0 returns 1, while 1.01 and -0.1
    // return 0.
    int SetMasterVolume(float v) override { return v >= 0.0f && v <= 1.0f ? 1 : 0; }
    int SetCryptoSystem(int) override { return 1; }
    int SetCryptoKey(int) override { return 1; }
    int SetSpreadSpectrum(int) override { return 1; }
    int SetFreqHopKey(int) override { return 1; }
    int SetOnOff(int) override { return 1; }
    // Always 0, so any caller that checks the result sees the SNR call fail.
    int SetSNR(int, int, int, int, float) override { return 0; }
    // Always 0 for every id, in both directions. Nothing is read from or written through the
    // pointer.
    int SetRadioData(int, void*) override { return 0; }
    int GetRadioData(int, void*) override { return 0; }
    int AttachRecvPath(CDevice*, int) override { return 1; }
    int AddMultiRecvPath(CDevice*, const float*, int) override { return 1; }
    int SetPTT(int, std::uint32_t) override { return 1; }
    void TransmitAudio(const std::int16_t*, std::uint32_t, std::uint32_t, std::uint32_t) override {}

protected:
    // Every Signal PDU the radio is offered; it has no records, so none is
    // heard.
    std::shared_ptr<CReceive> AcceptSignal(const SignalPdu&, SignalRoad&) override {
        ++signalPdus;
        return nullptr;
    }
};

class StandInInterphone : public CICSModel {
public:
    // The network defaults to flag 1, and SetNetwork replaces it wholesale rather than OR-ing in
    // the new flags.
    explicit StandInInterphone(std::uint32_t network = 1) : network(network) {}

    std::atomic<int> handle{0};
    std::atomic<std::uint32_t> network;
    std::atomic<int> heartbeats{0}, sweeps{0}, controlPdus{0}, audioPdus{0}, removed{0};

    int GetHandle() const override { return handle; }
    // Stores the unsigned handle as an int. A value above INT_MAX therefore reads back through
    // GetHandle as whatever int that conversion gives.
    int SetHandle(std::uint32_t h) override {
        handle = static_cast<int>(h);
        return 1;
    }
    int SetEntityID(std::uint16_t, std::uint16_t, std::uint16_t) override { return 1; }
    int SetStationID(std::uint16_t) override { return 1; }
    int SetExerciseID(std::uint32_t) override { return 1; }
    std::uint32_t GetNetwork() const override { return network; }
    int SetNetwork(std::uint32_t flags) override {
        network = flags;
        return 1;
    }
    int SetEncoding(int) override { return 1; }
    int SetMasterVolume(float v) override { return v >= 0.0f && v <= 1.0f ? 1 : 0; }
    float GetMasterVolume() const override { return 0.0f; }
    // Answers only ids 301 through 304, writing 0 and returning 1. For example, id 302 writes 0
    // and returns 1, while 300 or 305 return 0 and leave *out untouched. The pointer must be valid
    // for in-range ids.
    int GetData(int id, std::uint32_t* out) override {
        if (id < 301 || id > 304) return 0;
        *out = 0;
        return 1;
    }
    int Dial(std::uint16_t) override { return 1; }
    int SetHook(std::uint32_t) override { return 1; }
    int SetTalk(int, std::uint32_t) override { return 1; }
    void SendAudio(const std::int16_t*, std::uint32_t, std::uint32_t) override {}
    int Heartbeat() override {
        ++heartbeats;
        return 1;
    }
    void Sweep() override { ++sweeps; }
    void OnControlPdu(const IcsTransmitterPdu*, std::uint32_t) override { ++controlPdus; }
    void OnAudioPdu(const IcsSignalPdu*, std::uint32_t) override { ++audioPdus; }
    int AddRecvPath(CDevice*, int) override { return 1; }
    int RemoveRecvPath(CDevice*, int) override { return 1; }
    void DetachDevice(CDevice*) override {}
    void RemoveAll() override { ++removed; }
};

class StandInDevice : public CDevice {
public:
    // Audio unless the test asks for another kind.
    explicit StandInDevice(Kind kind = Kind::Audio) : kind(kind) {}

    Kind kind;
    std::atomic<int> handle{0};
    std::atomic<int> closes{0}, radioPathsRemoved{0}, intercomPathsRemoved{0};
    std::atomic<int> receivedBlocks{0}, receivedBytes{0}, receiveEnds{0};
    // Each call overwrites it, so only the most recent sender's id is kept.
    std::atomic<int> receivedFrom{0};  // the id of the last ReceiveAudio

    Kind GetKind() const override { return kind; }
    int GetHandle() const override { return handle; }
    void SetHandle(int h) override { handle = h; }
    void Close() override { ++closes; }
    int AddRadioXmitPath(CRadioModel*) override { return 1; }
    int RemoveRadioXmitPath(CRadioModel*) override {
        ++radioPathsRemoved;
        return 1;
    }
    int AddRadioXmitPathOnChannel(CRadioModel*, int) override { return 1; }
    int RemoveRadioXmitPathOnChannel(CRadioModel*, int) override { return 1; }
    int AddIntercomXmitPath(CICSModel*) override { return 1; }
    int RemoveIntercomXmitPath(CICSModel*) override {
        ++intercomPathsRemoved;
        return 1;
    }
    int AddIntercomXmitPathOnChannel(CICSModel*, int) override { return 1; }
    int RemoveIntercomXmitPathOnChannel(CICSModel*, int) override { return 1; }
    int SetTransmitPathChannels(CRadioModel*, const int*, int) override { return 1; }
    int SetPTT(int, int) override { return 1; }
    int SetCaptureSize(std::uint32_t) override { return 1; }
    int SetSidetoneVolume(float) override { return 1; }
    int SetVoxEnable(int) override { return 1; }
    int SetVoxLevel(float) override { return 1; }
    int SetChannelVoxEnable(int, int) override { return 1; }
    int SetSplitVoxLevel(float, float) override { return 1; }
    int SetChannelVoxLevel(float, int) override { return 1; }
    int SetChannelVoxOffDelay(int, int) override { return 1; }
    int SetDeviceData(int, void*) override { return 0; }
    int GetDeviceData(int, void*) override { return 0; }
    int PostData(void*, int) override { return 1; }
    int PlayWavFile(const char*, float, int, int) override { return 0; }
    int StopWavFile(int) override { return 1; }
    int StartRecord(const char*, int) override { return 0; }
    int SetRecordMode(int) override { return 0; }
    int GetCurrentPosn() override { return 0; }
    int StopRecord() override { return 0; }
    int SetPlaybackChan(int) override { return 0; }
    int StartPlayback(const char*, int) override { return 0; }
    int SetNewPlayPosn(int) override { return 0; }
    int StopPlayback() override { return 0; }
    // Counts blocks and sums their byte sizes into an int. For example, two 2048-byte blocks leave
    // receivedBlocks at 2 and receivedBytes at 4096. The samples themselves are ignored, and 1 is
    // returned every time.
    int ReceiveAudio(int id, const CReceive*, const std::int16_t*, std::uint32_t bytes,
                     std::uint32_t) override {
        receivedFrom = id;
        ++receivedBlocks;
        receivedBytes += static_cast<int>(bytes);
        return 1;
    }
    // Counts each end-of-receive notice whatever the id or source, and always returns 1.
    int OnReceiveEnd(int, const CReceive*) override {
        ++receiveEnds;
        return 1;
    }
    plat::LPDIRECTSOUND GetDirectSound() const override { return directSound; }
    // Fixed at 16000 Hz whatever the device kind.
    std::uint32_t GetOutputRate() const override { return 16000; }
    // Reads the public keyed flag, which only the test sets. SetPTT never changes it.
    bool IsKeyed() const override { return keyed; }

    plat::LPDIRECTSOUND directSound;
    std::atomic<bool> keyed{false};
};

}  // namespace hcytest

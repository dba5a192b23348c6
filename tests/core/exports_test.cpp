// The exports' results and messages before hcyInit, with unknown handles,
// and with stand-in radios, interphones and devices in the tables.
#include <cmath>
#include <fstream>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "core_radios.h"
#include "support/app_access.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"

using hcytest::CountedRadio;
using hcytest::StandInDevice;
using hcytest::StandInInterphone;

namespace {

// One call of an export; `name` starts with the export's name (a variant
// adds words after a blank).
struct Case {
    // Printed with every failed expectation. The part before the first blank is also collected as
    // the export's name for the coverage check against the version script.
    const char* name;
    // Wraps the export so that each case yields an int; pointer results and exports whose result
    // is not compared are turned into 1 by the lambda.
    std::function<int()> call;
    // The value call must return, often 0 or -1 for a refusal.
    int result;
    // null: the last error stays as it was; "": emptied (a failure without a
    // message of its own leaves no older one)
    const char* message;
};

// Each case first plants the error text "before", so the three outcomes can be told apart. A null
// message expects "HCY ERROR: before" untouched. A non-empty one expects the prefix joined to it,
// e.g. "HCY ERROR: Invalid record device.". An empty one expects an empty last error.
void Expect(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        theApp.SetError("before");
        EXPECT_EQ(c.call(), c.result) << c.name;
        const std::string expected = !c.message   ? std::string("HCY ERROR: before")
                                     : *c.message ? std::string("HCY ERROR: ") + c.message
                                                  : std::string();
        // hcyGetLastError returns the stored text with its "HCY ERROR: " prefix, which is why the
        // expectation is built with that prefix.
        EXPECT_EQ(std::string(hcyGetLastError()), expected) << c.name;
    }
}

// The export names of the version script.
std::set<std::string> ExportNames() {
    // Reads the linker version script from the source tree, word by word, split at whitespace.
    std::ifstream map(HCY_TEST_SOURCE_DIR "/core/halcyra.map");
    std::set<std::string> names;
    std::string word;
    while (map >> word)
        if (word.rfind("hcy", 0) == 0) names.insert(word.substr(0, word.find(';')));
    return names;
}

// The refusal text of every export that needs hcyInit to have run first.
constexpr const char* NI = "Tervale has not been initialized";

}  // namespace

// Every export once before hcyInit (hcyInit itself last): those that need
// the library fail with NI, those that look a handle up fail on it, the
// library-wide settings take their defaults again.
TEST_F(LibraryTest, EveryExportBeforeInit) {
    // Buffers for the exports' out parameters. They are only written, never checked; the device
    // listers get 7 as the length of the 8-byte name.
    float gains[2] = {1.0f, 1.0f};
    int flags[2] = {1, 0};
    int out = 0;
    std::uint32_t word = 0;
    char name[8];
    HCYGUID guid{};
    // Turns a returned string pointer into 1 when it is not null, so the text getters fit the
    // int-returning Case.
    auto text = [](const char* t) { return t != nullptr ? 1 : 0; };
    // Builds "Invalid radio handle sent to X." for each radio setter. Case keeps only a const
    // char*, and std::list elements never move when more are pushed, so each returned pointer
    // stays valid until Expect has run.
    auto radio = [](const char* what) {
        static std::list<std::string> texts;  // the pointers stay valid
        texts.push_back(std::string("Invalid radio handle sent to ") + what + ".");
        return texts.back().c_str();
    };
    // Handle 5 names nothing, because no table has entries yet. hcyInit comes last because it
    // starts the library, and its case expects the last error to be emptied on success.
    const std::vector<Case> cases = {
        {"hcyHLAInit", [] { return hcyHLAInit(1, 1, "fed"); }, 0, NI},
        {"hcyHLAInitEx", [] { return hcyHLAInitEx(1, 1, "fed", 1, nullptr, 1); }, 0, NI},
        {"hcyExit", [] { return hcyExit(); }, 1, nullptr},
        {"hcyGetHCYVersion", [&] { return text(hcyGetHCYVersion(&word)); }, 1, nullptr},
        {"hcyGetHCYCopyright", [&] { return text(hcyGetHCYCopyright()); }, 1, nullptr},
        {"hcyGetLastError", [&] { return text(hcyGetLastError()); }, 1, nullptr},
        {"hcySetHeartbeat", [] { return hcySetHeartbeat(3.0f); }, 1, nullptr},
        {"hcySetRecvTimeout",
         [] {
             // Whatever hcySetRecvTimeout returns is not compared; the lambda reports 1, so this
             // case checks only that the last error is left alone.
             hcySetRecvTimeout(9.0f);
             return 1;
         },
         1, nullptr},
        {"hcySetHLAHeartbeat", [] { return hcySetHLAHeartbeat(0); }, 1, nullptr},
        {"hcySetDefaultNetwork", [] { return hcySetDefaultNetwork(NET_PRIMARY); }, 1, nullptr},
        {"hcyEnablePDUs", [] { return hcyEnablePDUs(0); }, 1, nullptr},
        {"hcySetProtocolVersion", [] { return hcySetProtocolVersion(6); }, 1, nullptr},
        {"hcySetMsgWnd", [] { return hcySetMsgWnd(5, 1); }, 0,
         "SetMsgWnd error. Invalid radio handle.\n"},
        {"hcySetMsgWnd library window", [] { return hcySetMsgWnd(0, 0); }, 1, nullptr},
        {"hcySetNetworkPort", [] { return hcySetNetworkPort(3000); }, 0, NI},
        {"hcySetSecondaryPort", [] { return hcySetSecondaryPort(3001); }, 0, NI},
        {"hcySetMulticastTTL", [] { return hcySetMulticastTTL(3, 1); }, 0, NI},
        {"hcySetSubNet", [] { return hcySetSubNet(1, "127.0.0.1"); }, 0, NI},
        {"hcySetNetwork", [] { return hcySetNetwork(5, 1); }, 0,
         "Invalid handle sent to SetNetwork."},
        {"hcySetExerciseID", [] { return hcySetExerciseID(5, 1); }, 0,
         "Invalid handle sent to SetExerciseID."},
        {"hcySetEntityID", [] { return hcySetEntityID(5, 1, 2, 3, 4); }, 0,
         "Invalid radio handle sent to SetEntityID."},
        {"hcyGetOutputDevices", [&] { return hcyGetOutputDevices(1, name, 7, &guid); }, 0,
         "There are no compatible output devices present."},
        {"hcyGetCaptureDevices", [&] { return hcyGetCaptureDevices(1, name, 7, &guid); }, 0,
         "There are no compatible input devices present."},
        {"hcyGetInputDevices no first call", [&] { return hcyGetInputDevices(0, name, 7, &word); },
         0, "There are no compatible input devices present."},
        {"hcyOpenAudioDevice", [] { return hcyOpenAudioDevice(0, nullptr, nullptr); }, -1, NI},
        {"hcyOpenAudioDeviceEx", [] { return hcyOpenAudioDeviceEx(0, nullptr, nullptr, nullptr); },
         -1, NI},
        {"hcyOpenAudioDeviceSimple", [] { return hcyOpenAudioDeviceSimple(0, nullptr); }, -1, NI},
        {"hcyOpenAudioDeviceDefault", [] { return hcyOpenAudioDeviceDefault(); }, -1, NI},
        {"hcyOpenAudioDeviceSR", [] { return hcyOpenAudioDeviceSR(0, 8000, nullptr, 8000); }, -1,
         NI},
        {"hcyOpenAudioDeviceDS", [] { return hcyOpenAudioDeviceDS(nullptr, nullptr); }, -1, NI},
        {"hcyOpenSplitDevice", [] { return hcyOpenSplitDevice(0, nullptr, nullptr, nullptr); }, -1,
         NI},
        {"hcyOpenSplitDeviceSimple", [] { return hcyOpenSplitDeviceSimple(0, nullptr); }, -1, NI},
        {"hcyOpenSplitDeviceDefault", [] { return hcyOpenSplitDeviceDefault(); }, -1, NI},
        {"hcyOpenSplitDeviceSR", [] { return hcyOpenSplitDeviceSR(0, 8000, nullptr, 8000); }, -1,
         NI},
        {"hcyOpenSplitDeviceDS", [] { return hcyOpenSplitDeviceDS(nullptr, nullptr); }, -1, NI},
        {"hcyOpenMultiDevice", [] { return hcyOpenMultiDevice(0, nullptr, 2, 2); }, -1, NI},
        {"hcyOpenMultiDeviceDefault", [] { return hcyOpenMultiDeviceDefault(2, 2); }, -1, NI},
        {"hcyOpenMultiDeviceDS", [] { return hcyOpenMultiDeviceDS(1, 1); }, -1, ""},
        {"hcyOpenRecordDevice", [] { return hcyOpenRecordDevice(0); }, -1, NI},
        {"hcyOpenRecordDeviceEx", [] { return hcyOpenRecordDeviceEx(0, 4, nullptr); }, -1, NI},
        {"hcyOpenPlaybackDevice", [] { return hcyOpenPlaybackDevice(); }, -1, NI},
        {"hcyOpenDataDevice", [] { return hcyOpenDataDevice(500, nullptr, nullptr); }, -1, NI},
        {"hcyOpenDataDeviceSimple", [] { return hcyOpenDataDeviceSimple(500); }, -1, NI},
        {"hcyCloseAudioDevice", [] { return hcyCloseAudioDevice(5); }, 0, ""},
        {"hcyCloseSplitDevice", [] { return hcyCloseSplitDevice(5); }, 0, ""},
        {"hcyCloseMultiDevice", [] { return hcyCloseMultiDevice(5); }, 0, ""},
        {"hcyCloseDataDevice", [] { return hcyCloseDataDevice(5); }, 0, ""},
        {"hcyCloseRecordDevice", [] { return hcyCloseRecordDevice(5); }, 0, ""},
        {"hcyClosePlaybackDevice", [] { return hcyClosePlaybackDevice(5); }, 0, ""},
        {"hcySetCaptureSize largest", [] { return hcySetCaptureSize(-1, 65536); }, 1, nullptr},
        {"hcySetCaptureSize default", [] { return hcySetCaptureSize(-1, 2048); }, 1, nullptr},
        {"hcySetCaptureSize device", [] { return hcySetCaptureSize(3, 64); }, 0, NI},
        {"hcySetCaptureSize 63", [] { return hcySetCaptureSize(-1, 63); }, 0,
         "Capture buffer size must be between 64 and 65536"},
        {"hcySetCaptureSize 65537", [] { return hcySetCaptureSize(-1, 65537); }, 0,
         "Capture buffer size must be between 64 and 65536"},
        {"hcySetDefaultSampleRate", [] { return hcySetDefaultSampleRate(16000); }, 1, nullptr},
        {"hcySetMultiDeviceChannelMask", [] { return hcySetMultiDeviceChannelMask(0); }, 1,
         nullptr},
        {"hcySetSidetoneVolume", [] { return hcySetSidetoneVolume(5, 0.5f); }, 0, ""},
        {"hcySetVoxEnable", [] { return hcySetVoxEnable(5, 1); }, 0,
         "SetVoxEnable error. Invalid device handle.\n"},
        {"hcySetVoxLevel", [] { return hcySetVoxLevel(5, 0.1f); }, 0,
         "SetVoxLevel error. Invalid device handle.\n"},
        {"hcySetSplitVoxEnable", [] { return hcySetSplitVoxEnable(5, 1, 1); }, 0,
         "SetSplitVoxEnable error. Invalid device handle.\n"},
        {"hcySetSplitVoxLevel", [] { return hcySetSplitVoxLevel(5, 0.1f, 0.1f); }, 0,
         "SetSplitVoxLevel error. Invalid device handle.\n"},
        {"hcySetSplitVoxOffDelay", [] { return hcySetSplitVoxOffDelay(5, 1, 1); }, 0,
         "SetSplitVoxOffDelay error. Invalid device handle.\n"},
        {"hcySetMultiVoxEnable", [] { return hcySetMultiVoxEnable(5, 1, 1); }, 0,
         "SetMultiVoxEnable error. Invalid device handle.\n"},
        {"hcySetMutliVoxLevel", [] { return hcySetMutliVoxLevel(5, 1, 0.1f); }, 0,
         "SetMultiVoxLevel error. Invalid device handle.\n"},
        {"hcySetMultiVoxOffDelay", [] { return hcySetMultiVoxOffDelay(5, 1, 1); }, 0,
         "SetMultiVoxOffDelay error. Invalid device handle.\n"},
        {"hcySetDeviceData", [] { return hcySetDeviceData(5, 401, 0); }, 0, ""},
        {"hcyGetDeviceData",
         [&] { return hcyGetDeviceData(5, 450, reinterpret_cast<intptr_t>(&out)); }, 0,
         "Invalid radio handle in call to GetDeviceData."},
        {"hcyPostDataDevice", [] { return hcyPostDataDevice(5, 0, 0); }, 0, ""},
        {"hcyPlayWavFile", [] { return hcyPlayWavFile(1, "a.wav", 1.0f, 0, 0); }, 0, NI},
        {"hcyStopWavFile", [] { return hcyStopWavFile(1, 0); }, 0, NI},
        {"hcyStartRecord", [] { return hcyStartRecord(5, 0, 0); }, 0,
         "Invalid record/playback device."},
        {"hcySetRecordMode", [] { return hcySetRecordMode(5, 0); }, 0, "Invalid record device."},
        {"hcyGetCurrentRecPosn", [] { return hcyGetCurrentRecPosn(5); }, 0,
         "hcyGetCurrentRecPosn error; invalid record device."},
        {"hcyStopRecord", [] { return hcyStopRecord(5); }, 0, "Invalid record device."},
        {"hcySetPlaybackChan", [] { return hcySetPlaybackChan(5, 8); }, 0,
         "Invalid record device."},
        {"hcyStartPlayback", [] { return hcyStartPlayback(5, 0, 0); }, 0,
         "Invalid record/playback device."},
        {"hcySetNewPlayPosn", [] { return hcySetNewPlayPosn(5, 0); }, 0,
         "SetNewPlayPos - Invalid playback device."},
        {"hcyGetCurrentPlayPosn", [] { return hcyGetCurrentPlayPosn(5); }, 0, nullptr},
        {"hcyStopPlayback", [] { return hcyStopPlayback(5); }, 0,
         "Invalid record/playback device."},
        {"hcyCreateComRadio", [] { return hcyCreateComRadio(0, 0, 0, 0, 0); }, -1, NI},
        {"hcyDestroyComRadio", [] { return hcyDestroyComRadio(5); }, 0, ""},
        {"hcyCreateInterphone", [] { return hcyCreateInterphone(1, 0, 0, 0, 0); }, -1, NI},
        {"hcyDestroyInterphone", [] { return hcyDestroyInterphone(5); }, 0, ""},
        {"hcyInterphoneDial", [] { return hcyInterphoneDial(5, 2); }, 0, ""},
        {"hcyInterphoneSetHook", [] { return hcyInterphoneSetHook(5, 1); }, 0, ""},
        {"hcyInterphoneSetStationID", [] { return hcyInterphoneSetStationID(5, 1); }, 0, ""},
        {"hcySetRadioFrequency", [] { return hcySetRadioFrequency(5, 3e7, 3e7); }, 0, ""},
        {"hcySetRadioNet", [] { return hcySetRadioNet(5, 1); }, 0, ""},
        {"hcySetMasterVolume", [] { return hcySetMasterVolume(5, 0.5f); }, 0, ""},
        {"hcySetSquelchLevel", [] { return hcySetSquelchLevel(5, 1.0f); }, 0,
         "SetSquelchLevel error. Invalid radio handle.\n"},
        {"hcySetEncoding", [] { return hcySetEncoding(5, 1); }, 0,
         "SetEncoding error. Invalid radio handle.\n"},
        {"hcySetAntWorldPosn", [] { return hcySetAntWorldPosn(5, 1, 2, 3); }, 0,
         radio("SetAntWorldPosn")},
        {"hcySetAntXYZPosn", [] { return hcySetAntXYZPosn(5, 1, 2, 3); }, 0,
         radio("SetAntXYZPosn")},
        {"hcySetAntRelPosn", [] { return hcySetAntRelPosn(5, 1, 2, 3); }, 0,
         radio("SetAntRelPosn")},
        {"hcySetRadioNoiseLevel", [] { return hcySetRadioNoiseLevel(5, 1e-11); }, 0,
         radio("SetRadioNoiseLevel")},
        {"hcySetRadioXmitPower", [] { return hcySetRadioXmitPower(5, 1.0); }, 0,
         radio("SetRadioXmitPower")},
        {"hcySetRadioRecvGain", [] { return hcySetRadioRecvGain(5, 1.0); }, 0,
         radio("SetRadioRecvGain")},
        {"hcySetRadioCryptoSystem", [] { return hcySetRadioCryptoSystem(5, 1); }, 0,
         radio("SetRadioCryptoSystem")},
        {"hcySetRadioCryptoKey", [] { return hcySetRadioCryptoKey(5, 1); }, 0,
         radio("SetRadioCryptoKey")},
        {"hcySetRadioSpreadSpectrum", [] { return hcySetRadioSpreadSpectrum(5, 1); }, 0,
         radio("SetRadioSpreadSpectrum")},
        {"hcySetRadioFreqHopKey", [] { return hcySetRadioFreqHopKey(5, 1); }, 0,
         radio("SetRadioFreqHopKey")},
        {"hcySetRadioModulation", [] { return hcySetRadioModulation(5, 3, 1); }, 0,
         radio("SetRadioModulation")},
        {"hcySetRadioBandwidth", [] { return hcySetRadioBandwidth(5, 100.0f); }, 0,
         radio("SetRadioBandwidth")},
        {"hcySetRadioSystem", [] { return hcySetRadioSystem(5, 1); }, 0, radio("SetRadioSystem")},
        {"hcySetRadioOnOff", [] { return hcySetRadioOnOff(5, 1); }, 0, radio("SetRadioOnOff")},
        {"hcySetRadioTransmitDelay", [] { return hcySetRadioTransmitDelay(5, 10); }, 0,
         radio("SetRadioTransmitDelay")},
        {"hcySetRadioSignalAtten", [] { return hcySetRadioSignalAtten(5, 1, 2, 3, 0.5f); }, 0,
         radio("SetRadioSignalAtten")},
        {"hcySetSNR", [] { return hcySetSNR(5, 1, 2, 3, 4, 0.5f); }, 0, radio("SetSNR")},
        {"hcySetEntityAttach", [] { return hcySetEntityAttach(5, 1); }, 0,
         radio("SetEntityAttach")},
        {"hcySetDoPropLossModel", [] { return hcySetDoPropLossModel(5, 1); }, 0,
         radio("SetDoPropLossModel")},
        {"hcySetDoRoundEarthModel", [] { return hcySetDoRoundEarthModel(5, 1); }, 0,
         radio("SetDoRoundEarthModel")},
        {"hcySetDoTerrainModel", [] { return hcySetDoTerrainModel(5, 1); }, 0,
         radio("SetDoTerrainModel")},
        {"hcySetDoTunerModel", [] { return hcySetDoTunerModel(5, 1); }, 0,
         radio("SetDoTunerModel")},
        {"hcySetDoSquelchModel", [] { return hcySetDoSquelchModel(5, 1); }, 0,
         radio("SetDoSquelchModel")},
        {"hcySetRadioSharingMode", [] { return hcySetRadioSharingMode(5, 1); }, 0,
         "Invalid radio handle in call to SetRadioSharingMode."},
        {"hcySetRadioData", [] { return hcySetRadioData(5, 205, 0); }, 0,
         "Invalid radio handle in call to SetRadioData."},
        {"hcyGetRadioData", [&] { return hcyGetRadioData(5, 101, &out); }, 0,
         "Invalid radio handle in call to GetRadioData."},
        {"hcyShowRadioData", [] { return hcyShowRadioData(1); }, 0, NI},
        {"hcySetComRadioRecv", [] { return hcySetComRadioRecv(1, 2, 0, 1); }, 0, NI},
        {"hcySetComMultiRecv", [&] { return hcySetComMultiRecv(1, 2, 1, gains, 2); }, 0, NI},
        {"hcySetComRadioXmit", [] { return hcySetComRadioXmit(1, 2, 1); }, 0, NI},
        {"hcySetComStereoXmit", [] { return hcySetComStereoXmit(1, 2, 8, 1); }, 0, NI},
        {"hcySetComMultiXmit", [&] { return hcySetComMultiXmit(1, 2, flags, 2); }, 0, NI},
        {"hcySetRadioPTT", [] { return hcySetRadioPTT(5, 1, 0); }, 0,
         "Invalid audio device handle sent to SetRadioPTT."},
        {"hcyInit", [] { return hcyInit(0, "127.0.0.1"); }, 1, ""},
    };
    // Runs every case in listed order. Order matters: the capture-size cases end on 2048, and
    // hcyInit has to be the final call.
    Expect(cases);

    // Folds variant names such as "hcySetCaptureSize largest" onto the bare export name, so an
    // export tried several ways counts once.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        const std::string n = c.name;
        covered.insert(n.substr(0, n.find(' ')));
    }
    // 120 distinct names, and equality with the version script: an export added to the script
    // without a case here makes this test fail, and so does a case for a name the script lacks.
    EXPECT_EQ(covered.size(), 120u);
    EXPECT_EQ(covered, ExportNames());

    // The settings kept their defaults.
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, 12);
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 36);
    EXPECT_EQ(hcy::Library().m_nCaptureSize, 2048u);
    std::int32_t value = 0;
    // Answered without a radio behind handle 9. -1 stands for no largest received value yet, since
    // nothing has been heard.
    EXPECT_EQ(hcyGetRadioData(9, RD_MAX_RECV_VALUE, &value), 1);
    EXPECT_EQ(value, -1);
}

TEST_F(LibraryTest, LibrarySwitches) {
    // Any non-zero argument is stored as 1, so 3 reads back as 1.
    EXPECT_EQ(hcyEnablePDUs(3), 1);
    EXPECT_EQ(hcy::Library().m_nEnablePDUs, 1u);
    EXPECT_EQ(hcySetProtocolVersion(5), 1);
    EXPECT_EQ(hcy::Library().m_nProtocolVersion, 5u);
    // Each switch is put back to the value the other tests in this file rely on: protocol 6,
    // primary network, 16000 samples per second.
    hcySetProtocolVersion(6);
    EXPECT_EQ(hcySetDefaultNetwork(NET_SECONDARY), 1);
    EXPECT_EQ(hcy::Library().m_nDefaultNetwork, NET_SECONDARY);
    hcySetDefaultNetwork(NET_PRIMARY);
    EXPECT_EQ(hcySetHLAHeartbeat(1), 1);
    EXPECT_TRUE(hcy::Library().m_bHlaHeartbeat);
    EXPECT_EQ(hcySetDefaultSampleRate(8000), 1);
    EXPECT_EQ(hcy::Library().m_nDefaultSampleRate, 8000u);
    hcySetDefaultSampleRate(16000);
}

class WiredLibraryTest : public RunningLibraryTest {
protected:
    void SetUp() override {
        RunningLibraryTest::SetUp();
        radio = std::make_shared<CountedRadio>();
        // AddRadio returns the table handle, which is also stored as the radio's user id so that
        // code reading GetUserId finds the same handle the exports take.
        radioHandle = theApp.AddRadio(radio, nullptr);
        radio->SetUserId(static_cast<std::uint32_t>(radioHandle));
        interphone = std::make_shared<StandInInterphone>();
        interphoneHandle = theApp.AddInterphone(interphone);
        // The device gets its handle from TakeHandle before AddDevice, as every device added in
        // these tests does.
        split = std::make_shared<StandInDevice>(CDevice::Kind::Split);
        split->SetHandle(theApp.TakeHandle());
        theApp.AddDevice(split);
    }
    hcytest::RecordingPaths paths;
    std::shared_ptr<CountedRadio> radio;
    std::shared_ptr<StandInInterphone> interphone;
    std::shared_ptr<StandInDevice> split;
    int radioHandle = 0, interphoneHandle = 0;
};

TEST_F(WiredLibraryTest, WiringChecksComeInOrder) {
    // A handle no table holds, used to show which lookup comes first.
    const int nobody = 999;
    // When both handles are bad the radio message wins, so the radio is looked up before the
    // device. The multi-channel receive reports with SetComRadioRecv's texts. A split device is
    // refused for multi-channel transmit, while receive accepts either a radio or an interphone
    // handle.
    Expect({
        {"no radio and no device", [&] { return hcySetComRadioRecv(nobody, nobody, 0, 1); }, 0,
         "A radio must be created before calling SetComRadioRecv."},
        {"no device", [&] { return hcySetComRadioRecv(radioHandle, nobody, 0, 1); }, 0,
         "An audio device must be opened before calling SetComRadioRecv."},
        {"multi recv shares the messages",
         [&] { return hcySetComMultiRecv(nobody, 1, 1, nullptr, 0); }, 0,
         "A radio must be created before calling SetComRadioRecv."},
        {"xmit", [&] { return hcySetComRadioXmit(nobody, split->GetHandle(), 1); }, 0,
         "A radio must be created before calling SetComRadioXmit."},
        {"multi xmit on a split device",
         [&] { return hcySetComMultiXmit(radioHandle, split->GetHandle(), nullptr, 1); }, 0,
         "A multi-channel audio device must be created."},
        {"recv", [&] { return hcySetComRadioRecv(radioHandle, split->GetHandle(), 8, 1); }, 1,
         nullptr},
        {"interphone recv",
         [&] { return hcySetComRadioRecv(interphoneHandle, split->GetHandle(), 9, 1); }, 1,
         nullptr},
        {"xmit twice", [&] { return hcySetComRadioXmit(radioHandle, split->GetHandle(), 1); }, 1,
         nullptr},
        {"null gains",
         [&] { return hcySetComMultiRecv(radioHandle, split->GetHandle(), 1, nullptr, 2); }, 0,
         "Invalid channel gains sent to SetComMultiRecv."},
    });
}

// The PDUs carry 16 bits: station 65537 would be station 1 on the wire.
TEST_F(WiredLibraryTest, StationNumbersBeyondSixteenBitsAreRefused) {
    // Station numbers from 1 to 65535 are accepted; 0, negative values and anything beyond 16 bits
    // are refused with this text.
    constexpr const char* kRange = "Station number must be between 1 and 65535.";
    // Size of the third table reported by the test access class, taken before the refused
    // creations.
    const std::size_t stations = CHalcyraAppTestAccess::TableSizes()[2];
    Expect({
        {"hcyCreateInterphone 65537", [] { return hcyCreateInterphone(65537, 1, 1, 1, 0); }, -1,
         kRange},
        {"hcyCreateInterphone 0", [] { return hcyCreateInterphone(0, 1, 1, 1, 0); }, -1, kRange},
        {"hcyInterphoneDial 65538", [&] { return hcyInterphoneDial(interphoneHandle, 65538); }, 0,
         kRange},
        {"hcyInterphoneDial -1", [&] { return hcyInterphoneDial(interphoneHandle, -1); }, 0,
         kRange},
        {"hcyInterphoneSetStationID 70000",
         [&] { return hcyInterphoneSetStationID(interphoneHandle, 70000); }, 0, kRange},
        {"hcyInterphoneDial 65535", [&] { return hcyInterphoneDial(interphoneHandle, 65535); }, 1,
         nullptr},
    });
    // The refused creations left that table unchanged.
    EXPECT_EQ(CHalcyraAppTestAccess::TableSizes()[2], stations);
    // 65535, the largest number that fits, creates an interphone with a positive handle; it is
    // destroyed again so it does not linger.
    const int made = hcyCreateInterphone(65535, 1, 1, 1, 0);
    EXPECT_GT(made, 0);
    hcyDestroyInterphone(made);
}

TEST_F(WiredLibraryTest, RadioDataAndVolumeThroughEitherTable) {
    // The radio-data items reach interphones through the same exports. Item 301 reads back as 0
    // from an interphone, item 101 is refused there, and a null output pointer is refused even for
    // a real radio.
    EXPECT_EQ(hcySetRadioData(interphoneHandle, 205, 0), 1);  // accepted and ignored
    std::uint32_t word = 7;
    EXPECT_EQ(hcyGetRadioData(interphoneHandle, 301, &word), 1);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(hcyGetRadioData(interphoneHandle, 101, &word), 0);
    EXPECT_EQ(hcyGetRadioData(radioHandle, 101, nullptr), 0);

    // A refused volume is reported, not passed off as success.
    EXPECT_EQ(hcySetMasterVolume(radioHandle, 1.5f), 0);
    EXPECT_EQ(hcySetMasterVolume(radioHandle, 0.5f), 1);
    EXPECT_EQ(hcySetMasterVolume(interphoneHandle, -0.1f), 0);
    // A device handle names no radio.
    EXPECT_EQ(hcySetRadioXmitPower(split->GetHandle(), 1.0), 0);
}

TEST_F(WiredLibraryTest, NonFiniteNumbersAreRefused) {
    // Each numeric setter checks that its values are finite before using them: NaN or infinity in
    // any one argument, even the second of a pair, makes the call return 0.
    EXPECT_EQ(hcySetRadioXmitPower(radioHandle, std::nan("")), 0);
    EXPECT_EQ(std::string(hcyGetLastError()),
              "HCY ERROR: Non-finite value sent to SetRadioXmitPower.");
    EXPECT_EQ(hcySetRadioFrequency(radioHandle, INFINITY, 3e7), 0);
    EXPECT_EQ(hcySetAntRelPosn(radioHandle, 0.0f, NAN, 0.0f), 0);
    EXPECT_EQ(hcySetSplitVoxLevel(split->GetHandle(), 0.1f, INFINITY), 0);
}

// Posting needs a data device, a non-null buffer and a non-negative length. 8 is the size in bytes
// of the four 16-bit samples in the buffer.
TEST_F(WiredLibraryTest, PostDataOnlyToDataDevicesWithData) {
    std::int16_t samples[4] = {};
    // A split device is not a data device, so the same post is refused.
    EXPECT_EQ(hcyPostDataDevice(split->GetHandle(), reinterpret_cast<intptr_t>(samples), 8), 0);
    auto data = std::make_shared<StandInDevice>(CDevice::Kind::Data);
    data->SetHandle(theApp.TakeHandle());
    theApp.AddDevice(data);
    EXPECT_EQ(hcyPostDataDevice(data->GetHandle(), reinterpret_cast<intptr_t>(samples), 8), 1);
    // Even the data device refuses a null buffer and a negative length.
    EXPECT_EQ(hcyPostDataDevice(data->GetHandle(), 0, 8), 0);
    EXPECT_EQ(hcyPostDataDevice(data->GetHandle(), reinterpret_cast<intptr_t>(samples), -8), 0);
}

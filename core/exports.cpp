// The 120 exported functions. Each validates what the host passed, calls one
// member of the application object or one operation of the object a handle
// names, and maps failure to its result: no exception leaves the library,
// null host pointers and negative sizes are refused without writing.
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "audio/audio_device.h"
#include "audio/audio_device_ds8.h"
#include "audio/device.h"
#include "audio/multi_device.h"
#include "audio/split_device.h"
#include "base/messages.h"
#include "core/app.h"
#include "halcyra/halcyra.h"
#include "hcyplat/dsound.h"
#include "hcyplat/virtual_sound.h"
#include "interphone/ics_model.h"
#include "media/data_device.h"
#include "media/mmi_rec_device.h"
#include "media/net_play_device.h"
#include "media/speech_device.h"
#include "net/net_mgr.h"
#include "radio/radio_model.h"

// AsGuid and the device-list exports reinterpret a host HCYGUID pointer as a plat::GUID pointer,
// and they rely on this size check to do so.
static_assert(sizeof(HCYGUID) == sizeof(plat::GUID));

namespace {

// RequireInitialized, RunningNetMgr and OpenNewDevice all store this one message when they refuse,
// so the host sees the same text whichever of them stopped the call.
constexpr const char* kNotInitialized = "Tervale has not been initialized";
// OpenNewDevice rewrites a last error only when it begins with this text. It hands SetErrorf the
// part that follows the prefix.
constexpr std::string_view kErrorPrefix = "HCY ERROR: ";

// The error boundary of every export: whatever the body throws becomes the
// last error and the export's failure value. (Thread bodies have theirs in
// plat::ThreadBoundary.) For exports whose failure value is also a value
// they return (a position of 0, nothing at all).
template <class R, class F>
R ExportValue(R failure, F&& body) noexcept {
    // The body's return value must convert to R. Each branch below stores one message and then
    // falls through to the failure return.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so it has to be caught first. The next
        // handler would otherwise take it and store its what() text in place of this fixed
        // message.
        theApp.SetError("Out of memory.");
    } catch (const std::exception& e) {
        theApp.SetError(e.what());
    } catch (...) {
        // This catches anything thrown that is not a std::exception, so no throw of any type
        // leaves the exported function.
        theApp.SetError("Unexpected internal error.");
    }
    // Only a caught exception reaches this line. A body that returns normally, even with the
    // failure value, has already returned above.
    return failure;
}

// The same for exports whose failure value means failure: one that fails
// without a message of its own leaves no older, unrelated one behind.
template <class R, class F>
R ExportBoundary(R failure, F&& body) noexcept {
    // ErrorChanges is read before the body runs. A different value afterwards shows that some
    // message was stored while this call ran.
    const std::uint64_t errors = hcy::Library().ErrorChanges();
    const R result = ExportValue(failure, std::forward<F>(body));
    // Suppose WithInterphone gets an unknown handle and returns 0 without storing a message. The
    // count is unchanged and the result equals the failure value, so ClearError runs, and the host
    // does not read a message left by an earlier call. A successful result leaves the last error
    // alone, so a success that stored a message (as VoxSwitchOfAnotherKind does) keeps it.
    if (result == failure && hcy::Library().ErrorChanges() == errors) theApp.ClearError();
    return result;
}

// A void body is wrapped in ExportValue with a dummy int result, so exceptions are caught.
// ExportBoundary is not used here, which means an older error is never cleared.
template <class F>
void ExportBoundaryVoid(F&& body) noexcept {
    ExportValue(0, [&] {
        body();
        return 0;
    });
}

// When the application is initialized this returns true and leaves the last error untouched.
// Otherwise it stores kNotInitialized, and callers return their own failure value.
bool RequireInitialized() {
    if (theApp.IsInitialized()) return true;
    theApp.SetError(kNotInitialized);
    return false;
}

// Non-finite numbers from the host never reach a model.
bool Finite(const char* name, std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            theApp.SetErrorf("Non-finite value sent to %s.", name);
            return false;
        }
    }
    return true;
}

using Tables = std::shared_lock<hcy::WriterPreferringLock>;

// A radio setter: the radio with the handle, or the message and 0.
template <class F>
int WithRadio(int handle, const char* message, F&& call) {
    return ExportBoundary(0, [&] {
        auto radio = theApp.FindRadio(handle);
        if (!radio) {
            if (message) theApp.SetError(message);
            return 0;
        }
        // The radio is held by the local shared pointer for the whole call, so it outlives the
        // call even if it is removed from the table meanwhile.
        return call(*radio);
    });
}

template <class F>
int WithDevice(int handle, const char* message, F&& call) {
    return ExportBoundary(0, [&] {
        auto device = theApp.FindDevice(handle);
        if (!device) {
            if (message) theApp.SetError(message);
            return 0;
        }
        return call(*device);
    });
}

// Both conditions are required: a net manager must exist and the application must be initialized.
// Either one missing yields null and the not-initialized message, and the port, TTL and subnet
// exports return 0 without posting.
std::shared_ptr<CNetMgr> RunningNetMgr() {
    auto netMgr = theApp.NetMgr();
    if (!netMgr || !theApp.IsInitialized()) {
        theApp.SetError(kNotInitialized);
        return nullptr;
    }
    return netMgr;
}

// A sound card opens as every device does: the handle first, then
// construct, SetHandle, output, input. A failing step has stored its message;
// the device is then dropped (its destructor shuts what it opened).
template <class Make, class F>
int OpenNewDevice(Make&& make, F&& open) {
    // The steps run in a fixed order: the initialization check, the table ticket, construction,
    // SetHandle and then the open steps, so the device carries its handle before any open step
    // runs. The result is -1 on failure, or whatever AddDevice returns.
    return ExportBoundary(-1, [&] {
        if (!RequireInitialized()) return -1;
        const CHalcyraApp::HandleTicket ticket = theApp.TakeTableHandle();
        // A ticket with session 0 is refused with the same message as an uninitialized library,
        // before any device is constructed.
        if (ticket.session == 0) {
            theApp.SetError(kNotInitialized);
            return -1;
        }
        auto device = make();
        device->SetHandle(ticket.handle);
        // Clearing the sound system's stored reason first means a reason left over from an
        // earlier, unrelated open cannot be appended to this one's message.
        plat::vsnd::SetOpenFailure({});
        // When an open step fails, the shared pointer is the only owner here. It is released on
        // return and the device is never added to the table.
        if (!open(*device)) {
            // The sound system's own reason follows the message, when it gave one.
            const std::string reason = plat::vsnd::LastOpenFailure();
            const std::string text = theApp.LastError();
            // For example, a last error of "HCY ERROR: Error creating DirectSound object." with
            // the reason "no device" becomes SetErrorf("%s %s.", "Error creating DirectSound
            // object.", "no device"). A last error without the prefix, or an empty reason, is left
            // as it is.
            if (!reason.empty() && text.starts_with(kErrorPrefix))
                theApp.SetErrorf("%s %s.", text.c_str() + kErrorPrefix.size(), reason.c_str());
            return -1;
        }
        // The ticket's session goes to AddDevice with the device. The value AddDevice returns is
        // what the host gets as the handle.
        return theApp.AddDevice(std::move(device), ticket.session);
    });
}

template <class Device, class F>
int OpenSoundCard(F&& open) {
    // make builds a default-constructed Device. Because the device pointer has the concrete type,
    // the open lambda receives Device& and can call members that exist only on that kind.
    return OpenNewDevice([] { return std::make_shared<Device>(); }, std::forward<F>(open));
}

// This is only a cast, so a null output GUID stays null and reaches the device's open call as
// null.
const plat::GUID* AsGuid(const HCYGUID* guid) { return reinterpret_cast<const plat::GUID*>(guid); }

// A host's DirectSound object and primary buffer arrive as the platform's
// opaque handles (hcyplatCreateDirectSound, hcyplatCreatePrimaryBuffer);
// the host stays their owner. Anything else is refused with a message,
// never read.
bool HostDirectSound(void* handle, const char* name, plat::LPDIRECTSOUND* out) {
    *out = plat::DirectSoundOfHostHandle(handle);
    // A handle that the platform does not recognise leaves *out empty and is refused with a
    // message naming the export.
    if (*out) return true;
    theApp.SetErrorf("Invalid DirectSound object sent to %s.", name);
    return false;
}

// The same for a primary buffer; none given is none used.
bool HostPrimaryBuffer(void* handle, const char* name, plat::LPDIRECTSOUNDBUFFER* out) {
    // The reset comes first, so a null handle hands back an empty buffer rather than whatever the
    // caller's variable held.
    out->reset();
    if (!handle) return true;
    *out = plat::SoundBufferOfHostHandle(handle);
    if (*out) return true;
    theApp.SetErrorf("Invalid primary buffer sent to %s.", name);
    return false;
}

}  // namespace

// Every export gets C linkage plus HCY_API, so host code can find it by its plain name.
#define HCY_EXPORT extern "C" HCY_API

// ---------------------------------------------------------------------------
// Library

HCY_EXPORT int hcyInit(HCYHWND window, const char* destinationAddress) {
    // Init's own result is returned. A throw during Init gives 0 and stores the exception's text.
    return ExportBoundary(0, [&] { return theApp.Init(window, destinationAddress); });
}

HCY_EXPORT int hcyHLAInit(int tickMode, int fomType, const char* federation) {
    // This calls the same HLAInit as hcyHLAInitEx, passing 1, nullptr and 10 where the Ex form
    // passes createFederation, fedFilePath and maxJoinTries.
    return ExportBoundary(0, [&] {
        return theApp.HLAInit(tickMode, static_cast<std::uint32_t>(fomType), federation, 1, nullptr,
                              10);
    });
}

HCY_EXPORT int hcyHLAInitEx(int tickMode, int fomType, const char* federation, int createFederation,
                            const char* fedFilePath, int maxJoinTries) {
    // The int arguments are converted to std::uint32_t without a range check before they reach
    // HLAInit.
    return ExportBoundary(0, [&] {
        return theApp.HLAInit(tickMode, static_cast<std::uint32_t>(fomType), federation,
                              static_cast<std::uint32_t>(createFederation), fedFilePath,
                              static_cast<std::uint32_t>(maxJoinTries));
    });
}

HCY_EXPORT int hcyExit(void) {
    // Whatever Exit returns is ignored and the host always gets 1. A throw inside Exit still
    // stores its message through the boundary.
    ExportBoundary(0, [] { return theApp.Exit(); });
    return 1;
}

HCY_EXPORT const char* hcyGetHCYVersion(uint32_t* version) {
    static const char empty[] = "";
    // On failure the host gets a static empty string, which is never null and stays valid after
    // the call. The version pointer goes to GetLibraryVersion unchecked.
    return ExportBoundary<const char*>(empty, [&] { return theApp.GetLibraryVersion(version); });
}

HCY_EXPORT const char* hcyGetHCYCopyright(void) {
    static const char empty[] = "";
    return ExportBoundary<const char*>(empty, [] { return theApp.GetLibraryCopyright(); });
}

HCY_EXPORT const char* hcyGetLastError(void) {
    static const char empty[] = "";
    // If reading the error text throws, the host gets the empty string. The message produced by
    // that throw becomes the new last error.
    return ExportBoundary<const char*>(empty, [] { return theApp.GetLastErrorText(); });
}

HCY_EXPORT int hcySetHeartbeat(float seconds) {
    return ExportBoundary(0, [&] { return theApp.SetHeartbeat(seconds); });
}

HCY_EXPORT void hcySetRecvTimeout(float seconds) {
    // SetRecvTimeout has no result to report, so only a throw is caught, and an older error is not
    // cleared.
    ExportBoundaryVoid([&] { theApp.SetRecvTimeout(seconds); });
}

HCY_EXPORT int hcySetHLAHeartbeat(int flag) {
    // These five setters write library settings directly, with no initialization check and no
    // error boundary, and always return 1.
    hcy::Library().m_bHlaHeartbeat = flag != 0;
    return 1;
}

HCY_EXPORT int hcySetDefaultNetwork(uint32_t networkFlags) {
    hcy::Library().m_nDefaultNetwork = networkFlags;
    return 1;
}

HCY_EXPORT int hcyEnablePDUs(int flags) {
    // Only bit 0 of flags is kept: 3 stores 1, 2 stores 0.
    hcy::Library().m_nEnablePDUs = static_cast<std::uint32_t>(flags) & 1u;
    return 1;
}

HCY_EXPORT int hcySetProtocolVersion(uint32_t version) {
    hcy::Library().m_nProtocolVersion = version;
    return 1;
}

HCY_EXPORT int hcySetMsgWnd(int handle, HCYHWND window) {
    // Resolving the handle and any error message are left to SetMsgWnd.
    return ExportBoundary(0, [&] { return theApp.SetMsgWnd(handle, window); });
}

// ---------------------------------------------------------------------------
// Network and identifiers

namespace {

// A UDP port past 65535 would close the socket and open nothing, and 0
// would bind the primary to a random port and send nowhere: both are
// refused here, and the socket stays as it is. The secondary takes 0 as
// "closed".
int SetPort(plat::UINT message, std::uint32_t port, const char* name, bool zeroCloses) {
    // The port is posted to the net manager as the message's wparam and acted on there later. A
    // return of 1 therefore means only that the request was posted.
    return ExportBoundary(0, [&] {
        auto netMgr = RunningNetMgr();
        if (!netMgr) return 0;
        // For example, 70000 is refused on either port; 0 is refused on the primary but posted for
        // the secondary.
        if (port > 0xFFFF || (port == 0 && !zeroCloses)) {
            theApp.SetErrorf("Invalid port %u sent to %s.", port, name);
            return 0;
        }
        netMgr->Post(message, port, 0);
        return 1;
    });
}

}  // namespace

HCY_EXPORT int hcySetNetworkPort(uint32_t port) {
    // The primary passes zeroCloses as false, so 0 is refused for it.
    return SetPort(hcy::WM_NETMGR_SET_PRIMARY_PORT, port, "SetNetworkPort", false);
}

HCY_EXPORT int hcySetSecondaryPort(uint32_t port) {
    // The secondary passes zeroCloses as true, so 0 is posted to it.
    return SetPort(hcy::WM_NETMGR_SET_SECONDARY_PORT, port, "SetSecondaryPort", true);
}

HCY_EXPORT int hcySetMulticastTTL(int networkMask, int timeToLive) {
    return ExportBoundary(0, [&] {
        auto netMgr = RunningNetMgr();
        if (!netMgr) return 0;
        // Bits 1 and 2 of networkMask each select one network, and one message is posted per set
        // bit. A mask of 3 posts twice; a mask of 0 posts nothing and still returns 1. timeToLive
        // is posted without a range check.
        for (plat::WPARAM network : {1u, 2u})
            if (networkMask & static_cast<int>(network))
                netMgr->Post(hcy::WM_NETMGR_SET_MULTICAST_TTL, network, timeToLive);
        return 1;
    });
}

HCY_EXPORT int hcySetSubNet(int networkMask, const char* address) {
    return ExportBoundary(0, [&] {
        auto netMgr = RunningNetMgr();
        if (!netMgr) return 0;
        // The text travels as an owned copy; an empty text clears the
        // network's own destination.
        for (plat::WPARAM network : {1u, 2u})
            if (networkMask & static_cast<int>(network))
                netMgr->Post(hcy::WM_NETMGR_SET_BROADCAST_ADDRESS, network, 0,
                             plat::MakePayload<std::string>(address ? address : ""));
        // The result is 1 once the posts are made, whatever the net manager later does with the
        // address.
        return 1;
    });
}

HCY_EXPORT int hcySetNetwork(int handle, uint32_t networkFlags) {
    return ExportBoundary(0, [&] {
        // A handle is tried as a radio first and then as an interphone. The export returns the
        // model's own result.
        if (auto radio = theApp.FindRadio(handle)) return radio->SetNetworkMode(networkFlags);
        if (auto interphone = theApp.FindIntercom(handle))
            return interphone->SetNetwork(networkFlags);
        theApp.SetError("Invalid handle sent to SetNetwork.");
        return 0;
    });
}

HCY_EXPORT int hcySetExerciseID(int handle, uint32_t exerciseId) {
    return ExportBoundary(0, [&] {
        // Unlike hcySetNetwork, both branches return 1 regardless of what the model does with the
        // id.
        if (auto radio = theApp.FindRadio(handle)) {
            radio->SetExerciseId(exerciseId);
            return 1;
        }
        if (auto interphone = theApp.FindIntercom(handle)) {
            interphone->SetExerciseID(exerciseId);
            return 1;
        }
        theApp.SetError("Invalid handle sent to SetExerciseID.");
        return 0;
    });
}

HCY_EXPORT int hcySetEntityID(int radioHandle, uint16_t site, uint16_t application, uint16_t entity,
                              uint16_t radioNumber) {
    return WithRadio(radioHandle, "Invalid radio handle sent to SetEntityID.", [&](CRadioModel& r) {
        // DefaultEntityIdFields receives the three host fields, and the radio id is built from the
        // fields it returns.
        const hcy::net::EntityId id = theApp.DefaultEntityIdFields({site, application, entity});
        const auto number =
            radioNumber != 0 ? radioNumber : static_cast<std::uint16_t>(r.GetUserId());
        return r.SetRadioId(id.site, id.application, id.entity, number);
    });
}

// ---------------------------------------------------------------------------
// Device lists

namespace {

template <class F>
int ListDevices(int nameSize, const void* name, const void* out, F&& next) {
    // The name buffer and the output pointer must be non-null, and nameSize must not be negative,
    // before the enumeration runs. first is passed through unchecked.
    return ExportBoundary(0, [&] {
        if (!name || !out || nameSize < 0) {
            theApp.SetError("Invalid buffer sent to a device list.");
            return 0;
        }
        return next();
    });
}

}  // namespace

HCY_EXPORT int hcyGetOutputDevices(int first, char* name, int nameSize, HCYGUID* guid) {
    return ListDevices(nameSize, name, guid, [&] {
        // The host's GUID buffer is written through as a plat::GUID, which the size assertion
        // allows.
        return theApp.GetOutputDevices(first, name, nameSize, reinterpret_cast<plat::GUID*>(guid));
    });
}

HCY_EXPORT int hcyGetCaptureDevices(int first, char* name, int nameSize, HCYGUID* guid) {
    return ListDevices(nameSize, name, guid, [&] {
        return theApp.GetCaptureDevices(first, name, nameSize, reinterpret_cast<plat::GUID*>(guid));
    });
}

HCY_EXPORT int hcyGetInputDevices(int first, char* name, int nameSize, uint32_t* waveInId) {
    // Here the output is a waveIn id rather than a GUID, but the same buffer checks apply.
    return ListDevices(nameSize, name, waveInId,
                       [&] { return theApp.GetInputDevices(first, name, nameSize, waveInId); });
}

// ---------------------------------------------------------------------------
// Opening and closing devices

HCY_EXPORT int hcyOpenAudioDevice(uint32_t waveInId, const HCYGUID* output, void* directSound) {
    // With a host DirectSound object, that object is used for output. Otherwise an output is
    // created on the given GUID. Input opens only when output succeeded, because &&
    // short-circuits.
    return OpenSoundCard<CAudioDevice>([&](CAudioDevice& d) {
        // ds is set by HostDirectSound and read only on the path where directSound is non-null.
        plat::LPDIRECTSOUND ds;
        if (directSound && !HostDirectSound(directSound, "OpenAudioDevice", &ds)) return false;
        const int opened =
            directSound ? d.UseDirectSound(ds) : d.CreateDirectSoundOutput(AsGuid(output));
        return opened && d.OpenInput(waveInId);
    });
}
HCY_EXPORT int hcyOpenAudioDeviceEx(uint32_t waveInId, const HCYGUID* output, void* directSound,
                                    void* primaryBuffer) {
    // A null primaryBuffer is accepted and passes an empty buffer. Only the created-output branch
    // stores its own message when it fails.
    return OpenSoundCard<CAudioDevice>([&](CAudioDevice& d) {
        if (directSound) {
            plat::LPDIRECTSOUND ds;
            plat::LPDIRECTSOUNDBUFFER primary;
            if (!HostDirectSound(directSound, "OpenAudioDeviceEx", &ds) ||
                !HostPrimaryBuffer(primaryBuffer, "OpenAudioDeviceEx", &primary))
                return false;
            d.UseDirectSoundEx(ds, primary);
        } else if (!d.CreateDirectSoundOutput(AsGuid(output))) {
            theApp.SetError("Error creating DirectSound object.");
            return false;
        }
        // Input opens last, so a failing output never reaches OpenInput.
        return d.OpenInput(waveInId) != 0;
    });
}
HCY_EXPORT int hcyOpenAudioDeviceSimple(uint32_t waveInId, const HCYGUID* output) {
    // This and the Default form below route through the Ex form with no host objects, so they
    // share its checks and messages.
    return hcyOpenAudioDeviceEx(waveInId, output, nullptr, nullptr);
}
HCY_EXPORT int hcyOpenAudioDeviceDefault(void) {
    // WAVE_MAPPER together with a null output GUID asks for the default input and output.
    return hcyOpenAudioDeviceEx(plat::WAVE_MAPPER, nullptr, nullptr, nullptr);
}
HCY_EXPORT int hcyOpenAudioDeviceSR(uint32_t waveInId, uint32_t inputRate, const HCYGUID* output,
                                    uint32_t outputRate) {
    return OpenSoundCard<CAudioDevice>([&](CAudioDevice& d) {
        // Output opens at outputRate first. Input is attempted only if output succeeded.
        if (!d.OpenOutputWithRate(AsGuid(output), outputRate)) {
            theApp.SetError("Error creating DirectSound object.");
            return false;
        }
        return d.OpenInputWithRate(waveInId, inputRate) != 0;
    });
}
HCY_EXPORT int hcyOpenAudioDeviceDS(const HCYGUID* capture, const HCYGUID* output) {
    return OpenSoundCard<CAudioDeviceDS8>([&](CAudioDeviceDS8& d) {
        // The DirectSound-capture variant opens capture by GUID instead of a waveIn id, again
        // after output.
        return d.CreateDirectSoundOutput(AsGuid(output)) && d.OpenCapture(AsGuid(capture));
    });
}
HCY_EXPORT int hcyOpenSplitDevice(uint32_t waveInId, const HCYGUID* output, void* directSound,
                                  void* primaryBuffer) {
    return OpenSoundCard<CSplitDevice>([&](CSplitDevice& d) {
        plat::LPDIRECTSOUND ds;
        plat::LPDIRECTSOUNDBUFFER primary;
        // The primary buffer is examined only when a host DirectSound object was passed. Without
        // one, neither ds nor primary is read.
        if (directSound && (!HostDirectSound(directSound, "OpenSplitDevice", &ds) ||
                            !HostPrimaryBuffer(primaryBuffer, "OpenSplitDevice", &primary)))
            return false;
        // UseDirectSoundEx's result counts here, unlike in hcyOpenAudioDeviceEx, so a refusal
        // fails the open.
        const int opened = directSound ? d.UseDirectSoundEx(ds, primary)
                                       : d.CreateDirectSoundOutput(AsGuid(output));
        return opened && d.OpenInput(waveInId);
    });
}
HCY_EXPORT int hcyOpenSplitDeviceSimple(uint32_t waveInId, const HCYGUID* output) {
    return hcyOpenSplitDevice(waveInId, output, nullptr, nullptr);
}
HCY_EXPORT int hcyOpenSplitDeviceDefault(void) {
    return hcyOpenSplitDevice(plat::WAVE_MAPPER, nullptr, nullptr, nullptr);
}
HCY_EXPORT int hcyOpenSplitDeviceSR(uint32_t waveInId, uint32_t inputRate, const HCYGUID* output,
                                    uint32_t outputRate) {
    return OpenSoundCard<CSplitDevice>([&](CSplitDevice& d) {
        // Neither rate step stores a message here. Any message comes from the device itself,
        // possibly followed by the sound system's reason.
        return d.OpenOutputWithRate(AsGuid(output), outputRate) &&
               d.OpenInputWithRate(waveInId, inputRate);
    });
}
HCY_EXPORT int hcyOpenSplitDeviceDS(const HCYGUID* capture, const HCYGUID* output) {
    return OpenSoundCard<CSplitDeviceDS8>([&](CSplitDeviceDS8& d) {
        return d.CreateDirectSoundOutput(AsGuid(output)) && d.OpenCapture(AsGuid(capture));
    });
}
// The input and output arguments are the channel counts (1 to 32).
HCY_EXPORT int hcyOpenMultiDevice(uint32_t waveInId, const HCYGUID* output, int inputArgument,
                                  int outputArgument) {
    return OpenSoundCard<CMultiDevice>([&](CMultiDevice& d) {
        // The channel mask and the default sample rate are read once, at open time. A later
        // hcySetMultiDeviceChannelMask does not reach this call's device through this path.
        d.SetChannelMask(hcy::Library().m_nMultiDeviceChannelMask.load());
        return d.OpenOutput(AsGuid(output), outputArgument) &&
               d.OpenInput(waveInId, inputArgument, hcy::Library().m_nDefaultSampleRate.load());
    });
}
HCY_EXPORT int hcyOpenMultiDeviceDefault(int inputArgument, int outputArgument) {
    return hcyOpenMultiDevice(plat::WAVE_MAPPER, nullptr, inputArgument, outputArgument);
}
HCY_EXPORT int hcyOpenMultiDeviceDS(int, int) {
    return ExportBoundary(-1, [] { return -1; });
}
HCY_EXPORT int hcyOpenRecordDevice(uint32_t waveInId) {
    return OpenSoundCard<CMmiRecDevice>([&](CMmiRecDevice& d) {
        // A successful Open returns true and no message is stored.
        if (d.Open(waveInId)) return true;
        // The id is printed as a signed int, so WAVE_MAPPER appears as a negative number.
        theApp.SetErrorf("OpenRecordDevice could not open input device ID %d.",
                         static_cast<int>(waveInId));
        return false;
    });
}
HCY_EXPORT int hcyOpenRecordDeviceEx(uint32_t waveInId, int codec, void* formatSource) {
    return OpenSoundCard<CMmiRecDevice>([&](CMmiRecDevice& d) {
        plat::LPDIRECTSOUNDBUFFER source;
        // A null formatSource is accepted and passed as an empty buffer. A handle the platform
        // rejects fails the open with a message.
        if (!HostPrimaryBuffer(formatSource, "OpenRecordDeviceEx", &source)) return false;
        return d.OpenWithCodec(waveInId, codec, source) != 0;
    });
}
// A playback device has no hardware to open: it joins the table at once.
HCY_EXPORT int hcyOpenPlaybackDevice(void) {
    // This path uses TakeHandle rather than a table ticket and calls AddDevice without a session.
    // Only the initialization check can refuse it.
    return ExportBoundary(-1, [&] {
        if (!RequireInitialized()) return -1;
        const int handle = theApp.TakeHandle();
        auto device = std::make_shared<CNetPlayDevice>();
        device->SetHandle(handle);
        return theApp.AddDevice(std::move(device));
    });
}
// Data devices open as sound cards do; their worker is what they start.
// Type 500 is the speech device (of device type 0).
HCY_EXPORT int hcyOpenDataDevice(int type, DataDeviceAudioProc audio, DataDeviceNotifyProc notify) {
    auto make = [&]() -> std::shared_ptr<CDataDevice> {
        // The lambda's return type is fixed to shared_ptr<CDataDevice>, so both branches match and
        // OpenNewDevice passes a CDataDevice& to the open step.
        if (type == DATADEV_TYPE_SPEECH) return std::make_shared<CSapiDevice>(0, audio, notify);
        return std::make_shared<CDataDevice>(type, audio, notify);
    };
    // The open step is Start, and a nonzero result counts as success.
    return OpenNewDevice(make, [](CDataDevice& d) { return d.Start() != 0; });
}
HCY_EXPORT int hcyOpenDataDeviceSimple(int type) {
    return hcyOpenDataDevice(type, nullptr, nullptr);
}

// A close of any kind reaches the device's own Close after every radio and
// interphone has let go of it; the radios' receive paths to it are removed.
HCY_EXPORT int hcyCloseAudioDevice(int device) {
    // All six close exports call the same CloseDevice, so any of them closes a handle of any kind.
    return ExportBoundary(0, [&] { return theApp.CloseDevice(device); });
}
HCY_EXPORT int hcyCloseSplitDevice(int device) {
    return ExportBoundary(0, [&] { return theApp.CloseDevice(device); });
}
HCY_EXPORT int hcyCloseMultiDevice(int device) {
    return ExportBoundary(0, [&] { return theApp.CloseDevice(device); });
}
HCY_EXPORT int hcyCloseDataDevice(int device) {
    return ExportBoundary(0, [&] { return theApp.CloseDevice(device); });
}
HCY_EXPORT int hcyCloseRecordDevice(int device) {
    return ExportBoundary(0, [&] { return theApp.CloseDevice(device); });
}
HCY_EXPORT int hcyClosePlaybackDevice(int device) {
    return ExportBoundary(0, [&] { return theApp.CloseDevice(device); });
}

// ---------------------------------------------------------------------------
// Device settings, keying, data and WAV files

HCY_EXPORT int hcySetCaptureSize(int device, uint32_t bytes) {
    return ExportBoundary(0, [&] {
        // A negative device handle sets the library-wide default instead of a device's size, and
        // no initialization check is made.
        if (device < 0) return hcy::Library().SetCaptureSize(bytes) ? 1 : 0;
        // For a real handle, the size is range-checked before the initialization check and before
        // the device lookup.
        if (!hcy::Library().CaptureSizeInRange(bytes)) return 0;
        if (!RequireInitialized()) return 0;
        // This WithDevice runs its own boundary inside the outer one, so a failure found in either
        // is handled by the boundary that found it.
        return WithDevice(device, "Invalid device handle sent to SetCaptureSize.", [&](CDevice& d) {
            d.SetCaptureSize(bytes);
            return 1;
        });
    });
}

HCY_EXPORT int hcySetDefaultSampleRate(uint32_t samplesPerSecond) {
    // Whatever SetDefaultSampleRate decides is reduced to 1 or 0, with no boundary and no
    // initialization check.
    return hcy::Library().SetDefaultSampleRate(samplesPerSecond) ? 1 : 0;
}

HCY_EXPORT int hcySetMultiDeviceChannelMask(uint32_t channelMask) {
    hcy::Library().m_nMultiDeviceChannelMask = channelMask;
    return 1;
}

HCY_EXPORT int hcySetSidetoneVolume(int device, float volume) {
    // With a null message, an unknown handle gives 0 and a cleared error. The finiteness check
    // runs only after the device is found.
    return WithDevice(device, nullptr, [&](CDevice& d) {
        if (!Finite("SetSidetoneVolume", {volume})) return 0;
        d.SetSidetoneVolume(volume);
        return 1;
    });
}

namespace {

// Each card kind has its own VOX switch; the others change nothing on it
// (or, with their arguments read as another kind's, the wrong channels).
// Such a call keeps its 1 and says which switch the card has.
bool VoxSwitchOfAnotherKind(const CDevice& d, const char* name) {
    // Only mono, split and multi-channel cards are checked. Every other kind returns false, and
    // the VOX call goes ahead on it.
    const char* kind = nullptr;
    const char* own = nullptr;
    switch (d.GetKind()) {
    // The comma operator sets both names inside one case label.
    case CDevice::Kind::Audio: kind = "mono device", own = "SetVoxEnable"; break;
    case CDevice::Kind::Split: kind = "split device", own = "SetSplitVoxEnable"; break;
    case CDevice::Kind::Multi: kind = "multi-channel device", own = "SetMultiVoxEnable"; break;
    default: return false;
    }
    if (std::string_view(name) == own) return false;
    // For example, hcySetVoxEnable on split device 4 stores "SetVoxEnable does nothing on split
    // device 4; call SetSplitVoxEnable." The caller still returns 1, and because 1 is not the
    // failure value, ExportBoundary keeps the message.
    theApp.SetErrorf("%s does nothing on %s %d; call %s.", name, kind, d.GetHandle(), own);
    return true;
}

}  // namespace

HCY_EXPORT int hcySetVoxEnable(int device, int on) {
    return WithDevice(device, "SetVoxEnable error. Invalid device handle.\n", [&](CDevice& d) {
        // The switch is set only when the card's kind matches this export or is none of the three
        // checked kinds.
        if (VoxSwitchOfAnotherKind(d, "SetVoxEnable")) return 1;
        d.SetVoxEnable(on);
        return 1;
    });
}

HCY_EXPORT int hcySetVoxLevel(int device, float level) {
    // The level setters do no kind check, only the finiteness check.
    return WithDevice(device, "SetVoxLevel error. Invalid device handle.\n", [&](CDevice& d) {
        if (!Finite("SetVoxLevel", {level})) return 0;
        d.SetVoxLevel(level);
        return 1;
    });
}

HCY_EXPORT int hcySetSplitVoxEnable(int device, int leftOn, int rightOn) {
    return WithDevice(device, "SetSplitVoxEnable error. Invalid device handle.\n", [&](CDevice& d) {
        if (VoxSwitchOfAnotherKind(d, "SetSplitVoxEnable")) return 1;
        // The split form passes (leftOn, rightOn) to the same SetChannelVoxEnable that the multi
        // form calls with (on, channel). The kind check keeps each form on its own cards.
        d.SetChannelVoxEnable(leftOn, rightOn);
        return 1;
    });
}

HCY_EXPORT int hcySetSplitVoxLevel(int device, float leftLevel, float rightLevel) {
    return WithDevice(device, "SetSplitVoxLevel error. Invalid device handle.\n", [&](CDevice& d) {
        if (!Finite("SetSplitVoxLevel", {leftLevel, rightLevel})) return 0;
        d.SetSplitVoxLevel(leftLevel, rightLevel);
        return 1;
    });
}

HCY_EXPORT int hcySetSplitVoxOffDelay(int device, int leftDelay, int rightDelay) {
    return WithDevice(device, "SetSplitVoxOffDelay error. Invalid device handle.\n",
                      [&](CDevice& d) {
                          // Delays are passed without a range or kind check.
                          d.SetChannelVoxOffDelay(leftDelay, rightDelay);
                          return 1;
                      });
}

HCY_EXPORT int hcySetMultiVoxEnable(int device, int channel, int on) {
    return WithDevice(device, "SetMultiVoxEnable error. Invalid device handle.\n", [&](CDevice& d) {
        if (VoxSwitchOfAnotherKind(d, "SetMultiVoxEnable")) return 1;
        // Here the arguments go as (on, channel), which is the reverse of the export's own
        // parameter order.
        d.SetChannelVoxEnable(on, channel);
        return 1;
    });
}

HCY_EXPORT int hcySetMutliVoxLevel(int device, int channel, float level) {
    return WithDevice(device, "SetMultiVoxLevel error. Invalid device handle.\n", [&](CDevice& d) {
        // The message names SetMultiVoxLevel, although the export's own name is spelled
        // differently.
        if (!Finite("SetMultiVoxLevel", {level})) return 0;
        d.SetChannelVoxLevel(level, channel);
        return 1;
    });
}

HCY_EXPORT int hcySetMultiVoxOffDelay(int device, int channel, int delay) {
    return WithDevice(device, "SetMultiVoxOffDelay error. Invalid device handle.\n",
                      [&](CDevice& d) {
                          d.SetChannelVoxOffDelay(delay, channel);
                          return 1;
                      });
}

HCY_EXPORT int hcySetDeviceData(int device, int code, intptr_t value) {
    return WithDevice(device, nullptr, [&](CDevice& d) {
        // The integer is handed over as a pointer-sized value. What it means for each code is up
        // to the device.
        return d.SetDeviceData(code, reinterpret_cast<void*>(value));
    });
}

HCY_EXPORT int hcyGetDeviceData(int device, int code, intptr_t out) {
    return WithDevice(device, "Invalid radio handle in call to GetDeviceData.", [&](CDevice& d) {
        // The out value is also passed as a pointer-sized value, with no null check here.
        return d.GetDeviceData(code, reinterpret_cast<void*>(out));
    });
}

HCY_EXPORT int hcyPostDataDevice(int device, intptr_t data, int byteCount) {
    return WithDevice(device, nullptr, [&](CDevice& d) {
        // The post is refused with 0 and no message unless the device is a data device, the data
        // is non-null and byteCount is positive, so any older error is cleared.
        if (d.GetKind() != CDevice::Kind::Data || data == 0 || byteCount <= 0) return 0;
        return d.PostData(reinterpret_cast<void*>(data), byteCount);
    });
}

HCY_EXPORT int hcyPlayWavFile(int device, const char* path, float volume, int channel, int loop) {
    return ExportBoundary(0, [&] {
        // Initialization is checked before the handle lookup, so an uninitialized library reports
        // that rather than an invalid handle.
        if (!RequireInitialized()) return 0;
        return WithDevice(device, "Invalid audio device handle sent to PlayWavFile.",
                          [&](CDevice& d) {
                              // The path is checked before volume, so a call with both missing
                              // reports only the file name.
                              if (!path) {
                                  theApp.SetError("No WAV file name sent to PlayWavFile.");
                                  return 0;
                              }
                              if (!Finite("PlayWavFile", {volume})) return 0;
                              return d.PlayWavFile(path, volume, channel, loop);
                          });
    });
}

HCY_EXPORT int hcyStopWavFile(int device, int player) {
    return ExportBoundary(0, [&] {
        if (!RequireInitialized()) return 0;
        return WithDevice(device, "Invalid audio device handle sent to StopWavFile.",
                          [&](CDevice& d) {
                              // The player id goes to StopWavFile unchecked, and the export
                              // returns 1 whatever it finds.
                              d.StopWavFile(player);
                              return 1;
                          });
    });
}

// ---------------------------------------------------------------------------
// Recording and playback devices

HCY_EXPORT int hcyStartRecord(int device, intptr_t path, int append) {
    // A null path is passed to StartRecord as nullptr. The result depends on what the device does
    // without a file name.
    return WithDevice(device, "Invalid record/playback device.", [&](CDevice& d) {
        // The path is the host's until the call returns: copied before use.
        if (path == 0) return d.StartRecord(nullptr, append);
        const std::string file = reinterpret_cast<const char*>(path);
        return d.StartRecord(file.c_str(), append);
    });
}

HCY_EXPORT int hcySetRecordMode(int device, int mode) {
    return WithDevice(device, "Invalid record device.", [&](CDevice& d) {
        // The mode is passed as is and the export always returns 1 for a known device.
        d.SetRecordMode(mode);
        return 1;
    });
}

HCY_EXPORT int hcyGetCurrentRecPosn(int device) {
    // ExportValue is used because 0 is a real position: a result of 0 must not clear an error. An
    // unknown device stores a message, which is the only way to tell it apart from position 0.
    return ExportValue(0, [&] {
        auto d = theApp.FindDevice(device);
        if (!d) theApp.SetError("hcyGetCurrentRecPosn error; invalid record device.");
        return d ? d->GetCurrentPosn() : 0;
    });
}

HCY_EXPORT int hcyStopRecord(int device) {
    return WithDevice(device, "Invalid record device.", [&](CDevice& d) { return d.StopRecord(); });
}

HCY_EXPORT int hcySetPlaybackChan(int device, int channel) {
    return WithDevice(device, "Invalid record device.", [&](CDevice& d) {
        // The channel is passed unchecked.
        d.SetPlaybackChan(channel);
        return 1;
    });
}

HCY_EXPORT int hcyStartPlayback(int device, intptr_t path, int startSeconds) {
    // Unlike StartRecord, a null path fails with 0 and no message, so an older error is cleared.
    return WithDevice(device, "Invalid record/playback device.", [&](CDevice& d) {
        // The path is the host's until the call returns: copied before use.
        if (path == 0) return 0;
        const std::string file = reinterpret_cast<const char*>(path);
        return d.StartPlayback(file.c_str(), startSeconds);
    });
}

HCY_EXPORT int hcySetNewPlayPosn(int device, int position) {
    return WithDevice(device, "SetNewPlayPos - Invalid playback device.", [&](CDevice& d) {
        // The position is passed unchecked and the result is always 1.
        d.SetNewPlayPosn(position);
        return 1;
    });
}

HCY_EXPORT int hcyGetCurrentPlayPosn(int device) {
    // Unlike hcyGetCurrentRecPosn, an unknown device gives 0 without any message.
    return ExportValue(0, [&] {
        auto d = theApp.FindDevice(device);
        return d ? d->GetCurrentPosn() : 0;
    });
}

HCY_EXPORT int hcyStopPlayback(int device) {
    return WithDevice(device, "Invalid record/playback device.",
                      [&](CDevice& d) { return d.StopPlayback(); });
}

// ---------------------------------------------------------------------------
// Radios and interphones

HCY_EXPORT int hcyCreateComRadio(uint16_t model, uint16_t site, uint16_t application,
                                 uint16_t entity, uint16_t radioNumber) {
    // -1 marks failure here, since 0 can be a valid radio handle returned by CreateRadio.
    return ExportBoundary(-1, [&] {
        if (!RequireInitialized()) return -1;
        return theApp.CreateRadio(model, {site, application, entity}, radioNumber);
    });
}

HCY_EXPORT int hcyDestroyComRadio(int radio) {
    // Resolving the handle and reporting the error are left to DestroyComRadio.
    return ExportBoundary(0, [&] { return theApp.DestroyComRadio(radio); });
}

namespace {
// The PDUs carry station numbers in 16 bits: a larger number would ring
// another station.
bool StationNumberFits(int station, int lowest) {
    // The lowest accepted number is set by the caller: creating an interphone and setting a
    // station id use 1, dialing uses 0. For example, 70000 is refused and 65535 accepted.
    if (station >= lowest && station <= 0xFFFF) return true;
    theApp.SetError("Station number must be between 1 and 65535.");
    return false;
}
}  // namespace

HCY_EXPORT int hcyCreateInterphone(int station, uint16_t site, uint16_t application,
                                   uint16_t entity, int) {
    // The trailing int parameter is never read.
    return ExportBoundary(-1, [&] {
        if (!RequireInitialized()) return -1;
        if (!StationNumberFits(station, 1)) return -1;
        return theApp.CreateInterphone(station, {site, application, entity});
    });
}

HCY_EXPORT int hcyDestroyInterphone(int interphone) {
    return ExportBoundary(0, [&] { return theApp.DestroyInterphone(interphone); });
}

namespace {
template <class F>
int WithInterphone(int handle, F&& call) {
    // An unknown handle gives 0 with no message, so the boundary clears any older error.
    return ExportBoundary(0, [&] {
        auto interphone = theApp.FindIntercom(handle);
        if (!interphone) return 0;
        return call(*interphone);
    });
}
}  // namespace

HCY_EXPORT int hcyInterphoneDial(int interphone, int station) {
    return WithInterphone(interphone, [&](CICSModel& i) {
        if (!StationNumberFits(station, 0)) return 0;  // 0: ignored, as on hook
        // The cast cannot lose bits, because StationNumberFits has already limited the value to
        // 65535.
        return i.Dial(static_cast<std::uint16_t>(station));
    });
}

HCY_EXPORT int hcyInterphoneSetHook(int interphone, int hookState) {
    // hookState is reinterpreted as unsigned without a range check.
    return WithInterphone(
        interphone, [&](CICSModel& i) { return i.SetHook(static_cast<std::uint32_t>(hookState)); });
}

HCY_EXPORT int hcyInterphoneSetStationID(int interphone, int station) {
    return WithInterphone(interphone, [&](CICSModel& i) {
        if (!StationNumberFits(station, 1)) return 0;
        return i.SetStationID(static_cast<std::uint16_t>(station));
    });
}

// ---------------------------------------------------------------------------
// Radio parameters

HCY_EXPORT int hcySetRadioFrequency(int radio, double receiveHz, double transmitHz) {
    // With a null message, an unknown radio gives 0 and a cleared error. Both frequencies must be
    // finite before either one is set.
    return WithRadio(radio, nullptr, [&](CRadioModel& r) {
        if (!Finite("SetRadioFrequency", {receiveHz, transmitHz})) return 0;
        r.SetFrequency(receiveHz, transmitHz);
        return 1;
    });
}

HCY_EXPORT int hcySetRadioNet(int radio, int net) {
    return WithRadio(radio, nullptr, [&](CRadioModel& r) {
        // net is truncated to 16 bits: for example, 65537 becomes 1.
        r.SetNet(static_cast<std::uint16_t>(net));
        return 1;
    });
}

HCY_EXPORT int hcySetMasterVolume(int handle, float volume) {
    return ExportBoundary(0, [&] {
        // The radio table is tried before the interphone table. The finiteness check is repeated
        // in each branch so that it runs only after a handle is found. An unknown handle gives 0
        // with no message.
        if (auto radio = theApp.FindRadio(handle)) {
            if (!Finite("SetMasterVolume", {volume})) return 0;
            return radio->SetMasterVolume(volume);
        }
        if (auto interphone = theApp.FindIntercom(handle)) {
            if (!Finite("SetMasterVolume", {volume})) return 0;
            return interphone->SetMasterVolume(volume);
        }
        return 0;
    });
}

HCY_EXPORT int hcySetSquelchLevel(int radio, float level) {
    return WithRadio(radio, "SetSquelchLevel error. Invalid radio handle.\n", [&](CRadioModel& r) {
        if (!Finite("SetSquelchLevel", {level})) return 0;
        return r.SetSquelchLevel(level);
    });
}

HCY_EXPORT int hcySetEncoding(int handle, int encoding) {
    return ExportBoundary(0, [&] {
        // Here an unknown handle does store a message, and each model's result is returned
        // unchanged.
        if (auto radio = theApp.FindRadio(handle)) return radio->SetEncoding(encoding);
        if (auto interphone = theApp.FindIntercom(handle)) return interphone->SetEncoding(encoding);
        theApp.SetError("SetEncoding error. Invalid radio handle.\n");
        return 0;
    });
}

HCY_EXPORT int hcySetAntWorldPosn(int radio, double latitude, double longitude, double altitude) {
    return WithRadio(radio, "Invalid radio handle sent to SetAntWorldPosn.", [&](CRadioModel& r) {
        // All three coordinates must be finite, or none of them reaches the model.
        if (!Finite("SetAntWorldPosn", {latitude, longitude, altitude})) return 0;
        return r.SetWorldPosition(latitude, longitude, altitude);
    });
}

HCY_EXPORT int hcySetAntXYZPosn(int radio, double x, double y, double z) {
    return WithRadio(radio, "Invalid radio handle sent to SetAntXYZPosn.", [&](CRadioModel& r) {
        if (!Finite("SetAntXYZPosn", {x, y, z})) return 0;
        // XYZ and relative positions apply the same all-or-nothing finiteness check as the world
        // position.
        return r.SetXYZPosition(x, y, z);
    });
}

HCY_EXPORT int hcySetAntRelPosn(int radio, float x, float y, float z) {
    return WithRadio(radio, "Invalid radio handle sent to SetAntRelPosn.", [&](CRadioModel& r) {
        if (!Finite("SetAntRelPosn", {x, y, z})) return 0;
        return r.SetRelPosition(x, y, z);
    });
}

HCY_EXPORT int hcySetRadioNoiseLevel(int radio, double noiseLevel) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioNoiseLevel.",
                     [&](CRadioModel& r) {
                         // The finiteness checks run inside the radio callback, so an unknown
                         // handle is reported before any non-finite value.
                         if (!Finite("SetRadioNoiseLevel", {noiseLevel})) return 0;
                         return r.SetNoiseLevel(noiseLevel);
                     });
}

HCY_EXPORT int hcySetRadioXmitPower(int radio, double power) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioXmitPower.", [&](CRadioModel& r) {
        if (!Finite("SetRadioXmitPower", {power})) return 0;
        return r.SetXmitPower(power);
    });
}

HCY_EXPORT int hcySetRadioRecvGain(int radio, double gain) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioRecvGain.", [&](CRadioModel& r) {
        if (!Finite("SetRadioRecvGain", {gain})) return 0;
        return r.SetRecvGain(gain);
    });
}

HCY_EXPORT int hcySetRadioCryptoSystem(int radio, int system) {
    // The integer setters for crypto, spread spectrum and frequency hopping pass their values
    // straight to the radio, whose result is returned.
    return WithRadio(radio, "Invalid radio handle sent to SetRadioCryptoSystem.",
                     [&](CRadioModel& r) { return r.SetCryptoSystem(system); });
}

HCY_EXPORT int hcySetRadioCryptoKey(int radio, int key) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioCryptoKey.",
                     [&](CRadioModel& r) { return r.SetCryptoKey(key); });
}

HCY_EXPORT int hcySetRadioSpreadSpectrum(int radio, int spreadSpectrum) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioSpreadSpectrum.",
                     [&](CRadioModel& r) { return r.SetSpreadSpectrum(spreadSpectrum); });
}

HCY_EXPORT int hcySetRadioFreqHopKey(int radio, int key) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioFreqHopKey.",
                     [&](CRadioModel& r) { return r.SetFreqHopKey(key); });
}

HCY_EXPORT int hcySetRadioModulation(int radio, int major, int detail) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioModulation.",
                     [&](CRadioModel& r) {
                         // Both values are truncated to 16 bits.
                         return r.SetModulation(static_cast<std::uint16_t>(major),
                                                static_cast<std::uint16_t>(detail));
                     });
}

HCY_EXPORT int hcySetRadioBandwidth(int radio, float bandwidth) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioBandwidth.", [&](CRadioModel& r) {
        if (!Finite("SetRadioBandwidth", {bandwidth})) return 0;
        return r.SetBandwidth(bandwidth);
    });
}

HCY_EXPORT int hcySetRadioSystem(int radio, int system) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioSystem.", [&](CRadioModel& r) {
        // The system value is truncated to 16 bits before the radio sees it.
        return r.SetSystem(static_cast<std::uint16_t>(system));
    });
}

HCY_EXPORT int hcySetRadioOnOff(int radio, int on) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioOnOff.",
                     [&](CRadioModel& r) { return r.SetOnOff(on); });
}

HCY_EXPORT int hcySetRadioTransmitDelay(int radio, int delayMs) {
    // A negative delay is reinterpreted as unsigned by the cast.
    return WithRadio(
        radio, "Invalid radio handle sent to SetRadioTransmitDelay.",
        [&](CRadioModel& r) { return r.SetTransmitDelay(static_cast<std::uint32_t>(delayMs)); });
}

HCY_EXPORT int hcySetRadioSignalAtten(int radio, int site, int application, int entity,
                                      float attenuation) {
    return WithRadio(radio, "Invalid radio handle sent to SetRadioSignalAtten.",
                     [&](CRadioModel& r) {
                         // The attenuation is checked for finiteness; the three id fields are
                         // truncated to 16 bits without a check.
                         if (!Finite("SetRadioSignalAtten", {attenuation})) return 0;
                         return r.SetSignalAtten(static_cast<std::uint16_t>(site),
                                                 static_cast<std::uint16_t>(application),
                                                 static_cast<std::uint16_t>(entity), attenuation);
                     });
}

HCY_EXPORT int hcySetSNR(int radio, int a, int b, int c, int d, float value) {
    return WithRadio(radio, "Invalid radio handle sent to SetSNR.", [&](CRadioModel& r) {
        if (!Finite("SetSNR", {value})) return 0;
        // The four ints are passed through unchanged; only value is checked.
        return r.SetSNR(a, b, c, d, value);
    });
}

HCY_EXPORT int hcySetEntityAttach(int radio, int on) {
    return WithRadio(radio, "Invalid radio handle sent to SetEntityAttach.", [&](CRadioModel& r) {
        // This returns 1 whatever SetEntityAttach does, unlike the model switches below, which
        // return the radio's result.
        r.SetEntityAttach(static_cast<std::uint32_t>(on));
        return 1;
    });
}

HCY_EXPORT int hcySetDoPropLossModel(int radio, int on) {
    return WithRadio(
        radio, "Invalid radio handle sent to SetDoPropLossModel.",
        [&](CRadioModel& r) { return r.SetDoPropLossModel(static_cast<std::uint32_t>(on)); });
}

HCY_EXPORT int hcySetDoRoundEarthModel(int radio, int on) {
    return WithRadio(
        radio, "Invalid radio handle sent to SetDoRoundEarthModel.",
        [&](CRadioModel& r) { return r.SetDoRoundEarthModel(static_cast<std::uint32_t>(on)); });
}

HCY_EXPORT int hcySetDoTerrainModel(int radio, int on) {
    return WithRadio(radio, "Invalid radio handle sent to SetDoTerrainModel.", [&](CRadioModel& r) {
        return r.SetDoTerrainModel(static_cast<std::uint32_t>(on));
    });
}

HCY_EXPORT int hcySetDoTunerModel(int radio, int on) {
    return WithRadio(radio, "Invalid radio handle sent to SetDoTunerModel.", [&](CRadioModel& r) {
        return r.SetDoTunerModel(static_cast<std::uint32_t>(on));
    });
}

HCY_EXPORT int hcySetDoSquelchModel(int radio, int on) {
    return WithRadio(radio, "Invalid radio handle sent to SetDoSquelchModel.", [&](CRadioModel& r) {
        return r.SetDoSquelchModel(static_cast<std::uint32_t>(on));
    });
}

HCY_EXPORT int hcySetRadioSharingMode(int radio, int mode) {
    return WithRadio(
        radio, "Invalid radio handle in call to SetRadioSharingMode.",
        [&](CRadioModel& r) { return r.SetSharingMode(static_cast<std::uint32_t>(mode)); });
}

HCY_EXPORT int hcySetRadioData(int handle, int id, intptr_t value) {
    // The handle is resolved inside SetRadioData, so this export looks nothing up itself.
    return ExportBoundary(
        0, [&] { return theApp.SetRadioData(handle, id, reinterpret_cast<void*>(value)); });
}

HCY_EXPORT int hcyGetRadioData(int handle, int id, void* out) {
    return ExportBoundary(0, [&] {
        // Only the output pointer is checked here. Whether the handle and id are valid is left to
        // GetRadioData.
        if (!out) {
            theApp.SetError("Null pointer sent to GetRadioData.");
            return 0;
        }
        return theApp.GetRadioData(handle, id, out);
    });
}

HCY_EXPORT int hcyShowRadioData(int radio) {
    return ExportBoundary(0, [&] {
        // Initialization is checked before the lookup, so an uninitialized library is reported
        // first.
        if (!RequireInitialized()) return 0;
        return WithRadio(radio, "Invalid radio handle in call to ShowRadioData.",
                         [&](CRadioModel& r) { return r.ShowRadioData(); });
    });
}

// ---------------------------------------------------------------------------
// Wiring. The tables stay read-locked from the lookups to the end of the
// operation, so that neither the radio nor the device can be destroyed or
// closed in between (a device's lists never keep a radio that is gone).

namespace {

// Members are constructed in declaration order, so the shared lock is taken before any lookup
// fills the pointers. They are destroyed in reverse order, so the three shared pointers are
// released while the lock is still held.
struct Wiring {
    Tables tables{theApp.TablesLock()};
    std::shared_ptr<CRadioModel> radio;
    std::shared_ptr<CICSModel> interphone;
    std::shared_ptr<CDevice> device;
};

// The checks shared by the wiring exports, in their order.
bool FindWiring(Wiring& w, int handle, int device, const char* name) {
    // Because the Wiring already holds the lock, the lookups use the Locked variants. A handle is
    // tried as a radio first, and as an interphone only if no radio was found, so on success
    // exactly one of the two is set.
    if (!RequireInitialized()) return false;
    w.radio = theApp.FindRadioLocked(handle);
    if (!w.radio) w.interphone = theApp.FindIntercomLocked(handle);
    if (!w.radio && !w.interphone) {
        theApp.SetErrorf("A radio must be created before calling %s.", name);
        return false;
    }
    // The device must also be found. The raw pointers passed on below stay valid because w owns
    // both the shared pointers and the lock.
    w.device = theApp.FindDeviceLocked(device);
    if (!w.device) {
        theApp.SetErrorf("An audio device must be opened before calling %s.", name);
        return false;
    }
    return true;
}

}  // namespace

HCY_EXPORT int hcySetComRadioRecv(int handle, int device, int channel, int on) {
    return ExportBoundary(0, [&] {
        Wiring w;
        if (!FindWiring(w, handle, device, "SetComRadioRecv")) return 0;
        // Interphones use Add and Remove receive paths; radios use AttachRecvPath and StopRecvPath
        // on the same device and channel.
        if (w.interphone) {
            if (on)
                w.interphone->AddRecvPath(w.device.get(), channel);
            else
                w.interphone->RemoveRecvPath(w.device.get(), channel);
        } else if (on) {
            w.radio->AttachRecvPath(w.device.get(), channel);
        } else {
            w.radio->StopRecvPath(w.device.get(), channel);
        }
        return 1;
    });
}

HCY_EXPORT int hcySetComMultiRecv(int handle, int device, int on, float* channelGains, int count) {
    return ExportBoundary(0, [&] {
        Wiring w;
        // Messages from this export and the two Xmit exports below name SetComRadioRecv or
        // SetComRadioXmit, not their own names.
        if (!FindWiring(w, handle, device, "SetComRadioRecv")) return 0;
        // An interphone target succeeds with nothing wired.
        if (w.interphone) return 1;
        if (on) {
            // With on set, gains must be non-null and count not negative. A count of 0 passes
            // straight through to AddMultiRecvPath.
            if (!channelGains || count < 0) {
                theApp.SetError("Invalid channel gains sent to SetComMultiRecv.");
                return 0;
            }
            // Every gain is checked before any is used, so one non-finite gain leaves the radio's
            // paths unchanged.
            for (int i = 0; i < count; ++i)
                if (!Finite("SetComMultiRecv", {channelGains[i]})) return 0;
            w.radio->AddMultiRecvPath(w.device.get(), channelGains, count);
        } else {
            // Turning off always stops channel 0, whatever gains were passed when it was turned
            // on.
            w.radio->StopRecvPath(w.device.get(), 0);
        }
        return 1;
    });
}

HCY_EXPORT int hcySetComRadioXmit(int handle, int device, int on) {
    return ExportBoundary(0, [&] {
        Wiring w;
        if (!FindWiring(w, handle, device, "SetComRadioXmit")) return 0;
        // A multi-channel card transmits by channel: its plain lists are
        // never read, so nothing is wired there.
        if (on && w.device->GetKind() == CDevice::Kind::Multi) {
            // The message suggests only SetComStereoXmit for an interphone, because
            // SetComMultiXmit does nothing for one. The call returns 1, so the message survives
            // the boundary. Turning off on a multi-channel card still falls through to the removal
            // below.
            theApp.SetErrorf("SetComRadioXmit does nothing on multi-channel device %d; call %s.",
                             device,
                             w.radio ? "SetComMultiXmit or SetComStereoXmit" : "SetComStereoXmit");
            return 1;
        }
        // The device's own refusal (a path already there) is not passed on.
        if (w.interphone) {
            if (on)
                w.device->AddIntercomXmitPath(w.interphone.get());
            else
                w.device->RemoveIntercomXmitPath(w.interphone.get());
        } else if (on) {
            w.device->AddRadioXmitPath(w.radio.get());
        } else {
            w.device->RemoveRadioXmitPath(w.radio.get());
        }
        return 1;
    });
}

HCY_EXPORT int hcySetComStereoXmit(int handle, int device, int channel, int on) {
    return ExportBoundary(0, [&] {
        Wiring w;
        if (!FindWiring(w, handle, device, "SetComRadioXmit")) return 0;
        // A device that refuses (no such channel, a path already there) has
        // stored why.
        int result;
        // result holds the device's own answer and is returned unchanged, unlike SetComRadioXmit,
        // which always returns 1.
        if (w.interphone)
            result = on ? w.device->AddIntercomXmitPathOnChannel(w.interphone.get(), channel)
                        : w.device->RemoveIntercomXmitPathOnChannel(w.interphone.get(), channel);
        else
            result = on ? w.device->AddRadioXmitPathOnChannel(w.radio.get(), channel)
                        : w.device->RemoveRadioXmitPathOnChannel(w.radio.get(), channel);
        // A split card wires any other channel to its right half, which only
        // channel 9 keys.
        if (result && w.device->GetKind() == CDevice::Kind::Split && channel != CHANNEL_LEFT &&
            channel != CHANNEL_RIGHT)
            theApp.SetErrorf(
                "Channel %d of split device %d was taken as its right half; call "
                "SetComStereoXmit with 8 (left) or 9 (right).",
                channel, device);
        return result;
    });
}

HCY_EXPORT int hcySetComMultiXmit(int handle, int device, const int* channelFlags, int count) {
    return ExportBoundary(0, [&] {
        Wiring w;
        if (!FindWiring(w, handle, device, "SetComRadioXmit")) return 0;
        // The checks run in this order: device kind, then the flag buffer (required only for a
        // radio), then the interphone case. An interphone on a multi-channel card therefore gets 1
        // with its message even when channelFlags is null.
        if (w.device->GetKind() != CDevice::Kind::Multi) {
            theApp.SetError("A multi-channel audio device must be created.");
            return 0;
        }
        if (w.radio && (!channelFlags || count < 0)) {
            theApp.SetError("Invalid channel flags sent to SetComMultiXmit.");
            return 0;
        }
        if (w.interphone) {
            theApp.SetError(
                "SetComMultiXmit does nothing for an interphone; call SetComStereoXmit.");
            return 1;
        }
        // The radio pointer, the flag buffer and count go to the device together. The buffer is
        // read during this call, while the lock is held.
        w.device->SetTransmitPathChannels(w.radio.get(), channelFlags, count);
        return 1;
    });
}

HCY_EXPORT int hcySetRadioPTT(int device, int on, int channel) {
    return WithDevice(device, "Invalid audio device handle sent to SetRadioPTT.", [&](CDevice& d) {
        // PTT is keyed on the device rather than the radio, and on and channel are passed
        // unchecked. The result is always 1 for a known device.
        d.SetPTT(on, channel);
        return 1;
    });
}

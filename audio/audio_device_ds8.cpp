/*
 * Opens mono DirectSound capture at the library's default rate and current block size, starting
 * capture at once when VOX is on.
 */
#include "audio/audio_device_ds8.h"

#include "base/library.h"

CAudioDeviceDS8::~CAudioDeviceDS8() { CloseCapture(); }

int CAudioDeviceDS8::OpenCapture(const plat::GUID* device) {
    Lock lock(Mutex());
    const std::uint32_t rate = hcy::Library().m_nDefaultSampleRate.load();
    if (!OpenCaptureDS8(device, PcmFormat(1, rate), GetCaptureSize())) return 0;
    StartIfVox();
    return 1;
}

/*
 * Implements the one CLibrary: Library() creates it on first use, and its constructor sets every
 * default and registers ReportThreadError as the platform's thread error sink. Stores and clears
 * of the last error take the error mutex and bump the change counter, so a caller can compare
 * ErrorChanges() before and after a call. The range-checked setters store a last error whenever
 * they refuse a value.
 */
#include "base/library.h"

#include <cstdio>

#include "hcyplat/thread_boundary.h"
#include "hcyplat/window.h"

namespace hcy {
namespace {

// The platform's thread boundaries report here.
void ReportThreadError(const char* what, const char* error) {
    try {
        Library().SetErrorf("Error while %s: %s", what, error);
    } catch (...) {
        // Out of memory for the text: the report is lost, the thread goes on.
    }
}

}  // namespace

CLibrary::CLibrary() {
    ResetSettings();
    plat::SetThreadErrorSink(&ReportThreadError);
}

// Platform threads outlive an unloaded library: they report to it no more.
CLibrary::~CLibrary() { plat::SetThreadErrorSink(nullptr); }

// A function-local static is built on the first call, with concurrent first callers waiting until
// it is built, and is destroyed at exit.
CLibrary& Library() {
    static CLibrary library;
    return library;
}

// ---------------------------------------------------------------------------
// Last error

void CLibrary::SetError(const char* text) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    // The counter grows on every store, even of the same text, so any store between two reads of
    // ErrorChanges() shows.
    ++m_nErrorChanges;
    m_strLastError = "HCY ERROR: ";
    if (text) m_strLastError += text;
}

void CLibrary::SetErrorv(const char* format, va_list args) {
    char buffer[512];
    // Text longer than 511 characters is cut at 511 plus the terminator, never written past the
    // buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    SetError(buffer);
}

void CLibrary::SetErrorf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetErrorv(format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Defaults and switches

void CLibrary::ResetSettings() {
    m_nNextHandle = 1;
    m_nTickCount = 0;
    m_nHeartbeatTicks = 12;
    m_nRecvTimeoutTicks = 36;
    m_bRecvTimeoutSet = false;
    m_nDefaultNetwork = 1;
    m_bOldWindowsNT = false;
    m_hWnd = 0;
    m_hMsgWnd = 0;
    m_nCaptureSize = 2048;
    m_nDefaultSampleRate = 16000;
    m_bHlaHeartbeat = false;
    m_nHlaTickMode = 1;
    m_bAcceptEntityState = false;
    m_nEnablePDUs = 0;
    m_nProtocolVersion = 6;
    m_nMaxRecvValue = -1;
    m_nMultiDeviceChannelMask = 0;
}

bool CLibrary::SetCaptureSize(std::uint32_t bytes) {
    if (!CaptureSizeInRange(bytes)) return false;
    m_nCaptureSize = bytes;
    return true;
}

bool CLibrary::CaptureSizeInRange(std::uint32_t bytes) {
    // Both bounds are inclusive: 64 and 65536 pass, 63 and 65537 are refused.
    if (bytes >= kMinCaptureSize && bytes <= kMaxCaptureSize) return true;
    SetErrorf("Capture buffer size must be between %d and %d", static_cast<int>(kMinCaptureSize),
              static_cast<int>(kMaxCaptureSize));
    return false;
}

bool CLibrary::SetDefaultSampleRate(std::uint32_t hertz) {
    // Inclusive as well: 100 Hz is accepted, 99 Hz is refused.
    if (hertz < kMinSampleRate || hertz > kMaxSampleRate) {
        SetErrorf("Sample rate must be between %d and %d", static_cast<int>(kMinSampleRate),
                  static_cast<int>(kMaxSampleRate));
        return false;
    }
    m_nDefaultSampleRate = hertz;
    return true;
}

void CLibrary::ClearError() {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    ++m_nErrorChanges;
    m_strLastError.clear();
}

std::string CLibrary::LastError() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_strLastError;
}

const char* CLibrary::GetLastErrorText() {
    // Each thread keeps its own copy, valid until its next call.
    thread_local std::string copy;
    // LastError copies the text under the mutex, so a store by another thread cannot change this
    // thread's copy.
    copy = LastError();
    return copy.c_str();
}

// ---------------------------------------------------------------------------
// Host window

plat::BOOL CLibrary::PostToMsgWnd(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    // Loaded once, so the check and the post use the same window even if another thread clears it.
    const plat::HWND window = m_hMsgWnd.load();
    if (window == 0) return 0;
    // The post's own result is not checked: 1 means only that a window was set.
    plat::PostMessage(window, msg, wParam, lParam);
    return 1;
}

}  // namespace hcy

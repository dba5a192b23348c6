// The C face of the platform for hosts: message windows, the clock and the
// text of dialogs.
// Thin wrappers inside one error boundary (plat::CBoundary); every out
// pointer may be null.
#include "hcyplat/hcyplatform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hcyplat/clock.h"
#include "hcyplat/dialog.h"
#include "hcyplat/report.h"
#include "hcyplat/thread_boundary.h"
#include "hcyplat/window.h"

namespace {

// Copies a taken message into each non-null out pointer and returns 1; when nothing was taken it
// returns 0 and leaves the outs untouched.
int Deliver(bool taken, const plat::WindowMessage& m, uint32_t* message, uintptr_t* wParam,
            intptr_t* lParam) {
    if (!taken) return 0;
    if (message) *message = m.message;
    if (wParam) *wParam = m.wParam;
    if (lParam) *lParam = m.lParam;
    return 1;
}

}  // namespace

extern "C" {

using plat::CBoundary;
using plat::CBoundaryVoid;

int hcyplatTakeReport(char* text, int size) {
    // -1 is the result when the boundary catches a failure.
    return CBoundary("calling hcyplatTakeReport", -1, [&] { return plat::TakeReport(text, size); });
}

uintptr_t hcyplatCreateWindow(void) {
    // The boundary returns 0, meaning no window, if creation throws.
    return CBoundary("calling hcyplatCreateWindow", uintptr_t{0},
                     [] { return plat::CreateMessageWindow(); });
}

int hcyplatDestroyWindow(uintptr_t window) {
    return CBoundary("calling hcyplatDestroyWindow", 0,
                     [&] { return plat::DestroyMessageWindow(window) ? 1 : 0; });
}

int hcyplatPeekWindowMessage(uintptr_t window, uint32_t* message, uintptr_t* wParam,
                             intptr_t* lParam) {
    return CBoundary("calling hcyplatPeekWindowMessage", 0, [&] {
        plat::WindowMessage m;
        return Deliver(plat::PeekWindowMessage(window, m), m, message, wParam, lParam);
    });
}

int hcyplatWaitWindowMessage(uintptr_t window, uint32_t timeoutMs, uint32_t* message,
                             uintptr_t* wParam, intptr_t* lParam) {
    return CBoundary("calling hcyplatWaitWindowMessage", 0, [&] {
        plat::WindowMessage m;
        return Deliver(plat::WaitWindowMessage(window, m, timeoutMs), m, message, wParam, lParam);
    });
}

void hcyplatUseManualClock(void) {
    CBoundaryVoid("calling hcyplatUseManualClock", [] { plat::UseManualClock(); });
}

void hcyplatUseRealClock(void) {
    CBoundaryVoid("calling hcyplatUseRealClock", [] { plat::UseRealClock(); });
}

void hcyplatAdvanceClock(uint32_t milliseconds) {
    CBoundaryVoid("calling hcyplatAdvanceClock", [&] { plat::AdvanceClock(milliseconds); });
}

void hcyplatUseTextDialogs(int on) {
    CBoundaryVoid("calling hcyplatUseTextDialogs", [&] {
        // Nonzero forces text dialogs; zero returns to the automatic choice, not to windows.
        plat::SetDefaultDialogRendering(on ? plat::DialogRendering::Text
                                           : plat::DialogRendering::Automatic);
    });
}

int hcyplatChooseDialogRow(int index, int row) {
    return CBoundary("calling hcyplatChooseDialogRow", 0, [&] {
        // A negative index is refused before the cast, which would otherwise turn it into a huge
        // size_t.
        return index >= 0 && plat::ChooseOpenDialogRow(static_cast<std::size_t>(index), row) ? 1
                                                                                             : 0;
    });
}

int hcyplatGetDialogRendering(int index) {
    // -1 when index is negative or no rendering is reported for it; Window maps to
    // HCYPLAT_DIALOG_WINDOW and any other rendering to HCYPLAT_DIALOG_TEXT.
    const auto rendering =
        index >= 0 ? plat::OpenDialogRendering(static_cast<std::size_t>(index)) : std::nullopt;
    if (!rendering) return -1;
    return *rendering == plat::DialogRendering::Window ? HCYPLAT_DIALOG_WINDOW
                                                       : HCYPLAT_DIALOG_TEXT;
}

int hcyplatGetDialogText(int index, char* text, int size) {
    return CBoundary("calling hcyplatGetDialogText", -1, [&] {
        const std::vector<std::string> texts = plat::OpenDialogTexts();
        // An index outside the open dialogs returns -1 without touching text.
        if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) return -1;
        const std::string& t = texts[static_cast<std::size_t>(index)];
        // Copies at most size - 1 bytes and always ends with NUL, but returns the full length, so
        // a caller can size a buffer. Example: 'hello' with size 4 gives 'hel' and returns 5.
        if (text && size > 0) {
            const std::size_t n = std::min(t.size(), static_cast<std::size_t>(size) - 1);
            std::memcpy(text, t.data(), n);
            text[n] = '\0';
        }
        // The length is capped at INT_MAX so that it fits the int result.
        return static_cast<int>(std::min<std::size_t>(t.size(), 0x7FFFFFFF));
    });
}

}  // extern "C"

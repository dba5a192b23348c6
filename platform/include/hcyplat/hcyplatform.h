/* SPDX-License-Identifier: Apache-2.0 */
/**
 * @file
 * @brief The platform library (libhcyplatform.so): what every host of
 * Halcyra needs beside halcyra.h, from C or C++.
 *
 * Message windows that receive the library's notices, the clock, the
 * virtual sound system's endpoints (the library's devices open them by GUID
 * or wave-input id) and its sound back ends, host sound objects, the
 * platform's reports, and the text of the library's status dialogs.
 *
 * @par Results
 * 1 for success and 0 for failure, unless a function says otherwise. The
 * platform keeps no last error: a failed call says nothing more (what it
 * could not do for the library goes to the reports, hcyplatTakeReport()).
 *
 * @par Threads
 * Every function may be called from any thread, from several at once,
 * unless its documentation says otherwise.
 */
#ifndef HCYPLAT_HCYPLATFORM_H
#define HCYPLAT_HCYPLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @cond INTERNAL */
#define HCYPLAT_API __attribute__((visibility("default")))
/** @endcond */

/** @name Message windows
 * A message window is a handle with a queue of messages (at most 10000
 * wait; later ones are dropped until some are taken). The library posts its
 * notices (WM_CLIENT_RADIO_ACTIVITY) to the window given to hcyInit() or
 * hcySetMsgWnd().
 * @{ */

/**
 * @brief Makes a message window.
 * @return Its handle, never 0; pass it to hcyInit() or hcySetMsgWnd().
 */
HCYPLAT_API uintptr_t hcyplatCreateWindow(void);
/**
 * @brief Destroys a message window and drops the messages that wait in it;
 * later posts to it are lost.
 * @param window A message window.
 * @return 1, or 0 for a handle that names no window.
 */
HCYPLAT_API int hcyplatDestroyWindow(uintptr_t window);
/**
 * @brief Takes the oldest message posted to the window, without waiting.
 * @param window A message window.
 * @param message Gets the message (may be null).
 * @param wParam Gets its first parameter (may be null).
 * @param lParam Gets its second parameter (may be null).
 * @return 1 when one was taken; 0 when the queue is empty or the window
 *         unknown.
 */
HCYPLAT_API int hcyplatPeekWindowMessage(uintptr_t window, uint32_t* message, uintptr_t* wParam,
                                         intptr_t* lParam);
/**
 * @brief Takes the oldest message posted to the window, waiting for one.
 * @param window A message window.
 * @param timeoutMs The longest wait [ms of real time, also on the manual
 *        clock].
 * @param message Gets the message (may be null).
 * @param wParam Gets its first parameter (may be null).
 * @param lParam Gets its second parameter (may be null).
 * @return 1 when one was taken; 0 when none came in time or the window is
 *         unknown.
 */
HCYPLAT_API int hcyplatWaitWindowMessage(uintptr_t window, uint32_t timeoutMs, uint32_t* message,
                                         uintptr_t* wParam, intptr_t* lParam);
/** @} */

/** @name The clock
 * The real clock runs by itself (the default). The manual clock, for
 * tests, stands still until hcyplatAdvanceClock() moves it: every timer
 * (heartbeats, device blocks, playback) runs only then, on the advancing
 * thread, in time order.
 * @{ */

/**
 * @brief Switches to the manual clock.
 * @par Thread
 * Any, while no timer exists: before hcyInit(), or after hcyExit() with no
 * device open.
 */
HCYPLAT_API void hcyplatUseManualClock(void);
/**
 * @brief Switches back to the real clock.
 * @par Thread
 * Any, while no timer exists: before hcyInit(), or after hcyExit() with no
 * device open.
 */
HCYPLAT_API void hcyplatUseRealClock(void);
/**
 * @brief Manual clock only (no effect on the real one): moves time forward,
 * running every timer due on the way on the calling thread.
 * @param milliseconds How far [ms].
 * @par Thread
 * Any but a timer's own work (on the manual clock, a data-device callback):
 * advances from several threads take turns.
 */
HCYPLAT_API void hcyplatAdvanceClock(uint32_t milliseconds);
/** @} */

/** @name Virtual sound endpoints
 * Endpoints are listed for the library's device enumeration in the order
 * they are made; the first of each list is the default device. On the real
 * clock each open endpoint runs on a thread of its own; on the manual clock
 * hcyplatAdvanceClock() mixes and captures. Endpoints are named by their
 * GUID; a GUID that names no endpoint fails each call.
 * @{ */

/** A sound device's identifier, laid out like the library's HCYGUID. */
typedef struct hcyplat_guid {
    uint32_t Data1;   /**< First 4 bytes. */
    uint16_t Data2;   /**< Next 2 bytes. */
    uint16_t Data3;   /**< Next 2 bytes. */
    uint8_t Data4[8]; /**< Last 8 bytes. */
} hcyplat_guid;

/**
 * @brief Makes an output: it mixes what the library plays into its sink (at
 * first none: see hcyplatSetOutputWavFile() and the others).
 * @param description Its name in the device lists (may be null: none).
 * @param rate Its rate [Hz], 100 to 200000; 0: 16000.
 * @param channels Its channels, 1 to 32; 0: 2.
 * @param guid Gets its GUID (may be null).
 * @return Its index in the output list, or -1 for a bad rate or channels.
 */
HCYPLAT_API int hcyplatCreateOutputEndpoint(const char* description, uint32_t rate, int channels,
                                            hcyplat_guid* guid);
/**
 * @brief Makes an input: it feeds the library's capture (at first
 * silence).
 * @param description Its name in the device lists (may be null: none).
 * @param guid Gets its GUID (may be null).
 * @param waveInId Gets its wave-input device id (may be null).
 * @return Its index in the input list.
 */
HCYPLAT_API int hcyplatCreateInputEndpoint(const char* description, hcyplat_guid* guid,
                                           uint32_t* waveInId);
/**
 * @brief Unlists every endpoint; devices open on them keep them until they
 * close.
 */
HCYPLAT_API void hcyplatRemoveSoundEndpoints(void);
/**
 * @brief Chooses who makes the devices of a host that made no endpoints
 * itself, and replaces every endpoint listed now.
 *
 * "virtual": one output that plays into nothing and one silent input;
 * "alsa" (where built): the machine's sound devices, the system's default
 * first; "auto" (the default, or what the environment variable
 * HCY_AUDIO_BACKEND names): the first real back end that finds a default
 * device, else "virtual".
 * @param name The back end.
 * @return 1; 0 for an unknown name or a back end that finds no device (the
 *         lists are then empty).
 * @par Thread
 * Before hcyInit(), which lists the devices.
 */
HCYPLAT_API int hcyplatUseSoundBackend(const char* name);
/**
 * @brief Gives an output a WAV file as its sink: 16-bit PCM in the
 * output's format, complete after every mixing step.
 * @param output An output.
 * @param path The file, created or replaced.
 * @return 1; 0 for an unknown output or a file that cannot be written.
 */
HCYPLAT_API int hcyplatSetOutputWavFile(const hcyplat_guid* output, const char* path);
/**
 * @brief Gives an output a memory sink, read with hcyplatReadOutputMemory().
 * @param output An output.
 * @return 1; 0 for an unknown output.
 */
HCYPLAT_API int hcyplatSetOutputMemory(const hcyplat_guid* output);
/**
 * @brief Gives an output a sink that drops what it mixes.
 * @param output An output.
 * @return 1; 0 for an unknown output.
 */
HCYPLAT_API int hcyplatSetOutputNull(const hcyplat_guid* output);
/**
 * @brief Takes the oldest frames from an output's memory sink.
 * @param output An output with a memory sink.
 * @param samples Gets the frames, interleaved (maxFrames times the output's
 *        channels); may be null when maxFrames is 0.
 * @param maxFrames The most frames to take.
 * @return The frames taken, or -1 when the output has no memory sink.
 */
HCYPLAT_API int hcyplatReadOutputMemory(const hcyplat_guid* output, int16_t* samples,
                                        int maxFrames);
/**
 * @brief Gives an input a WAV file (16-bit PCM) as its source, resampled to
 * the rate the library captures at. The file is read only while a device
 * captures from the input.
 * @param input An input.
 * @param path The file.
 * @param loop Non-zero: repeat it; 0: silence follows it.
 * @return 1; 0 for an unknown input or a file that cannot be read as one.
 */
HCYPLAT_API int hcyplatSetInputWavFile(const hcyplat_guid* input, const char* path, int loop);
/**
 * @brief Gives an input silence as its source.
 * @param input An input.
 * @return 1; 0 for an unknown input.
 */
HCYPLAT_API int hcyplatSetInputSilence(const hcyplat_guid* input);
/**
 * @brief Gives an input a sine tone as its source.
 * @param input An input.
 * @param hz Its frequency, 0 to 100000 [Hz].
 * @param amplitude Its peak, 0 to 32767 [16-bit sample units].
 * @return 1; 0 for an unknown input or a value out of range.
 */
HCYPLAT_API int hcyplatSetInputTone(const hcyplat_guid* input, double hz, double amplitude);
/**
 * @brief When the first frame of the endpoint's current sink or source (a
 * WAV file, ...) was played or captured: one time line for every process of
 * the machine.
 * @param endpoint An output or input.
 * @param seconds Gets the time [s on the system's monotonic clock; on the
 *        manual clock: its time].
 * @return 1; 0 before that frame, or for an unknown endpoint.
 */
HCYPLAT_API int hcyplatGetStreamStart(const hcyplat_guid* endpoint, double* seconds);
/**
 * @brief Mixes frames of an output now, on the calling thread, on top of
 * what the clock drives (an output no device has open mixes nothing
 * audible).
 * @param output An output.
 * @param frames How many.
 * @return 1; 0 for an unknown output.
 */
HCYPLAT_API int hcyplatPumpOutput(const hcyplat_guid* output, uint32_t frames);
/**
 * @brief Captures frames of an input now, on the calling thread, on top of
 * what the clock drives (an input no device has open captures nothing).
 * @param input An input.
 * @param frames How many.
 * @return 1; 0 for an unknown input.
 */
HCYPLAT_API int hcyplatPumpInput(const hcyplat_guid* input, uint32_t frames);
/** @} */

/** @name Host sound objects
 * For the library's opens that take a host's DirectSound object and
 * primary buffer (hcyOpenAudioDevice(), hcyOpenAudioDeviceEx(),
 * hcyOpenSplitDevice(), hcyOpenRecordDeviceEx()). A handle stays valid
 * until it is given back; a device opened with it keeps the object while
 * open.
 * @{ */

/**
 * @brief Makes a DirectSound object on an output.
 * @param output An output; null: the default output.
 * @return An opaque handle, or null on failure.
 */
HCYPLAT_API void* hcyplatCreateDirectSound(const hcyplat_guid* output);
/**
 * @brief Makes the primary buffer of a DirectSound object, in 16-bit PCM.
 * @param directSound A handle of hcyplatCreateDirectSound().
 * @param rate Its rate [Hz].
 * @param channels Its channels, 1 to 32.
 * @return An opaque handle, or null on failure.
 */
HCYPLAT_API void* hcyplatCreatePrimaryBuffer(void* directSound, uint32_t rate, int channels);
/**
 * @brief Gives a handle of hcyplatCreateDirectSound() or
 * hcyplatCreatePrimaryBuffer() back.
 * @param handle The handle; one not handed out is ignored.
 */
HCYPLAT_API void hcyplatReleaseSoundHandle(void* handle);
/** @} */

/** @name Reports
 * What the platform could not do for the library (a raised thread priority
 * the system refused, a sound device that failed), one line of text each,
 * oldest first. The platform never writes to the terminal: a host takes
 * the reports and prints or routes them. At most 32 wait; later ones are
 * dropped until some are taken.
 * @{ */

/**
 * @brief Takes the oldest report.
 * @param text Gets at most size - 1 bytes of it and a NUL (may be null).
 * @param size The bytes at text.
 * @return Its length [bytes], or -1 when none waits.
 */
HCYPLAT_API int hcyplatTakeReport(char* text, int size);
/** @} */

/** @name Dialogs
 * The library's radio status dialogs (hcyShowRadioData()): a window where
 * an X display opens, else text that the host draws itself. Open dialogs
 * are counted from 0, oldest first; a closed one no longer counts.
 * @{ */

/** How a dialog is drawn (hcyplatGetDialogRendering()). */
enum {
    HCYPLAT_DIALOG_TEXT = 0,  /**< As text only: hcyplatGetDialogText(). */
    HCYPLAT_DIALOG_WINDOW = 1 /**< As a window on the display. */
};

/**
 * @brief Chooses how dialogs opened from now on are drawn.
 * @param on Non-zero: as text only, even where a display exists; 0: as a
 *        window where a display opens (the default).
 */
HCYPLAT_API void hcyplatUseTextDialogs(int on);
/**
 * @brief How an open dialog is drawn: a host that asked for windows learns
 * whether the display opened (a stale DISPLAY, a stopped X server leave the
 * dialog text).
 * @param index The dialog, from 0.
 * @return #HCYPLAT_DIALOG_WINDOW or #HCYPLAT_DIALOG_TEXT; -1 when fewer
 *         dialogs are open.
 */
HCYPLAT_API int hcyplatGetDialogRendering(int index);
/**
 * @brief The text rendering of an open dialog, however it is drawn: a title
 * line, then the dialog on a grid of characters.
 * @param index The dialog, from 0.
 * @param text Gets at most size - 1 bytes of it and a NUL (may be null).
 * @param size The bytes at text.
 * @return Its length [bytes], or -1 when fewer dialogs are open.
 */
HCYPLAT_API int hcyplatGetDialogText(int index, char* text, int size);
/**
 * @brief Selects a row of an open dialog's list, as a user's click on it
 * would: a radio status dialog then fills its PDU Data and Model Results
 * with that transmitter's.
 * @param index The dialog, from 0.
 * @param row The row, from 0 at the top; -1: none.
 * @return 1; 0 when fewer dialogs are open or the list has no such row.
 */
HCYPLAT_API int hcyplatChooseDialogRow(int index, int row);
/** @} */

#ifdef __cplusplus
}
#endif

#endif

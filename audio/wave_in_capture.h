#pragma once
// Capture through wave input (mono, stereo or multi-channel frames).
//
//   wave-input callback (pumping thread) --> arrived blocks, in order
//       --WM_CAPTURE_*--> capture thread, device mutex held:
//       --> DeliverCapture of the device
//       --> the block goes back to the pool; while capturing, one new block
//           is queued for each one that came back
//
// Queuing a block and stopping happen under the device's mutex, so no block
// is queued after a stop and the input always closes; the thread starts
// only once the input is open and ends by an explicit quit and a join.
//
// A stop delivers, before it returns and on the stopping thread, every
// block that arrived and is not delivered yet, the partly filled one the
// reset hands back last: a device that unkeys after its stop has sent every
// sample captured before it. The capture thread takes a block off the
// arrived list only with the device's mutex held, so no block it holds can
// be overtaken by a stop. WaitForDeliveries (the record device) waits, with
// the mutex free, until every block handed back before has been handled.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "audio/capture.h"
#include "hcyplat/mmsystem.h"
#include "hcyplat/thread.h"

class CWaveInCapture final : public CCapture {
public:
    // blockBytes gives the size of each block when it is queued [bytes]
    // (called with the mutex held).
    CWaveInCapture(const Owner& owner, std::function<std::uint32_t()> blockBytes);
    ~CWaveInCapture() override;  // closes what is still open, quietly

    // Mutex held. Opens wave input `id` in `format`, then starts the capture
    // thread; on failure stores the open message and returns false, with
    // waveInOpen's result in `result` when asked for.
    bool Open(plat::UINT id, const plat::WAVEFORMATEX& format, plat::MMRESULT* result = nullptr);

    bool Start() override;
    // Mutex held. Stops and delivers what arrived (see above).
    void Stop() override;
    // Mutex held. Stop, with the reset's result: false when the input
    // refused it.
    bool StopDelivering();
    // Mutex not held. Returns once the capture thread has handled every
    // block the input handed back before the call.
    void WaitForDeliveries();
    bool Close() override;
    bool IsThreadRunning() const override { return m_bThreadRunning.load(); }

private:
    // One queued block: its header and data, reused across queues.
    struct Block {
        plat::WAVEHDR header;
        std::vector<char> data;
    };

    // A block the input handed back: delivered when it holds samples that
    // came while capturing or draining.
    struct Arrived {
        plat::WAVEHDR* header;
        plat::HWAVEIN hwi;
        bool deliver;
    };

    // Mutex held for the four below.
    bool QueueBlock();
    Block* TakeBlock();
    void GiveBack(Block* block);
    // Takes the oldest arrived block, delivers it when it should be, gives
    // it back and, while capturing, queues a new one; false when none
    // arrived.
    bool HandleOldest();
    // Stops, resets and closes the input (mutex taken); false when the
    // close was refused.
    bool CloseInput();
    void EndThread();

    void CaptureThread();
    // True when the message ends the loop.
    bool HandleMessage(const plat::MSG& msg);
    // Counts a handed-back block as handled (delivered or dropped).
    void BlockHandled();
    static void WaveInProc(plat::HWAVEIN hwi, plat::UINT message, plat::DWORD_PTR instance,
                           plat::DWORD_PTR param1, plat::DWORD_PTR param2);

    const std::function<std::uint32_t()> m_blockBytes;
    plat::HWAVEIN m_hWaveIn = 0;  // mutex held; open unless the state is Closed
    plat::Thread m_thread;
    std::atomic<plat::ThreadId> m_nThreadId{0};
    std::atomic<bool> m_bThreadRunning{false};
    std::vector<std::unique_ptr<Block>> m_blocks;  // every block, owned (mutex held)
    std::vector<Block*> m_freeBlocks;

    // Blocks the input handed back and not handled yet, in order; blocks
    // handed back (counted by the callback) and blocks handled;
    // WaitForDeliveries waits for the second count to reach the first.
    std::mutex m_countMutex;
    std::condition_variable m_allHandled;
    std::deque<Arrived> m_arrived;                    // countMutex
    std::uint64_t m_nHandedBack = 0, m_nHandled = 0;  // countMutex
};

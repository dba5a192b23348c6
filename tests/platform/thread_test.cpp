// Thread message queues: order, bound, failed posts and payload ownership.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hcyplat/hcyplatform.h"
#include "hcyplat/thread.h"
#include "hcyplat/thread_boundary.h"

namespace {

using namespace std::chrono_literals;

// Counts its own destruction, so a test can see who freed a payload.
struct Tracked final : plat::MessagePayload {
    // Holds a reference, so the counter must outlive every payload. The destructor's increment is
    // how a test sees that a refused post, a destroyed queue or an ended thread freed the payload.
    explicit Tracked(std::atomic<int>& c) : counter(c) {}
    ~Tracked() override { counter.fetch_add(1); }
    std::atomic<int>& counter;
};

// Returns the payload as the base type PostThreadMessage takes. The call takes ownership whether
// it succeeds or not, as the tests' counts show.
std::unique_ptr<plat::MessagePayload> Track(std::atomic<int>& counter) {
    return std::make_unique<Tracked>(counter);
}

// The test thread gets a queue before each test and loses it after, so messages left by one test
// are freed and never read by the next.
class ThreadMessages : public ::testing::Test {
protected:
    void SetUp() override { plat::EnsureMessageQueue(); }
    void TearDown() override { plat::DestroyMessageQueue(); }
    std::atomic<int> destroyed{0};
};

TEST_F(ThreadMessages, OwnQueueIsFirstInFirstOutHoldsTenThousandAndAFailedPostFreesItsPayload) {
    const plat::ThreadId self = plat::GetCurrentThreadId();
    ASSERT_NE(self, 0u);
    // Fills the queue to kMessageQueueLimit with message WM_USER + i % 5, wParam i and lParam -i.
    // The next post is refused, its payload is freed at once, and the count stays at the limit.
    // The first five read back in posting order, WM_USER + 0 to + 4, and removing them makes room.
    for (std::size_t i = 0; i < plat::kMessageQueueLimit; ++i)
        ASSERT_TRUE(plat::PostThreadMessage(self, plat::WM_USER + (i % 5), i,
                                            -static_cast<plat::LPARAM>(i)))
            << i;
    EXPECT_FALSE(plat::PostThreadMessage(self, plat::WM_USER, 0, 0, Track(destroyed)));
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(plat::QueuedMessageCount(self), plat::kMessageQueueLimit);
    plat::MSG m;
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(plat::PeekMessage(m));
        EXPECT_EQ(m.message, plat::WM_USER + i);
        EXPECT_EQ(m.wParam, i);
        EXPECT_EQ(m.lParam, -static_cast<plat::LPARAM>(i));
    }
    EXPECT_TRUE(plat::PostThreadMessage(self, plat::WM_USER, 1, 0)) << "room again";
}

TEST_F(ThreadMessages, PeekWithoutRemoveLeavesPayloadQueued) {
    const plat::ThreadId self = plat::GetCurrentThreadId();
    ASSERT_TRUE(plat::PostThreadMessage(self, plat::WM_USER, 7, 0,
                                        plat::MakePayload<std::string>("224.1.2.3")));
    plat::MSG look;
    // false peeks without removing. The copy carries wParam but a null payload, which stays with
    // the queued message until the removing peek hands it over.
    ASSERT_TRUE(plat::PeekMessage(look, false));
    EXPECT_EQ(look.wParam, 7u);
    EXPECT_EQ(look.payload, nullptr);

    plat::MSG taken;
    ASSERT_TRUE(plat::PeekMessage(taken));
    ASSERT_NE(plat::PayloadAs<std::string>(taken.payload), nullptr);
    EXPECT_EQ(*plat::PayloadAs<std::string>(taken.payload), "224.1.2.3");
    EXPECT_EQ(plat::PayloadAs<int>(taken.payload), nullptr) << "wrong type reads as null";
}

TEST_F(ThreadMessages, DestroyedQueueAndUnknownThreadsRefusePostsAndFreeThePayloads) {
    const plat::ThreadId self = plat::GetCurrentThreadId();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(plat::PostThreadMessage(self, plat::WM_USER, 0, 0, Track(destroyed)));
    // Destroying the queue frees the three queued payloads. Afterwards, posts to this thread, to
    // id 0 and to an unknown id are each refused and each payload is still freed: 3 + 3 = 6.
    plat::DestroyMessageQueue();
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_EQ(plat::QueuedMessageCount(self), 0u);
    for (plat::ThreadId id : {self, plat::ThreadId{0}, plat::ThreadId{0xFFFFFFF0u}})
        EXPECT_FALSE(plat::PostThreadMessage(id, plat::WM_USER, 0, 0, Track(destroyed))) << id;
    EXPECT_EQ(destroyed.load(), 6);
}

TEST_F(ThreadMessages, WaitMessageTakesPostFromAnotherThread) {
    const plat::ThreadId self = plat::GetCurrentThreadId();
    plat::MSG m;
    // A 0 ms wait on an empty queue returns false at once. The 10 s wait blocks until the poster's
    // message arrives, and the poster makes no queue of its own to post.
    EXPECT_FALSE(plat::WaitMessage(m, 0ms));
    std::thread poster([self] { plat::PostThreadMessage(self, plat::WM_USER + 9, 0, 0); });
    ASSERT_TRUE(plat::WaitMessage(m, 10s));
    EXPECT_EQ(m.message, plat::WM_USER + 9);
    poster.join();
}

TEST_F(ThreadMessages, ForeignThreadsGetDistinctIdsAndQueuesEndWithThem) {
    std::atomic<plat::ThreadId> other{0};
    // The thread makes its own queue, posts to itself and ends without reading. Its queue goes
    // with it, freeing the payload, and its id then refuses posts.
    std::thread t([&] {
        plat::EnsureMessageQueue();
        other = plat::GetCurrentThreadId();
        plat::PostThreadMessage(other, plat::WM_USER, 0, 0, Track(destroyed));
    });
    t.join();
    ASSERT_NE(other.load(), 0u);
    EXPECT_NE(other.load(), plat::GetCurrentThreadId());
    EXPECT_EQ(destroyed.load(), 1) << "the queue of an ended thread freed its payload";
    EXPECT_FALSE(plat::PostThreadMessage(other, plat::WM_USER, 0, 0));
}

// No queue is made for the test thread here. Thread bodies read their queue without calling
// EnsureMessageQueue, and posts to t.Id() succeed right after Start.
class PlatThread : public ::testing::Test {
protected:
    std::atomic<int> destroyed{0};
};

TEST_F(PlatThread, PostRightAfterStartIsReceivedInOrderUntilQuit) {
    std::latch go(1);
    std::vector<plat::UINT> received;
    plat::ThreadId seenId = 0;
    plat::MSG quit;
    plat::Thread t;
    ASSERT_TRUE(t.Start(
        [&] {
            go.wait();  // the posts below land before this thread looks at its queue
            seenId = plat::GetCurrentThreadId();
            plat::MSG m;
            while (plat::GetMessage(m)) received.push_back(m.message);
            // GetMessage returns false on WM_QUIT and leaves it in m, so received holds only the
            // two earlier messages and quit keeps wParam 3.
            quit = std::move(m);
        },
        "hcy-test-worker"));
    ASSERT_NE(t.Id(), 0u);
    EXPECT_TRUE(plat::PostThreadMessage(t.Id(), plat::WM_USER + 1, 0, 0));
    EXPECT_TRUE(plat::PostThreadMessage(t.Id(), plat::WM_USER + 2, 0, 0));
    EXPECT_TRUE(plat::PostThreadMessage(t.Id(), plat::WM_QUIT, 3, 0));
    go.count_down();
    // Join orders the body's writes to received, seenId and quit before the checks read them.
    t.Join();
    EXPECT_EQ(seenId, t.Id());
    EXPECT_EQ(received, (std::vector<plat::UINT>{plat::WM_USER + 1, plat::WM_USER + 2}));
    EXPECT_EQ(quit.message, plat::WM_QUIT);
    EXPECT_EQ(quit.wParam, 3u);
}

TEST_F(PlatThread, PostQuitMessageEndsOwnLoop) {
    int handled = 0;
    plat::Thread t;
    ASSERT_TRUE(t.Start([&] {
        // The user message is queued before the quit, so GetMessage handles one message and then
        // stops, leaving handled at 1.
        plat::PostThreadMessage(plat::GetCurrentThreadId(), plat::WM_USER, 0, 0);
        plat::PostQuitMessage(0);
        plat::MSG m;
        while (plat::GetMessage(m)) ++handled;
    }));
    t.Join();
    EXPECT_EQ(handled, 1);
}

TEST_F(PlatThread, EndedThreadFreesPendingPayloadsAndRefusesPosts) {
    std::latch release(1);
    plat::Thread t;
    // The body only waits and never reads its queue, so the four posts stay queued until the
    // thread ends. Ending frees all four, and the post after Join is refused and its payload
    // freed, making 5.
    ASSERT_TRUE(t.Start([&] { release.wait(); }));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(plat::PostThreadMessage(t.Id(), plat::WM_USER, 0, 0, Track(destroyed)));
    EXPECT_EQ(plat::QueuedMessageCount(t.Id()), 4u);
    release.count_down();
    t.Join();
    EXPECT_EQ(destroyed.load(), 4);
    EXPECT_FALSE(plat::PostThreadMessage(t.Id(), plat::WM_USER, 0, 0, Track(destroyed)));
    EXPECT_EQ(destroyed.load(), 5);
}

TEST_F(PlatThread, IdsAreUniqueAndDestructorJoins) {
    std::atomic<int> ran{0};
    plat::ThreadId a = 0, b = 0;
    {
        // Leaving this scope destroys t1 and t2, whose destructors join, so both bodies have run
        // before ran is read.
        plat::Thread t1, t2;
        ASSERT_TRUE(t1.Start([&] { ++ran; }));
        ASSERT_TRUE(t2.Start([&] { ++ran; }));
        a = t1.Id();
        b = t2.Id();
        EXPECT_FALSE(t1.Start([] {})) << "a running thread is not started twice";
    }
    EXPECT_EQ(ran.load(), 2);
    EXPECT_NE(a, b);
    EXPECT_NE(a, plat::GetCurrentThreadId());
    plat::Thread t3;
    ASSERT_TRUE(t3.Start([] {}));
    EXPECT_GT(t3.Id(), b) << "ids are not reused";
}

TEST_F(PlatThread, SetPriorityKeepsRequestWhetherOrNotTheSystemAgrees) {
    std::latch release(1);
    plat::Thread t;
    EXPECT_FALSE(t.SetPriority(plat::THREAD_PRIORITY_TIME_CRITICAL)) << "not started";
    ASSERT_TRUE(t.Start([&] { release.wait(); }));
    // The requested level starts at THREAD_PRIORITY_NORMAL. Once SetPriority returns true,
    // RequestedPriority reports the new level.
    EXPECT_EQ(t.RequestedPriority(), plat::THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(t.SetPriority(plat::THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(t.RequestedPriority(), plat::THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(t.SetPriority(7)) << "not a priority level";
    release.count_down();
    t.Join();
}

// Whatever a thread body throws ends at the thread's boundary: the sink
// hears what the thread was doing, the thread ends, the process goes on.
TEST_F(PlatThread, ABodyThatThrowsEndsItsThreadAndReachesTheErrorSink) {
    // Static because the sink lambda captures nothing. The mutex serialises reports from the three
    // threads, which may throw at the same time.
    static std::mutex mu;
    static std::vector<std::string> reports;
    reports.clear();  // a repeated run starts with none
    // SetThreadErrorSink returns the previous sink, which is restored after the threads are
    // joined.
    const auto previous = plat::SetThreadErrorSink([](const char* what, const char* error) {
        std::lock_guard<std::mutex> lock(mu);
        reports.push_back(std::string(what) + " / " + error);
    });
    {
        plat::Thread a, b, c;
        // Three kinds of throw: a std::exception reports its what() text, bad_alloc reports Out of
        // memory., and a non-exception such as 42 reports Unexpected internal error. A thread
        // without a name shows as (unnamed).
        ASSERT_TRUE(a.Start([] { throw std::runtime_error("boom"); }, "hcy-test"));
        ASSERT_TRUE(b.Start([] { throw 42; }));
        ASSERT_TRUE(c.Start([] { throw std::bad_alloc(); }, "hcy-test"));
        a.Join();
        b.Join();
        c.Join();
        EXPECT_FALSE(plat::PostThreadMessage(a.Id(), plat::WM_USER, 0, 0)) << "queue gone";
    }
    plat::SetThreadErrorSink(previous);
    // Sorted because the threads report in whichever order they fail.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "running thread (unnamed) / Unexpected internal error.",
                           "running thread hcy-test / Out of memory.",
                           "running thread hcy-test / boom",
                       }));
}

// No exception reaches a C caller of the platform: a function whose body
// throws returns its failure value, and the sink hears which function it was
// (an escaping exception would end a C host).
TEST(PlatformCFunctions, ABodyThatThrowsReturnsTheFailureValueAndReachesTheErrorSink) {
    // Reports come from this thread only, so no mutex is needed; static because the lambda
    // captures nothing.
    static std::vector<std::string> reports;
    reports.clear();
    const auto previous = plat::SetThreadErrorSink([](const char* what, const char* error) {
        reports.push_back(std::string(what) + " / " + error);
    });
    const hcyplat_guid none{};
    int16_t sample = 0;
    // Each entry pairs the context the sink is told with a call and a check of its failure value:
    // 0 for the window, -1 for the read and false for DirectSound. hcyplatAdvanceClock returns
    // nothing, so its comma expression yields true and only its report is checked.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"calling hcyplatCreateWindow", [] { return hcyplatCreateWindow() == 0; }},
        {"calling hcyplatReadOutputMemory",
         [&] { return hcyplatReadOutputMemory(&none, &sample, 1) == -1; }},
        {"calling hcyplatCreateDirectSound", [] { return !hcyplatCreateDirectSound(nullptr); }},
        {"calling hcyplatAdvanceClock", [] { return hcyplatAdvanceClock(1), true; }},
    };
    for (const auto& [what, failed] : calls) {
        // Makes the body of the call named by what throw injected fault. Passing nullptr below
        // turns this off before the sink is restored.
        plat::InjectThreadFaultForTest(what);
        EXPECT_TRUE(failed()) << what;
    }
    plat::InjectThreadFaultForTest(nullptr);
    plat::SetThreadErrorSink(previous);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "calling hcyplatCreateWindow / injected fault",
                           "calling hcyplatReadOutputMemory / injected fault",
                           "calling hcyplatCreateDirectSound / injected fault",
                           "calling hcyplatAdvanceClock / injected fault",
                       }));
}
// In a child process that may not raise priorities (even as root): three
// threads that throw, each asked for a raised priority. Exits 0 when the
// reports hold the refusal once and the three errors.
[[noreturn]] void RefusePrioritiesAndCountReports() {
    // Drops CAP_SYS_NICE from the effective and permitted sets and sets the real-time priority
    // limit to 0, so raising a thread's priority fails even for root. Version 3 headers take two
    // data structs, and CAP_SYS_NICE is below 32, so it sits in caps[0].
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    syscall(SYS_capget, &header, caps);
    caps[0].effective &= ~(1u << CAP_SYS_NICE);
    caps[0].permitted &= ~(1u << CAP_SYS_NICE);
    syscall(SYS_capset, &header, caps);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    // No sink, so errors and the refusal go to the platform's reports, read back below.
    plat::SetThreadErrorSink(nullptr);
    for (int i = 0; i < 3; ++i) {
        std::latch asked(1);
        plat::Thread t;
        // The latch keeps the body from throwing until SetPriority has been asked, so each of the
        // three threads is alive when its raise is refused.
        t.Start([&] {
            asked.wait();
            throw std::runtime_error("boom");
        });
        t.SetPriority(plat::THREAD_PRIORITY_ABOVE_NORMAL);
        asked.count_down();
        t.Join();
    }
    int refusals = 0, errors = 0;
    char text[256];
    // hcyplatTakeReport returns a negative value once no report is left. Each report is matched
    // either as the refusal or as the exact error text.
    while (hcyplatTakeReport(text, sizeof text) >= 0) {
        refusals += std::string(text).find("refused a raised thread priority") != std::string::npos;
        errors += std::string(text) == "error while running thread (unnamed): boom";
    }
    // _exit ends the child without running exit handlers or static destructors. Status 0 means one
    // refusal and three errors, which is what EXPECT_EXIT checks.
    _exit(refusals == 1 && errors == 3 ? 0 : 1);
}

// A library does not write to its host's terminal: a refused priority and a
// thread's error with no library to hear it go to the platform's reports,
// the refusal once however many threads ask.
TEST(PlatformReports, ARefusedPriorityIsReportedOnceAndNothingReachesStandardError) {
    // The child runs in a process of its own, started afresh: a forked one
    // would inherit the reports (a bounded queue) and the once-only refusal
    // left by earlier tests, and under the thread sanitizer their threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ^$ matches only empty standard error, so any text the child writes there fails the test.
    EXPECT_EXIT(RefusePrioritiesAndCountReports(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace

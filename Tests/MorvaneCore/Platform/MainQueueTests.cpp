/*
 * Pins down the order, timing and cancellation rules of two task queues. The manual queue runs
 * tasks when a test calls runPending or advance, so its tests can compare exact orders and clock
 * readings. The run-loop queue sleeps in run or runFor against a real clock, so its tests accept
 * time ranges with wide upper limits. Tasks capture the test's locals by reference, which means a
 * queue has to run them while those locals are still alive.
 */
#include "MorvaneCore/Platform/MainQueue.h"

#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(MainQueueTests, PostedTasksRunInOrderBeforeDueDelayedTasks) {
    ManualMainQueue queue;
    std::vector<std::string> ran;
    queue.postDelayed(0ms, [&] { ran.push_back("delayed-a"); });
    queue.post([&] { ran.push_back("posted-1"); });
    queue.postDelayed(-5ms, [&] { ran.push_back("delayed-b"); }); // a negative delay counts as none
    queue.post([&] { ran.push_back("posted-2"); });
    EXPECT_TRUE(ran.empty()) << "nothing runs before the owner runs the queue";
    queue.runPending();
    // Both delayed tasks are already due and delayed-a was posted before everything else, yet the
    // posted tasks go first. If -5ms counted as an earlier deadline, delayed-b would come ahead of
    // delayed-a.
    EXPECT_EQ(ran, (std::vector<std::string>{"posted-1", "posted-2", "delayed-a", "delayed-b"}));
}

TEST(MainQueueTests, DelayedTasksRunAtTheirDeadlineInDeadlineThenPostingOrder) {
    ManualMainQueue queue(10s);
    std::vector<std::pair<std::string, MainQueue::Duration>> ran;
    // The returned task copies name, because that parameter is gone by the time the task runs. The
    // clock is read inside the task, so each entry holds the time seen while running, not the time
    // of posting.
    const auto record = [&](std::string name) { return [&, name] { ran.emplace_back(name, queue.now()); }; };
    queue.postDelayed(300ms, record("c"));
    queue.postDelayed(100ms, record("a"));
    queue.postDelayed(300ms, record("d"));
    queue.postDelayed(200ms, record("b"));
    queue.postDelayed(901ms, record("late"));

    // One millisecond short of the earliest deadline, 100 ms.
    queue.advance(99ms);
    EXPECT_TRUE(ran.empty());
    // 99 + 801 = 900 ms, one short of the last task. This single call passes four deadlines, and
    // each task must see its own deadline as the current time, not the end of the advance.
    queue.advance(801ms); // to 10.9 s
    const std::vector<std::pair<std::string, MainQueue::Duration>> expected = {
        {"a", 10s + 100ms}, {"b", 10s + 200ms}, {"c", 10s + 300ms}, {"d", 10s + 300ms}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(queue.now(), 10s + 900ms);
    // Reaching 901 ms exactly is enough: a task is due at its deadline, not after it.
    queue.advance(1ms);
    ASSERT_EQ(ran.size(), 5u);
    EXPECT_EQ(ran.back(), std::make_pair(std::string("late"), MainQueue::Duration(10s + 901ms)));
}

TEST(MainQueueTests, ACancelledTaskNeverRunsAndCancellingTwiceOrANullHandleIsHarmless) {
    ManualMainQueue queue;
    int ran = 0;
    // The amounts 1 and 100 make the sum tell which tasks ran: 1 is the kept one alone, 101 would
    // be both.
    DelayedTask kept = queue.postDelayed(50ms, [&] { ran += 1; });
    DelayedTask cancelled = queue.postDelayed(50ms, [&] { ran += 100; });
    const DelayedTask copy = cancelled;
    EXPECT_FALSE(cancelled.isCancelled());
    copy.cancel(); // copies share the task
    copy.cancel();
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_FALSE(kept.isCancelled());
    // A default-made handle stands for no task, so cancelling it leaves nothing that could report
    // itself cancelled.
    DelayedTask none;
    none.cancel();
    EXPECT_FALSE(none.isCancelled());
    queue.advance(1s);
    EXPECT_EQ(ran, 1);
}

TEST(MainQueueTests, TasksPostedByATaskRunAfterItNeverInsideIt) {
    ManualMainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        // Tasks added during a run are still drained by that same runPending call. Had the inner
        // post run its task on the spot, "inner-posted" would come before "outer-end".
        queue.post([&] { ran.push_back("inner-posted"); });
        queue.postDelayed(0ms, [&] { ran.push_back("inner-delayed"); });
        ran.push_back("outer-end");
    });
    queue.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer-end", "inner-posted", "inner-delayed"}));
}

TEST(MainQueueTests, RunLoopCountsDelaysOnTheBootClock) {
    RunLoopMainQueue queue;
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const MainQueue::Duration bootNow =
        std::chrono::seconds(boot.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec);
    // The two clocks are read one after the other, so a small gap is allowed for.
    EXPECT_LT(std::chrono::abs(queue.now() - bootNow), 50ms);

    const MainQueue::Duration start = queue.now();
    std::optional<MainQueue::Duration> ranAt;
    bool cancelledRan = false;
    queue.postDelayed(60ms, [&] {
        ranAt = queue.now();
        queue.stop();
    });
    // Its deadline falls before the 60 ms task that stops the loop, so without the cancel it would
    // have had its turn.
    queue.postDelayed(30ms, [&] { cancelledRan = true; }).cancel();
    queue.run();
    ASSERT_TRUE(ranAt.has_value());
    // The lower limit is the rule under test; the upper one only leaves room for a busy machine.
    EXPECT_GE(*ranAt - start, 60ms);
    EXPECT_LT(*ranAt - start, 2s);
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(queue.isOwningThread());
}

TEST(MainQueueTests, RunLoopWakesForTasksPostedFromAnotherThreadAndStopsFromThere) {
    RunLoopMainQueue queue;
    std::vector<int> ran;
    std::thread::id ranOn;
    std::thread poster([&] {
        EXPECT_FALSE(queue.isOwningThread());
        // Gives the loop time to go to sleep first, so that the posts have to wake it.
        std::this_thread::sleep_for(20ms);
        for (int value = 1; value <= 3; ++value) {
            // The task copies value, since the loop variable changes and ends before the task need
            // have run. The vector is written from the loop's thread and not from this one, so it
            // takes no lock.
            queue.post([&, value] {
                ran.push_back(value);
                ranOn = std::this_thread::get_id();
            });
        }
        std::this_thread::sleep_for(20ms);
        queue.stop();
    });
    const MainQueue::Duration start = queue.now();
    queue.run(); // sleeps with nothing due until the other thread posts, then until it stops the loop
    poster.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_LT(queue.now() - start, 5s);
}

TEST(MainQueueTests, RunForReturnsAfterItsTimeWithLaterTasksStillWaiting) {
    RunLoopMainQueue queue;
    int early = 0;
    int late = 0;
    queue.postDelayed(10ms, [&] { ++early; });
    queue.postDelayed(10s, [&] { ++late; });
    const MainQueue::Duration start = queue.now();
    // The last due task is over after 10 ms, but the call must still last the full 80 ms, and it
    // must not wait for the 10 s task.
    queue.runFor(80ms);
    EXPECT_GE(queue.now() - start, 80ms);
    EXPECT_LT(queue.now() - start, 5s);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 0);
}

} // namespace
} // namespace morvane

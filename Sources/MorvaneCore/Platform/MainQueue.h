#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace morvane {

// The handle of one delayed task. Copies share the task; a default-constructed handle names none.
// Cancelling is safe from any thread: a cancelled task never starts (one already running finishes).
class DelayedTask {
public:
    DelayedTask() = default;

    void cancel() const noexcept;
    bool isCancelled() const noexcept;

private:
    friend class MainQueue;
    explicit DelayedTask(std::shared_ptr<std::atomic<bool>> cancelled) noexcept
        : cancelled_(std::move(cancelled)) {}

    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Tasks that run one at a time on the thread that owns the queue, the "main thread". post and
// postDelayed may be called from any thread; tasks run only where the owner runs them. Posted
// tasks run in posting order, before any delayed task that is due at the same pass; delayed tasks
// run in order of their deadline, tasks with one deadline in posting order. A task may post more
// tasks; they run at a later pass, never inside the task.
//
// Time is a monotonic clock of the concrete queue: RunLoopMainQueue counts on CLOCK_BOOTTIME, so
// that a delay goes on counting while the computer sleeps; ManualMainQueue moves only when a test
// advances it.
class MainQueue {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::nanoseconds; // on the queue's monotonic clock

    MainQueue() = default;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    virtual ~MainQueue() = default;

    void post(Task task);
    // Runs `task` once `delay` has passed (a negative delay counts as none), unless it is
    // cancelled first.
    DelayedTask postDelayed(Duration delay, Task task);

    // The queue's monotonic time.
    virtual Duration now() const = 0;

protected:
    // Called after a task was added, on the adding thread: a queue that sleeps wakes up.
    virtual void wake() noexcept {}

    // Runs the posted tasks present when it starts, then every delayed task due at now(); returns
    // how many ran. A task's exception is passed on; the tasks not yet run stay queued.
    std::size_t runDueTasks();
    // The earliest deadline of a waiting, uncancelled delayed task; absent when there is none.
    std::optional<Duration> nextDeadline() const;
    bool hasPostedTasks() const;

private:
    struct Delayed {
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // Keyed by deadline, then by the order of posting.
    using DelayedKey = std::pair<Duration, std::uint64_t>;

    mutable std::mutex mutex_;
    std::deque<Task> posted_;
    std::map<DelayedKey, Delayed> delayed_;
    std::uint64_t sequence_ = 0;
};

// The real main queue: a run loop owned by the thread that constructs it, sleeping in poll(2) on
// a timerfd armed on CLOCK_BOOTTIME for the next deadline and an eventfd that post wakes.
class RunLoopMainQueue final : public MainQueue {
public:
    // Throws PosixError when the timer or the event descriptor cannot be made.
    RunLoopMainQueue();
    ~RunLoopMainQueue() override;

    Duration now() const override;

    // On the owning thread: runs tasks as they come due until stop() is called.
    void run();
    // On the owning thread: runs tasks as they come due for `duration`, then returns.
    void runFor(Duration duration);
    // From any thread: the running run() returns after its current task; a later run() returns at once.
    void stop() noexcept;

    bool isOwningThread() const noexcept { return std::this_thread::get_id() == owner_; }

protected:
    void wake() noexcept override;

private:
    // Runs due tasks until stop() or `until` (absent: no limit), sleeping in between.
    void runUntil(std::optional<Duration> until);
    void waitForWork(std::optional<Duration> deadline);

    std::thread::id owner_;
    int timerFD_ = -1;
    int eventFD_ = -1;
    std::atomic<bool> stopped_{false};
};

// The test double: a main queue whose clock stands still until the test advances it. Everything
// runs on the test's thread, inside runPending and advance.
class ManualMainQueue final : public MainQueue {
public:
    explicit ManualMainQueue(Duration start = Duration::zero()) noexcept : now_(start) {}

    Duration now() const override { return now_; }

    // Runs what is due now, repeatedly, until nothing more is (tasks that tasks posted included).
    void runPending();
    // Moves the clock forward by `by`, stopping at every deadline on the way to run what is due
    // then, in order; ends with runPending at the final time.
    void advance(Duration by);

private:
    Duration now_;
};

} // namespace morvane

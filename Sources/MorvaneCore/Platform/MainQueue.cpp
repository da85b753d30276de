/*
 * Runs queued tasks one at a time, either as they come due in real time or as a test moves the
 * clock. Posting threads add to mutex-guarded containers and then call wake; runDueTasks makes one
 * pass over what is there, and both concrete queues repeat such passes. RunLoopMainQueue sleeps in
 * poll between passes until the next deadline or a write to its eventfd, while ManualMainQueue
 * sets its clock to each deadline in turn. Cancellation is a shared flag, read just before a
 * delayed task would start.
 */
#include "MorvaneCore/Platform/MainQueue.h"

#include "MorvaneCore/Platform/PosixError.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace morvane {

// Only sets the flag shared with the queue's entry; the entry and its closure stay in delayed_
// until a pass reaches the deadline.
void DelayedTask::cancel() const noexcept {
    if (cancelled_) {
        cancelled_->store(true, std::memory_order_release);
    }
}

bool DelayedTask::isCancelled() const noexcept {
    return cancelled_ && cancelled_->load(std::memory_order_acquire);
}

// --- MainQueue

void MainQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    wake();
}

DelayedTask MainQueue::postDelayed(Duration delay, Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const Duration deadline = now() + std::max(delay, Duration::zero());
    {
        std::lock_guard lock(mutex_);
        // The sequence number keeps keys unique: without it, emplace would drop a task whose
        // deadline equals that of a waiting one.
        delayed_.emplace(DelayedKey{deadline, sequence_++}, Delayed{std::move(task), cancelled});
    }
    wake();
    return DelayedTask(std::move(cancelled));
}

std::size_t MainQueue::runDueTasks() {
    // Only the tasks present when this pass starts: what they post runs at a later pass.
    std::size_t ran = 0;
    std::size_t postedNow;
    std::uint64_t passSequence;
    const Duration passTime = now();
    {
        std::lock_guard lock(mutex_);
        postedNow = posted_.size();
        // Delayed tasks added during the pass get this number or a higher one and so wait for a
        // later pass. Otherwise a task that reposts itself with no delay would never let the pass
        // end on a clock that stands still.
        passSequence = sequence_;
    }
    for (; postedNow > 0; --postedNow) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            // Taken out under the lock but run without it, since a task that posts would otherwise
            // deadlock on mutex_.
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
        ++ran;
    }
    for (;;) {
        Delayed next;
        {
            std::lock_guard lock(mutex_);
            auto first = delayed_.begin();
            if (first == delayed_.end() || first->first.first > passTime ||
                first->first.second >= passSequence) {
                break;
            }
            next = std::move(first->second);
            delayed_.erase(first);
        }
        if (next.cancelled->load(std::memory_order_acquire)) {
            continue;
        }
        next.task();
        ++ran;
    }
    return ran;
}

std::optional<MainQueue::Duration> MainQueue::nextDeadline() const {
    std::lock_guard lock(mutex_);
    // Keys ascend, so the first uncancelled entry is the earliest: with a cancelled task at 3 s
    // and a live one at 5 s, the answer is 5 s.
    for (const auto& [key, delayed] : delayed_) {
        if (!delayed.cancelled->load(std::memory_order_acquire)) {
            return key.first;
        }
    }
    return std::nullopt;
}

bool MainQueue::hasPostedTasks() const {
    std::lock_guard lock(mutex_);
    return !posted_.empty();
}

// --- RunLoopMainQueue

RunLoopMainQueue::RunLoopMainQueue() : owner_(std::this_thread::get_id()) {
    timerFD_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFD_ < 0) {
        throw PosixError(errno, "Cannot create the main queue's timer");
    }
    eventFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFD_ < 0) {
        // The destructor does not run when a constructor throws, so the timer is closed by hand,
        // after saving errno from being overwritten.
        const int error = errno;
        ::close(timerFD_);
        throw PosixError(error, "Cannot create the main queue's wake-up event");
    }
}

RunLoopMainQueue::~RunLoopMainQueue() {
    ::close(timerFD_);
    ::close(eventFD_);
}

MainQueue::Duration RunLoopMainQueue::now() const {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

void RunLoopMainQueue::wake() noexcept {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = ::write(eventFD_, &one, sizeof one);
}

void RunLoopMainQueue::run() {
    runUntil(std::nullopt);
}

void RunLoopMainQueue::runFor(Duration duration) {
    runUntil(now() + duration);
}

void RunLoopMainQueue::stop() noexcept {
    stopped_.store(true, std::memory_order_release);
    // The flag is set first, so that a loop woken from poll finds it.
    wake();
}

void RunLoopMainQueue::runUntil(std::optional<Duration> until) {
    while (!stopped_.load(std::memory_order_acquire)) {
        runDueTasks();
        // Checked again because a task may have called stop. The limit is tested only after a
        // pass, so runFor with a zero duration still runs what is due.
        if (stopped_.load(std::memory_order_acquire) || (until && now() >= *until)) {
            break;
        }
        if (hasPostedTasks()) {
            continue;
        }
        std::optional<Duration> deadline = nextDeadline();
        // The sleep ends at whichever comes first: with a limit of 10 s and the next task at 12 s,
        // the timer is set for 10 s.
        if (until && (!deadline || *until < *deadline)) {
            deadline = until;
        }
        if (deadline && *deadline <= now()) {
            continue;
        }
        waitForWork(deadline);
    }
}

void RunLoopMainQueue::waitForWork(std::optional<Duration> deadline) {
    itimerspec timer{};
    if (deadline) {
        // Splits the deadline into whole seconds and the rest: 2.5 s gives 2 and 500,000,000 ns.
        // Without a deadline the timer stays all zero, which disarms it and leaves the eventfd to
        // end the wait.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(*deadline);
        timer.it_value.tv_sec = static_cast<time_t>(seconds.count());
        timer.it_value.tv_nsec = static_cast<long>((*deadline - seconds).count());
        if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) {
            timer.it_value.tv_nsec = 1; // zero would disarm the timer
        }
    }
    if (::timerfd_settime(timerFD_, TFD_TIMER_ABSTIME, &timer, nullptr) != 0) {
        throw PosixError(errno, "Cannot arm the main queue's timer");
    }
    pollfd descriptors[2] = {{timerFD_, POLLIN, 0}, {eventFD_, POLLIN, 0}};
    // An interrupted wait is simply a shorter one: the loop looks at the clock again.
    if (::poll(descriptors, 2, -1) < 0 && errno != EINTR) {
        throw PosixError(errno, "Cannot wait on the main queue");
    }
    std::uint64_t count = 0;
    // An unread descriptor would make the next poll return at once. Both are non-blocking, so
    // reading the one that did not fire does not stall. A task is queued before its wake-up is
    // written, so draining the counter loses no task.
    [[maybe_unused]] ssize_t drained = ::read(timerFD_, &count, sizeof count);
    drained = ::read(eventFD_, &count, sizeof count);
}

// --- ManualMainQueue

void ManualMainQueue::runPending() {
    while (runDueTasks() > 0 || hasPostedTasks()) {
    }
}

void ManualMainQueue::advance(Duration by) {
    const Duration target = now_ + std::max(by, Duration::zero());
    runPending();
    for (;;) {
        // Asked anew each round because tasks may add or cancel deadlines: from 0, advancing by 10
        // with a task at 5 that posts another with a delay of 3 stops at 5 and 8, then ends at 10.
        const std::optional<Duration> deadline = nextDeadline();
        if (!deadline || *deadline > target) {
            break;
        }
        now_ = std::max(now_, *deadline);
        runPending();
    }
    now_ = target;
    runPending();
}

} // namespace morvane

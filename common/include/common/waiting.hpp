#pragma once
// Telling whoever cares that this thread is about to wait for another one.
//
// A thread that shares state with others by a protocol of its own (the
// interpreter thread, which reads its variables without locks while no other
// thread runs program code) may let another thread go ahead while it waits:
// a full queue, a reply, a sleep, console input. It installs an observer for
// itself; every blocking wait of the thread is bracketed by `waiting` and
// `resumed`. Other threads have no observer and pay one thread-local load.

#include <condition_variable>
#include <mutex>

namespace common {

class WaitObserver {
  public:
    // Called on the waiting thread, before it waits and after it woke, with
    // none of the waited-for object's locks held. Calls nest: a wait inside
    // a wait gives a second pair.
    virtual void waiting() = 0;
    virtual void resumed() = 0;

  protected:
    ~WaitObserver() = default;
};

namespace waiting_detail {
inline thread_local WaitObserver* observer = nullptr;
}  // namespace waiting_detail

// Installs an observer for the calling thread for as long as it lives.
class WaitObserverScope {
  public:
    explicit WaitObserverScope(WaitObserver* observer) : previous_(waiting_detail::observer) {
        waiting_detail::observer = observer;
    }
    ~WaitObserverScope() { waiting_detail::observer = previous_; }
    WaitObserverScope(const WaitObserverScope&) = delete;
    WaitObserverScope& operator=(const WaitObserverScope&) = delete;

  private:
    WaitObserver* previous_;
};

// A blocking wait of the calling thread, for as long as it lives.
class WaitScope {
  public:
    WaitScope() : observer_(waiting_detail::observer) {
        if (observer_) observer_->waiting();
    }
    ~WaitScope() {
        if (observer_) observer_->resumed();
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

  private:
    WaitObserver* observer_;
};

// `cv.wait(lock, ready)`, told to the thread's observer when it has to wait.
// The observer runs with `lock` released, so it never nests inside the
// waited-for object's lock.
template <typename Ready>
void observed_wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready) {
    if (ready()) return;
    WaitObserver* observer = waiting_detail::observer;
    if (!observer) {
        cv.wait(lock, ready);
        return;
    }
    lock.unlock();
    observer->waiting();
    lock.lock();
    cv.wait(lock, ready);
    lock.unlock();
    observer->resumed();
    lock.lock();
}

}  // namespace common

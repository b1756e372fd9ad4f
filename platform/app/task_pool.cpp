// Worker threads of the task pool.
#include "platform/app/task_pool.hpp"

#include <algorithm>

namespace platform::app {

// Runs queued jobs on a fixed set of threads, at least one. Workers sleep on a condition variable,
// take jobs from the front of a shared queue and run them outside the lock, so a long job holds up
// neither the queue nor the other workers.
TaskPool::TaskPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  std::deque<UniqueFunction<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock but destroyed only when the destructor ends, so the captures'
    // destructors never run while the mutex is held.
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::enqueue(UniqueFunction<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    UniqueFunction<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace platform::app

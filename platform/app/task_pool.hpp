// A pool of worker threads for background work. A task runs a callable on a worker and keeps its
// result until the owner collects it; the owner polls without blocking, so a frame never waits.
// Tasks share nothing with the world: they own copies of their inputs and hand back a value (in the
// game, an optional command queue that the world's thread applies).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/app/unique_function.hpp"

namespace platform::app {

namespace detail {

template <typename T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

}  // namespace detail

template <typename T>
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }

  bool is_finished() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

  // The result once the task has finished, handed out once; none while it runs and after the
  // result was taken. An exception thrown by the task is rethrown here.
  std::optional<T> poll() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (!state_->done) return std::nullopt;
    if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
    return std::exchange(state_->value, std::nullopt);
  }

  // Blocks until the task has finished, then behaves like poll. For tests and shutdown paths only.
  std::optional<T> wait() {
    if (!state_) return std::nullopt;
    {
      std::unique_lock lock(state_->mutex);
      state_->finished.wait(lock, [this] { return state_->done; });
    }
    return poll();
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

class TaskPool {
 public:
  // Enough workers for a few blocking network exchanges at once.
  static constexpr std::size_t kDefaultThreads = 4;

  explicit TaskPool(std::size_t threads = kDefaultThreads);
  // Lets running tasks finish; tasks that never started are dropped.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `f` on a worker. `f` must own everything it reads.
  template <typename F>
  auto spawn(F&& f) -> Task<std::invoke_result_t<std::decay_t<F>&>> {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    static_assert(!std::is_void_v<T>, "a task yields a value");
    auto state = std::make_shared<detail::TaskState<T>>();
    enqueue([state, fn = std::decay_t<F>(std::forward<F>(f))]() mutable {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(fn());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(state->mutex);
        state->value = std::move(value);
        state->error = error;
        state->done = true;
      }
      state->finished.notify_all();
    });
    return Task<T>(std::move(state));
  }

 private:
  void enqueue(UniqueFunction<void()> job);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<UniqueFunction<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace platform::app

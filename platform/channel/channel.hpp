// Unbounded multi-producer channels: any number of senders on any threads push values, one receiver
// takes them out in sending order without ever blocking. Sending never blocks either; a value sent
// after the receiver is gone is dropped, so a producer never fails because nobody listens any more.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::channel {

namespace detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Receiver;

// A sending end. Copies send into the same channel.
template <typename T>
class Sender {
 public:
  // Queues the value. False (and the value dropped) when the receiver is gone.
  bool send(T value) const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_alive) return false;
    shared_->queue.push_back(std::move(value));
    return true;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<detail::Shared<T>> shared_;
};

// The one receiving end. Dropping it closes the channel: queued values are released and later sends
// are ignored.
template <typename T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : shared_(std::move(o.shared_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      shared_ = std::move(o.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The oldest queued value, or none when the queue is empty right now.
  std::optional<T> try_recv() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    if (shared_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(shared_->queue.front()));
    shared_->queue.pop_front();
    return value;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  void close() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      shared_->queue.clear();
    }
    shared_.reset();
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

// A new channel with its first sending end and its receiving end.
template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace platform::channel

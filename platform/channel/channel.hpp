// Unbounded multi-producer channels: any number of senders on any threads push values, one receiver
// takes them out in sending order without ever blocking. Sending never blocks either; a value sent
// after the receiver is gone is dropped, so a producer never fails because nobody listens any more.
#pragma once

#include <cstddef>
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
  std::size_t senders = 0;
};

}  // namespace detail

template <typename T>
class Receiver;

// A sending end. Copies send into the same channel; the channel counts its live sending ends so the
// receiver can tell when no more values can arrive.
template <typename T>
class Sender {
 public:
  Sender(const Sender& o) : shared_(o.shared_) { attach(); }
  Sender(Sender&& o) noexcept : shared_(std::move(o.shared_)) {}
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      detach();
      shared_ = o.shared_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      detach();
      shared_ = std::move(o.shared_);
    }
    return *this;
  }
  ~Sender() { detach(); }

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

  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) { attach(); }

  void attach() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->senders += 1;
  }
  void detach() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->senders -= 1;
    }
    shared_.reset();
  }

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

  // True when the queue is empty and every sending end is gone, so nothing can arrive any more.
  bool is_disconnected() const {
    if (!shared_) return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.empty() && shared_->senders == 0;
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

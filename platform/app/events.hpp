// Double-buffered event queues. The buffers swap once per frame at its start: an event sent in a
// frame can be read in that frame and in the next, then it is dropped. A reader keeps a cursor so
// that it sees each event once even though the event stays readable for two frames.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform::app {

template <typename E>
class Events {
 public:
  void send(E event) { current_.push_back(Entry{next_id_++, std::move(event)}); }

  // Drops the older buffer; this frame's events become last frame's.
  void update() {
    previous_ = std::move(current_);
    current_.clear();
  }

  void clear() {
    previous_.clear();
    current_.clear();
  }

  // Every buffered event, oldest first, without moving any reader's cursor.
  std::vector<std::reference_wrapper<const E>> all() const { return since(0); }

  bool empty() const { return previous_.empty() && current_.empty(); }
  std::size_t len() const { return previous_.size() + current_.size(); }

  // Buffered events with an id at or after the given one; ids count every event ever sent.
  std::vector<std::reference_wrapper<const E>> since(uint64_t first_id) const {
    std::vector<std::reference_wrapper<const E>> out;
    for (const auto* buffer : {&previous_, &current_}) {
      for (const Entry& entry : *buffer) {
        if (entry.id >= first_id) out.emplace_back(entry.event);
      }
    }
    return out;
  }

  uint64_t next_id() const { return next_id_; }

 private:
  struct Entry {
    uint64_t id;
    E event;
  };
  std::vector<Entry> previous_;
  std::vector<Entry> current_;
  uint64_t next_id_ = 0;
};

// A reader's position in one event queue. A fresh reader starts with whatever is still buffered.
// What read returns points into the queue: send no event of the same type while walking it.
template <typename E>
class EventReader {
 public:
  // The events this reader has not seen yet, oldest first; they count as seen afterwards.
  std::vector<std::reference_wrapper<const E>> read(const Events<E>& events) {
    auto out = events.since(cursor_);
    cursor_ = events.next_id();
    return out;
  }

  // Marks everything buffered as seen.
  void clear(const Events<E>& events) { cursor_ = events.next_id(); }

 private:
  uint64_t cursor_ = 0;
};

}  // namespace platform::app

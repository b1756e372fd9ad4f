// A map that iterates in insertion order, for state whose order can reach a result: entries live in
// a vector in the order they were inserted, and an ordered index finds them by key. Removal keeps
// the order of the remaining entries.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace platform {

template <typename Key, typename Value>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  Value* find(const Key& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const Key& key) const { return index_.find(key) != index_.end(); }

  // Inserts at the end, or replaces the value of a present key in place (its position is kept).
  Value& insert(const Key& key, Value value) {
    auto [it, fresh] = index_.try_emplace(key, entries_.size());
    if (!fresh) {
      entries_[it->second].second = std::move(value);
      return entries_[it->second].second;
    }
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  // Keeps the entries for which `keep(key, value)` answers true, in their order.
  template <typename Pred>
  void retain(Pred&& keep) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (keep(static_cast<const Key&>(entries_[i].first), entries_[i].second)) {
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
      }
    }
    entries_.resize(out);
    reindex();
  }

  bool erase(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
    return true;
  }

  // Removes the entry and moves the last entry into its place (so only that one entry changes
  // position); answers whether the key was present.
  bool swap_remove(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t pos = it->second;
    index_.erase(it);
    const std::size_t last = entries_.size() - 1;
    if (pos != last) {
      entries_[pos] = std::move(entries_[last]);
      index_[entries_[pos].first] = pos;
    }
    entries_.pop_back();
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }

  bool operator==(const InsertionOrderedMap& o) const { return entries_ == o.entries_; }

 private:
  void reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  std::vector<Entry> entries_;
  std::map<Key, std::size_t> index_;
};

}  // namespace platform

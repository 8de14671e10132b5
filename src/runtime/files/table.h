// In-memory tables of a list or form: entries numbered from 1, freed when their owner returns.
// Out-of-range positions leave the table unchanged and give 35 "RECORD NOT FOUND".
#pragma once
#include <cstddef>
#include <vector>

#include "runtime/files/errors.h"

namespace rt {

template <class T>
class Table {
 public:
  void free() {
    entries_.clear();
    clearError();
  }
  void append(const T& entry) {
    entries_.push_back(entry);
    clearError();
  }
  // Inserts before entry `position` (1-based); count() + 1 appends.
  bool insert(std::size_t position, const T& entry) {
    if (position < 1 || position > entries_.size() + 1) return notFound();
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position - 1), entry);
    clearError();
    return true;
  }
  bool get(std::size_t position, T& out) const {
    if (!valid(position)) return notFound();
    out = entries_[position - 1];
    clearError();
    return true;
  }
  bool put(std::size_t position, const T& entry) {
    if (!valid(position)) return notFound();
    entries_[position - 1] = entry;
    clearError();
    return true;
  }
  bool erase(std::size_t position) {
    if (!valid(position)) return notFound();
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position - 1));
    clearError();
    return true;
  }
  std::size_t count() const { return entries_.size(); }

 private:
  bool valid(std::size_t position) const { return position >= 1 && position <= entries_.size(); }
  static bool notFound() {
    setError(err::RecordNotFound);
    return false;
  }
  std::vector<T> entries_;
};

}  // namespace rt

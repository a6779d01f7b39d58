// A small ordered map for the few entries Kiwo keeps by key (its timers,
// the channel's connections, the processes it has open): a vector of pairs
// sorted by key, read as std::map reads. A red-black tree per kind of entry
// cost kiwo.exe a kilobyte or more each, for maps that hold a handful.
// Unlike std::map, adding or removing an entry moves the others: keep no
// reference or iterator to an entry across a change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

template <typename TKey, typename TValue>
class TFlatMap {
 public:
  using value_type = std::pair<TKey, TValue>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return FEntries.begin(); }
  iterator end() { return FEntries.end(); }
  const_iterator begin() const { return FEntries.begin(); }
  const_iterator end() const { return FEntries.end(); }
  bool empty() const { return FEntries.empty(); }
  std::size_t size() const { return FEntries.size(); }
  void clear() { FEntries.clear(); }

  iterator find(const TKey& Key) {
    iterator at = LowerBound(Key);
    return at != FEntries.end() && at->first == Key ? at : FEntries.end();
  }
  const_iterator find(const TKey& Key) const { return const_cast<TFlatMap&>(*this).find(Key); }
  std::size_t count(const TKey& Key) const { return find(Key) != end() ? 1 : 0; }

  TValue& operator[](const TKey& Key) {
    iterator at = LowerBound(Key);
    if (at == FEntries.end() || at->first != Key) at = FEntries.emplace(at, Key, TValue());
    return at->second;
  }

  iterator erase(const_iterator At) { return FEntries.erase(At); }
  std::size_t erase(const TKey& Key) {
    iterator at = find(Key);
    if (at == FEntries.end()) return 0;
    FEntries.erase(at);
    return 1;
  }

 private:
  iterator LowerBound(const TKey& Key) {
    return std::lower_bound(FEntries.begin(), FEntries.end(), Key,
                            [](const value_type& Entry, const TKey& K) { return Entry.first < K; });
  }

  std::vector<value_type> FEntries;
};

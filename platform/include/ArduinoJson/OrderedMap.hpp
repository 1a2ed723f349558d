// The object store behind every JSON object: members in insertion order, found by key in O(1).
//
// It takes the place of nlohmann's ordered_map (the same interface, as far as basic_json uses
// it) with two differences that count when a report builds an object of a hundred members:
// - members live in chunks that never move: growing a vector would copy every member, since a
//   const key cannot be moved. Chunk c holds kFirst << c members, so a small object needs one
//   allocation, as with a vector, and member i is found with one bit scan;
// - past a few members, a hash index finds a key without comparing it with every member.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ArduinoJson {
namespace detail {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class OrderedMap {
  template <bool Const>
  class Iter;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using allocator_type = Allocator;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using key_compare = std::equal_to<Key>;

  static const size_type npos = static_cast<size_type>(-1);

  OrderedMap() = default;
  explicit OrderedMap(const Allocator&) {}
  template <class It>
  OrderedMap(It first, It last, const Allocator& = Allocator()) {
    insert(first, last);
  }
  OrderedMap(std::initializer_list<value_type> init, const Allocator& = Allocator()) {
    insert(init.begin(), init.end());
  }
  OrderedMap(const OrderedMap& other) {
    for (const value_type& m : other) push(m);
    if (other.indexSize_ != 0) {
      newIndex(other.indexSize_);
      memcpy(index_.get(), other.index_.get(), indexSize_ * sizeof(Entry));
    }
  }
  OrderedMap(OrderedMap&& other) noexcept { swap(other); }
  OrderedMap& operator=(OrderedMap other) noexcept {
    swap(other);
    return *this;
  }
  ~OrderedMap() { clear(); }

  void swap(OrderedMap& other) noexcept {
    std::swap(first_, other.first_);
    more_.swap(other.more_);
    std::swap(size_, other.size_);
    index_.swap(other.index_);
    std::swap(indexSize_, other.indexSize_);
  }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_type max_size() const { return npos / sizeof(value_type); }

  value_type& member(size_type i) { return i < kFirst ? first_[i] : beyondFirst(i); }
  const value_type& member(size_type i) const { return i < kFirst ? first_[i] : beyondFirst(i); }

  // Position of the member named by the bytes [key, key + len) (NULs included), or npos.
  size_type position(const char* key, size_t len) const {
    return indexSize_ == 0 ? scan(key, len) : lookUp(key, len);
  }
  size_type position(const key_type& key) const { return position(key.data(), key.size()); }

  // Appends a member without looking for its key first: the caller knows it is new.
  template <class... Args>
  iterator emplace_back(Args&&... args) {
    push(std::forward<Args>(args)...);
    indexLast();
    return iterator(this, size_ - 1);
  }

  std::pair<iterator, bool> emplace(const key_type& key, T&& value) {
    size_type i = position(key);
    if (i != npos) return {iterator(this, i), false};
    return {emplace_back(key, std::move(value)), true};
  }
  std::pair<iterator, bool> emplace(key_type&& key, T&& value) {
    size_type i = position(key);
    if (i != npos) return {iterator(this, i), false};
    return {emplace_back(std::move(key), std::move(value)), true};
  }
  std::pair<iterator, bool> insert(const value_type& m) {
    size_type i = position(m.first);
    if (i != npos) return {iterator(this, i), false};
    return {emplace_back(m), true};
  }
  std::pair<iterator, bool> insert(value_type&& m) { return emplace(m.first, std::move(m.second)); }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  T& operator[](const key_type& key) { return emplace(key, T()).first->second; }
  T& operator[](key_type&& key) { return emplace(std::move(key), T()).first->second; }

  iterator find(const key_type& key) {
    size_type i = position(key);
    return iterator(this, i == npos ? size_ : i);
  }
  const_iterator find(const key_type& key) const {
    size_type i = position(key);
    return const_iterator(this, i == npos ? size_ : i);
  }
  size_type count(const key_type& key) const { return position(key) == npos ? 0 : 1; }

  size_type erase(const key_type& key) {
    size_type i = position(key);
    if (i == npos) return 0;
    erase(iterator(this, i));
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  // Later members close the gap in place: a const key is re-constructed, never assigned.
  iterator erase(iterator first, iterator last) {
    const size_type from = first.i_;
    const size_type gap = last.i_ - first.i_;
    if (gap == 0) return first;
    for (size_type k = from; k + gap < size_; ++k) {
      member(k).~value_type();
      ::new (static_cast<void*>(&member(k))) value_type(std::move(member(k + gap)));
    }
    for (size_type k = 0; k < gap; ++k) member(--size_).~value_type();
    rebuildIndex();
    return iterator(this, from);
  }

  void clear() {
    for (size_type i = 0; i < size_; ++i) member(i).~value_type();
    size_ = 0;
    for (size_type c = 0; c < chunkCount(); ++c) {
      std::allocator_traits<Allocator>::deallocate(alloc_, chunk(c), kFirst << c);
    }
    first_ = nullptr;
    more_.clear();
    newIndex(0);
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator<(const OrderedMap& a, const OrderedMap& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  template <bool Const>
  class Iter {
    using Map = typename std::conditional<Const, const OrderedMap, OrderedMap>::type;
    using Value = typename std::conditional<Const, const OrderedMap::value_type,
                                            OrderedMap::value_type>::type;

   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = OrderedMap::value_type;
    using difference_type = ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    Iter() = default;
    Iter(Map* map, size_type i) : map_(map), i_(i) {}
    template <bool C = Const, class = typename std::enable_if<C>::type>
    Iter(const Iter<false>& other) : map_(other.map_), i_(other.i_) {}  // NOLINT: as std's

    reference operator*() const { return map_->member(i_); }
    pointer operator->() const { return &map_->member(i_); }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    Iter& operator--() {
      --i_;
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++i_;
      return old;
    }
    Iter operator--(int) {
      Iter old = *this;
      --i_;
      return old;
    }
    Iter operator+(difference_type n) const { return Iter(map_, i_ + static_cast<size_type>(n)); }
    friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.i_ != b.i_; }

   private:
    friend class OrderedMap;
    friend class Iter<!Const>;
    Map* map_ = nullptr;
    size_type i_ = 0;
  };

  // One index entry: the key's hash and the member's position + 1 (0 marks a free entry).
  struct Entry {
    uint32_t hash;
    uint32_t place;
  };

  static const size_type kFirst = 4;  // members in chunk 0; a power of two
  // Below this many members a scan costs no more than hashing the key.
  static const size_type kIndexFrom = 16;

  static size_type floorLog2(size_type x) {
    return 63 - static_cast<size_type>(__builtin_clzll(static_cast<unsigned long long>(x)));
  }
  static size_type chunkOf(size_type i) { return floorLog2(i / kFirst + 1); }
  static size_type chunkStart(size_type c) { return (kFirst << c) - kFirst; }
  size_type chunkCount() const { return first_ ? 1 + more_.size() : 0; }
  // Out of line: most objects fit in chunk 0, and their accesses stay short where inlined.
  [[gnu::noinline]] value_type& beyondFirst(size_type i) const {
    const size_type c = chunkOf(i);
    return more_[c - 1][i - chunkStart(c)];
  }
  value_type* chunk(size_type c) const { return c == 0 ? first_ : more_[c - 1]; }

  // Constructs the next member in place, with a new chunk when the last one is full.
  template <class... Args>
  void push(Args&&... args) {
    const size_type c = chunkOf(size_);
    if (c == chunkCount()) {
      value_type* block = std::allocator_traits<Allocator>::allocate(alloc_, kFirst << c);
      if (c == 0) {
        first_ = block;
      } else {
        more_.push_back(block);
      }
    }
    ::new (static_cast<void*>(chunk(c) + (size_ - chunkStart(c))))
        value_type(std::forward<Args>(args)...);
    ++size_;
  }

  // Without an index there are fewer than kIndexFrom members.
  size_type scan(const char* key, size_t len) const {
    for (size_type i = 0; i < size_; ++i) {
      if (sameKey(member(i).first, key, len)) return i;
    }
    return npos;
  }

  // Out of line, so that the scan of a small object stays short where it is inlined.
  [[gnu::noinline]] size_type lookUp(const char* key, size_t len) const {
    const uint32_t h = hashOf(key, len);
    const size_t mask = indexSize_ - 1;
    for (size_t e = h & mask;; e = (e + 1) & mask) {
      const Entry& entry = index_[e];
      if (entry.place == 0) return npos;
      if (entry.hash == h && sameKey(member(entry.place - 1).first, key, len)) {
        return entry.place - 1;
      }
    }
  }

  static bool sameKey(const key_type& k, const char* key, size_t len) {
    return k.size() == len && (len == 0 || memcmp(k.data(), key, len) == 0);
  }

  // Eight bytes at a time (the last word may overlap the one before), each word mixed by a
  // multiply and a fold of the high half: keys are short and often differ in one byte only.
  static uint32_t hashOf(const char* key, size_t len) {
    uint64_t h = len * kMul;
    if (len >= 8) {
      const char* last = key + len - 8;
      for (; key < last; key += 8) h = mix(h, load8(key));
      h = mix(h, load8(last));
    } else {
      uint64_t w = 0;
      for (size_t i = 0; i < len; ++i) w = (w << 8) | static_cast<uint8_t>(key[i]);
      h = mix(h, w);
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  static const uint64_t kMul = 0x9E3779B97F4A7C15ull;
  static uint64_t load8(const char* p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
  }
  static uint64_t mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 29);
  }

  void place(uint32_t hash, uint32_t place) {
    const size_t mask = indexSize_ - 1;
    size_t e = hash & mask;
    while (index_[e].place != 0) e = (e + 1) & mask;
    index_[e] = Entry{hash, place};
  }

  // A zeroed index of `entries` entries (a power of two), or none.
  void newIndex(size_type entries) {
    index_.reset(entries ? new Entry[entries] : nullptr);
    indexSize_ = entries;
    if (entries) memset(index_.get(), 0, entries * sizeof(Entry));
  }

  // Keeps the index at most half full, so that probes stay short.
  void indexLast() {
    if (size_ < kIndexFrom) return;
    if (indexSize_ < 2 * size_) {
      if (indexSize_ == 0) return rebuildIndex();
      // Growing: the entries keep their hashes.
      std::unique_ptr<Entry[]> old(std::move(index_));
      const size_type oldSize = indexSize_;
      newIndex(2 * oldSize);
      for (size_type e = 0; e < oldSize; ++e) {
        if (old[e].place != 0) place(old[e].hash, old[e].place);
      }
    }
    const key_type& k = member(size_ - 1).first;
    place(hashOf(k.data(), k.size()), static_cast<uint32_t>(size_));
  }

  void rebuildIndex() {
    size_type entries = 0;
    if (size_ >= kIndexFrom) {
      entries = 4 * kIndexFrom;
      while (entries < 2 * size_) entries *= 2;
    }
    newIndex(entries);
    for (size_type i = 0; i < size_ && entries != 0; ++i) {
      const key_type& k = member(i).first;
      place(hashOf(k.data(), k.size()), static_cast<uint32_t>(i + 1));
    }
  }

  Allocator alloc_;
  value_type* first_ = nullptr;    // chunk 0
  std::vector<value_type*> more_;  // chunks 1, 2, ...
  size_type size_ = 0;
  std::unique_ptr<Entry[]> index_;  // none below kIndexFrom members
  size_type indexSize_ = 0;
};

}  // namespace detail
}  // namespace ArduinoJson

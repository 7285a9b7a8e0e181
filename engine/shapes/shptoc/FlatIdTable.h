#pragma once
// Small items by 32-bit identifier in one array, open addressing with
// linear probing: a table of contents files millions of identifiers, and a
// hash node per identifier cost some 50 bytes besides the item, and a wait
// for memory at every look-up.
//
// Item: default-constructed it is free; it has `std::uint32_t id` and
// `bool isFree() const`. A found or inserted item's address is valid until
// the next insert or erase.

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace shptoc {

template <typename Item> class FlatIdTable {
public:
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  Item* find(std::uint32_t id) { return const_cast<Item*>(static_cast<const FlatIdTable*>(this)->find(id)); }
  const Item* find(std::uint32_t id) const {
    if (m_items.empty())
      return nullptr;
    for (std::size_t i = home(id);; i = next(i)) {
      const Item& item = m_items[i];
      if (item.isFree())
        return nullptr;
      if (item.id == id)
        return &item;
    }
  }

  // The item of the identifier, a new free one (with its id set) when there
  // was none; the caller fills it so that it is no longer free.
  Item& insert(std::uint32_t id) {
    if (Item* found = find(id))
      return *found;
    if ((m_size + 1) * kLoadDenominator > m_items.size() * kLoadNumerator) {
      // Doubled, or at once to the expected room when that is at most a few
      // doublings away: the old array is then small beside the new, and a
      // table that holds far fewer ids than expected (one id over and over)
      // takes at most a few times their room.
      const std::size_t doubled = m_items.size() < kFirstCapacity ? kFirstCapacity : 2 * m_items.size();
      const std::size_t expected = roomFor(m_expected);
      if (expected > doubled && expected <= doubled * kFarthestJump) {
        m_expected = 0;
        rehash(expected);
      } else {
        rehash(doubled);
      }
    }
    std::size_t i = home(id);
    while (!m_items[i].isFree())
      i = next(i);
    ++m_size;
    m_items[i].id = id;
    return m_items[i];
  }

  bool erase(std::uint32_t id) {
    Item* found = find(id);
    if (!found)
      return false;
    // Later items of the run move back over the hole, so that no search
    // stops early at it.
    std::size_t hole = static_cast<std::size_t>(found - m_items.data());
    for (std::size_t j = next(hole);; j = next(j)) {
      Item& item = m_items[j];
      if (item.isFree())
        break;
      const std::size_t want = home(item.id);
      const bool staysPut = hole <= j ? hole < want && want <= j : hole < want || want <= j;
      if (staysPut)
        continue;
      m_items[hole] = std::move(item);
      hole = j;
    }
    m_items[hole] = Item();
    --m_size;
    return true;
  }

  void clear() {
    std::vector<Item>().swap(m_items);
    m_size = 0;
    m_expected = 0;
  }

  // Room for this many items without growing.
  void reserve(std::size_t count) {
    const std::size_t wanted = roomFor(count);
    if (wanted > m_items.size())
      rehash(wanted);
  }

  // The table grows straight to room for this many items once it holds an
  // eighth of them or so. A caller that knows how many may come (a table of
  // contents tells its entry count) saves the last doublings, whose old and
  // new arrays lived side by side, and their unused half; a table that
  // holds far fewer (the entries repeat one id) grows as before.
  void expect(std::size_t count) { m_expected = count; }

  // Places, free or not; for tests and diagnostics.
  std::size_t capacity() const { return m_items.size(); }

  // Calls f with every item, in no particular order.
  template <typename F> void forEach(F f) const {
    for (const Item& item : m_items)
      if (!item.isFree())
        f(item);
  }

private:
  // At most four fifths full: a miss searches a short run.
  static constexpr std::size_t kLoadNumerator = 4, kLoadDenominator = 5;
  static constexpr std::size_t kFirstCapacity = 32, kFarthestJump = 8;
  static std::size_t roomFor(std::size_t count) {
    return count == 0 ? 0 : (count * kLoadDenominator / kLoadNumerator + kRun) / kRun * kRun;
  }

  // Runs of kRun consecutive identifiers lie side by side, so that a walk
  // in identifier order reads memory in order; multiplicative hashing
  // spreads the runs, and the product's high bits scaled to the number of
  // runs pick the place. The multiplier is drawn for each table: with a
  // fixed one a server could list identifiers whose products lie side by
  // side, and every insert walked one run as long as the table (a million
  // of them took minutes).
  static constexpr std::uint32_t kRunBits = 3, kRun = 1u << kRunBits;
  static std::uint32_t randomOddMultiplier() {
    std::random_device device;
    return static_cast<std::uint32_t>(device()) | 1u;
  }
  std::size_t home(std::uint32_t id) const {
    const std::uint64_t mixed = std::uint32_t((id >> kRunBits) * m_multiplier);
    const std::uint64_t runs = m_items.size() / kRun;
    return static_cast<std::size_t>((mixed * runs) >> 32) * kRun + (id & (kRun - 1));
  }
  std::size_t next(std::size_t i) const { return i + 1 == m_items.size() ? 0 : i + 1; }

  void rehash(std::size_t capacity) {
    std::vector<Item> old(capacity);
    old.swap(m_items);
    for (Item& item : old)
      if (!item.isFree()) {
        std::size_t i = home(item.id);
        while (!m_items[i].isFree())
          i = next(i);
        m_items[i] = std::move(item);
      }
  }

  std::vector<Item> m_items;
  std::size_t m_size = 0;
  std::size_t m_expected = 0;
  std::uint32_t m_multiplier = randomOddMultiplier();
};

} // namespace shptoc

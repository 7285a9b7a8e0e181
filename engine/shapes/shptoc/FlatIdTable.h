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
  // The seed picks how identifiers spread over the table; each table draws
  // its own unless given one.
  explicit FlatIdTable(std::uint64_t seed = randomSeed()) : m_seed(seed) {}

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
  // How many places in all the items lie after their first choice, which
  // is what finding them all costs beyond one look each; for tests and
  // diagnostics.
  std::size_t displacement() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i)
      if (!m_items[i].isFree()) {
        const std::size_t want = home(m_items[i].id);
        total += i >= want ? i - want : i + m_items.size() - want;
      }
    return total;
  }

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
  // in identifier order reads memory in order; a seeded mix of the run's
  // number, scaled to the number of runs, picks its place. Not a bare
  // multiplication: with a fixed multiplier a server could list
  // identifiers whose products lie side by side, and with a random one
  // consecutive identifiers themselves crowded into a few stretches of the
  // table for about one multiplier in thirty (the walk of a long table of
  // contents then took seconds more, at one start in several). A mix with
  // a seed the server does not know spreads any list like random places.
  static constexpr std::uint32_t kRunBits = 3, kRun = 1u << kRunBits;
  static std::uint64_t randomSeed() {
    std::random_device device;
    return std::uint64_t(device()) << 32 | device();
  }
  std::size_t home(std::uint32_t id) const {
    std::uint64_t mixed = (std::uint64_t(id >> kRunBits) ^ m_seed) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 32;
    mixed *= 0xD6E8FEB86659FD93ull;
    const std::uint64_t runs = m_items.size() / kRun;
    return static_cast<std::size_t>(((mixed >> 32) * runs) >> 32) * kRun + (id & (kRun - 1));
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
  std::uint64_t m_seed;
};

} // namespace shptoc

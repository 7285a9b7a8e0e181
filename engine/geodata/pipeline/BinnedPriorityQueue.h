#pragma once
// A priority queue over a fixed number of bins: priorities in [0, max] map
// to bins, the highest and lowest non-empty bins are kept up to date, so
// insert, re-prioritise, remove and pop cost a bin computation and a short
// search within one bin, never a sort. Within a bin the element inserted
// last leaves first.
//
// PriorityFunctor: float operator()(const Element&) const.
// PositionFunctor: unsigned& operator()(const Element&) const, the element's
// stored bin (written by the queue, under its lock).
//
// Every operation takes the queue's recursive lock itself except the
// *_unguarded ones, whose caller holds mutex().

#include "engine/foundation/threading/Mutex.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

template <typename Element, typename PriorityFunctor, typename PositionFunctor>
class BinnedPriorityQueue {
public:
  static constexpr unsigned kNoLowest = 4294967295u;

  BinnedPriorityQueue(float maxPriority, unsigned bins)
      : m_maxPriority(maxPriority), m_bins(bins == 0 ? 1 : bins), m_elements(m_bins) {}
  BinnedPriorityQueue(const BinnedPriorityQueue&) = delete;
  BinnedPriorityQueue& operator=(const BinnedPriorityQueue&) = delete;

  // Priorities at or above the maximum land in the last bin; negative and
  // NaN priorities in bin 0.
  unsigned binOf(float priority) const {
    const float scaled = static_cast<float>(m_bins) * (priority / m_maxPriority);
    if (!(scaled > 0.0f))
      return 0;
    if (scaled >= static_cast<float>(m_bins))
      return m_bins - 1;
    const unsigned bin = static_cast<unsigned>(scaled);
    return bin < m_bins - 1 ? bin : m_bins - 1;
  }

  bool insert(const Element& element) {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    append_unguarded(element, binOf(m_priority(element)));
    return true;
  }

  // Waits while the queue is empty; false when woken (wake()) with nothing
  // to give.
  bool popHighestPriorityElement(Element& out) {
    std::unique_lock<RecursiveMutex> lock(m_mutex);
    for (;;) {
      if (m_count > 0)
        break;
      if (m_wake)
        return false;
      m_condition.wait(lock);
    }
    std::vector<Element>& bin = m_elements[m_highest];
    out = bin.back();
    remove_unguarded(out, m_highest);
    return true;
  }

  bool remove_unguarded(const Element& element, unsigned bin) {
    if (m_count == 0 || bin < m_lowest || bin > m_highest)
      return false;
    std::vector<Element>& elements = m_elements[bin];
    std::size_t i = elements.size();
    while (i > 0 && !(elements[i - 1] == element))
      --i;
    if (i == 0)
      return false;
    elements[i - 1] = elements.back();
    elements.pop_back();
    --m_count;
    if (m_count == 0) {
      m_highest = 0;
      m_lowest = kNoLowest;
      return true;
    }
    if (elements.empty()) {
      if (bin == m_lowest) {
        while (m_lowest < m_bins && m_elements[m_lowest].empty())
          ++m_lowest;
      }
      if (bin == m_highest) {
        while (m_highest > 0 && m_elements[m_highest].empty())
          --m_highest;
      }
    }
    return true;
  }

  // Moves the element to the bin of its current priority. False, inserting
  // nothing, when it is not in its stored bin.
  bool update(const Element& element) {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    const unsigned bin = binOf(m_priority(element));
    const unsigned stored = m_position(element);
    if (bin == stored)
      return true;
    if (!remove_unguarded(element, stored))
      return false;
    append_unguarded(element, bin);
    return true;
  }

  // All elements, or the n most urgent, in pop order; the queue is unchanged.
  std::vector<Element> getAllElements() const { return getHighestPriorityElements(kNoLowest); }
  std::vector<Element> getHighestPriorityElements(unsigned n) const {
    std::vector<Element> out;
    for (const auto& item : snapshot(n))
      out.push_back(item.first);
    return out;
  }
  // As getHighestPriorityElements, with each element's bin at that moment.
  std::vector<std::pair<Element, unsigned>> snapshot(unsigned n) const {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    std::vector<std::pair<Element, unsigned>> out;
    const std::size_t want = static_cast<std::size_t>(m_count) < n ? m_count : n;
    out.reserve(want);
    if (m_count == 0)
      return out;
    for (unsigned bin = m_highest + 1; bin-- > m_lowest && out.size() < want;) {
      const std::vector<Element>& elements = m_elements[bin];
      for (std::size_t i = elements.size(); i-- > 0 && out.size() < want;)
        out.emplace_back(elements[i], bin);
    }
    return out;
  }

  // Whether the element is queued; looks in hintBin first, then everywhere.
  // Compares values only, so a stale pointer may be asked about safely.
  bool locate_unguarded(const Element& element, unsigned hintBin) const {
    if (m_count == 0)
      return false;
    if (hintBin < m_bins && inBin(element, hintBin))
      return true;
    for (unsigned bin = m_lowest; bin <= m_highest && bin < m_bins; ++bin)
      if (bin != hintBin && inBin(element, bin))
        return true;
    return false;
  }

  // A consumer waiting in popHighestPriorityElement, and every later pop on
  // an empty queue, returns false until resetWake(). The flag stays set
  // rather than being consumed by one pop, so that every consumer of a
  // stage with several threads leaves its wait.
  void wake() {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    m_wake = true;
    m_condition.notify_all();
  }
  void resetWake() {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    m_wake = false;
  }

  int size() const {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    return m_count;
  }
  bool empty() const { return size() == 0; }
  unsigned highestBin() const {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    return m_highest;
  }
  unsigned lowestBin() const {
    std::lock_guard<RecursiveMutex> lock(m_mutex);
    return m_lowest;
  }
  unsigned bins() const { return m_bins; }
  float maxPriority() const { return m_maxPriority; }
  RecursiveMutex& mutex() const { return m_mutex; }

private:
  bool inBin(const Element& element, unsigned bin) const {
    for (const Element& e : m_elements[bin])
      if (e == element)
        return true;
    return false;
  }

  void append_unguarded(const Element& element, unsigned bin) {
    m_position(element) = bin;
    m_elements[bin].push_back(element);
    if (m_count++ == 0)
      m_condition.notify_all();
    if (bin > m_highest)
      m_highest = bin;
    if (bin < m_lowest)
      m_lowest = bin;
  }

  const float m_maxPriority;
  const unsigned m_bins;
  std::vector<std::vector<Element>> m_elements;
  std::int32_t m_count = 0;
  unsigned m_highest = 0;
  unsigned m_lowest = kNoLowest;
  mutable RecursiveMutex m_mutex;
  std::condition_variable_any m_condition;
  bool m_wake = false;
  PriorityFunctor m_priority;
  PositionFunctor m_position;
};

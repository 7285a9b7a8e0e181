#pragma once
// The regions services of a dataset for the bridge's tests: dynamic regions
// whose switch can fail or be held at a gate and records the thread it ran
// on, and region buttons that record camera moves. Read from the GUI thread
// while the switch runs on a worker, so every member is guarded.

#include "engine/regions/DynamicRegionsAPI.h"
#include "engine/regions/RegionSelectionAPI.h"
#include "tests/support/Gate.h"
#include "tests/support/NullDynamicRegions.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace regiontest {

struct FakeRegion {
  std::string displayName;
  std::string section;
  std::string internalName;
  std::string category;
  std::string imageName;
  std::vector<std::string> countries;
};

class FakeDynamicRegions : public testsupport::NullDynamicRegions {
public:
  FakeDynamicRegions(std::vector<FakeRegion> regions, std::vector<std::string> categories, unsigned active)
      : m_regions(std::move(regions)), m_categories(std::move(categories)), m_active(active) {}
  // The next switches wait at the gate (not owned) before they record
  // themselves: a slow switch.
  void holdSwitches(testsupport::Gate* gate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gate = gate;
  }

  // The next switches fail and keep the active region.
  void failSwitches(bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fail = fail;
  }
  std::vector<unsigned> switchCalls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  std::vector<std::thread::id> switchThreads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
  }

  using testsupport::NullDynamicRegions::getCountries;
  using testsupport::NullDynamicRegions::setActiveRegion;

  unsigned getRegionCount() const override { return unsigned(m_regions.size()); }
  unsigned getActiveRegion() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
  }
  bool setActiveRegion(unsigned index, SyncPersistentsProgressCallback*) override {
    testsupport::Gate* gate = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      gate = m_gate;
    }
    if (gate)
      gate->enterAndWait();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(index);
    m_threads.push_back(std::this_thread::get_id());
    if (index >= m_regions.size() || m_fail)
      return false;
    m_active = index;
    return true;
  }
  std::string getRegionDisplayName(unsigned i) const override { return m_regions.at(i).displayName; }
  std::string getRegionSection(unsigned i) const override { return m_regions.at(i).section; }
  std::string getRegionName(unsigned i) const override { return m_regions.at(i).internalName; }
  std::string getRegionCategory(unsigned i) const override { return m_regions.at(i).category; }
  std::string getRegionImageName(unsigned i) const override { return m_regions.at(i).imageName; }
  const std::vector<std::string>& getCategoryOrder() const override { return m_categories; }
  const std::vector<std::string>& getCountries(unsigned i) const override { return m_regions.at(i).countries; }

  // Every region may be activated; nothing else is the bridge's business.
  bool isRegionActivateable(unsigned) const override { return true; }

private:
  const std::vector<FakeRegion> m_regions;
  const std::vector<std::string> m_categories;
  mutable std::mutex m_mutex;
  unsigned m_active;
  bool m_fail = false;
  testsupport::Gate* m_gate = nullptr;
  std::vector<unsigned> m_calls;
  std::vector<std::thread::id> m_threads;
};

class FakeRegionSelection : public RegionSelectionAPI {
public:
  struct Entry {
    std::string name, image, internalName;
  };
  explicit FakeRegionSelection(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

  unsigned getRegionCount() const override { return unsigned(m_entries.size()); }
  std::string getRegionName(unsigned i) const override { return i < m_entries.size() ? m_entries[i].name : ""; }
  std::string getRegionImage(unsigned i) const override { return i < m_entries.size() ? m_entries[i].image : ""; }
  std::string getInternalName(unsigned i) const override {
    return i < m_entries.size() ? m_entries[i].internalName : "";
  }
  unsigned getActiveRegion() const override { return 0; }
  unsigned getRegionAt(GeodCoordT<double>&) const override { return 0; }
  void activateRegion(unsigned) override {}
  bool hasRegion(const std::string&) const override { return false; }
  unsigned getRegionIndex(const std::string&) const override { return ~0u; }
  void flyToRegion(unsigned index) const override { moves.push_back("fly " + std::to_string(index)); }
  void jumpToRegion(unsigned index) const override { moves.push_back("jump " + std::to_string(index)); }

  mutable std::vector<std::string> moves;

private:
  std::vector<Entry> m_entries;
};

} // namespace regiontest

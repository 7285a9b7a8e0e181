/*
 * Presents a list of terrain datasets, sorted by descending priority, as a single dataset. One of
 * the open() calls puts in the base and builds the geo-reference and bounding-box factories;
 * addDataset() then sorts further datasets in. Requests for a cell go through getDataset() to the
 * first entry that has it, while frame and sync calls visit the whole list. Questions about
 * channels or the datum go to the front entry through base(). m_instances follows the instances
 * handed out and is recounted in finishSync().
 */
#include "engine/terrain/dataset/DispatchTerrainDataset.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/bbox/DispatchAABBFactory.h"
#include "engine/geodata/georef/DispatchGeoRefFactory.h"
#include "engine/terrain/dataset/EngineClock.h"

#include <algorithm>
#include <stdexcept>

namespace {

[[noreturn]] void throwUninitialized() {
  throw std::runtime_error("Tried to use uninitialized DispatchDataset.");
}

} // namespace

DispatchTerrainDataset::DispatchTerrainDataset(PipelineContext* context)
    : TerrainDataset(context) {}

// A base that open() refuses leaves the object empty, which is_open() then shows.
DispatchTerrainDataset::DispatchTerrainDataset(TerrainDatasetInterface* base, float priority,
                                               PipelineContext* context)
    : TerrainDataset(context) {
  open(base, priority);
}

// The factories were built on the base and on this object, so they go before the list and the
// owned base. Only the dataset made by open(path) is deleted; m_ownedBase is null otherwise, and
// deleting null does nothing.
DispatchTerrainDataset::~DispatchTerrainDataset() {
  m_bbFactory.reset();
  m_geoRef.reset();
  m_datasets.clear();
  delete m_ownedBase;
}

bool DispatchTerrainDataset::open(TerrainDatasetInterface* base, float priority) {
  if (is_open()) {
    LOG_ERROR("Dataset already openend.");
    return false;
  }
  // The base's factory is dereferenced just below, so a base without one is refused before
  // anything has changed.
  if (!base || !base->getGeoRefFactory()) {
    LOG_ERROR("Failed condition: base dataset is open and georeferenced");
    return false;
  }
  m_geoRef.reset(new DispatchGeoRefFactory(*base->getGeoRefFactory(), *this));
  m_bbFactory.reset(new DispatchAABBFactory(*this));
  m_datasets.push_back({base, priority});
  return true;
}

bool DispatchTerrainDataset::open(const std::string& path) {
  if (is_open()) {
    LOG_ERROR("Dataset already openend.");
    return false;
  }
  LOG_INFO(10, "Loading dispatch terrain dataset \"" << path << "\"");
  auto* dataset = new TerrainDataset(&pipelineContext());
  // Set before open(), so that the new dataset has this object's setting while it opens the path.
  dataset->set_encrypted(isEncrypted());
  // When either step fails nothing has been listed, so the dataset can simply be deleted.
  // m_ownedBase is set only after both succeed.
  if (!dataset->open(path) || !open(dataset, 0)) {
    delete dataset;
    return false;
  }
  m_ownedBase = dataset;
  return true;
}

bool DispatchTerrainDataset::addDataset(TerrainDatasetInterface* dataset, float priority) {
  m_datasets.push_back({dataset, priority});
  // The sort is stable, so equal priorities keep the order in which they were added: adding
  // priority 5 to 5, 0 puts the new entry second. A strictly higher priority than the front's
  // moves the new entry to the front, where base() finds it.
  std::stable_sort(m_datasets.begin(), m_datasets.end(),
                   [](const DatasetPriority& a, const DatasetPriority& b) {
                     return a.priority > b.priority;
                   });
  return true;
}

bool DispatchTerrainDataset::removeDataset(TerrainDatasetInterface* dataset) {
  auto found = std::find_if(m_datasets.begin(), m_datasets.end(),
                            [dataset](const DatasetPriority& e) { return e.dataset == dataset; });
  if (found == m_datasets.end()) {
    LOG_ERROR("Tried to remove unregistered dataset.");
    return false;
  }
  if (found == m_datasets.begin()) {
    LOG_ERROR("Tried to remove base dataset.");
    return false;
  }
  m_datasets.erase(found);
  return true;
}

void DispatchTerrainDataset::deleteDatasets() {
  for (const DatasetPriority& entry : m_datasets) {
    // Forgetting the owned base here keeps the destructor from deleting it a second time.
    if (entry.dataset == m_ownedBase)
      m_ownedBase = nullptr;
    delete entry.dataset;
  }
  m_datasets.clear();
}

TerrainDatasetInterface* DispatchTerrainDataset::getBaseDataset() {
  if (m_datasets.empty())
    throwUninitialized();
  return m_datasets.front().dataset;
}

// Const counterpart of getBaseDataset() for the queries below. It throws on an empty list, so
// queries that must also work before open() test for that first.
const TerrainDatasetInterface* DispatchTerrainDataset::base() const {
  if (m_datasets.empty())
    throwUninitialized();
  return m_datasets.front().dataset;
}

// The cell is tested at level + levelOffset: level 5 with offset 2 asks each entry for level 7.
// The reference parameters are left unchanged, and null means that no entry has the cell.
TerrainDatasetInterface* DispatchTerrainDataset::getDataset(unsigned& x, unsigned& y,
                                                            unsigned& level, unsigned levelOffset,
                                                            unsigned channel) {
  for (const DatasetPriority& entry : m_datasets)
    if (entry.dataset->hasNode(channel, x, y, level + levelOffset))
      return entry.dataset;
  return nullptr;
}

unsigned DispatchTerrainDataset::n_channels() const {
  return m_datasets.empty() ? 0 : base()->n_channels();
}

bool DispatchTerrainDataset::hasChannel(const std::string& name) const {
  return !m_datasets.empty() && base()->hasChannel(name);
}

int DispatchTerrainDataset::getChannelIndex(const std::string& name) const {
  return m_datasets.empty() ? -1 : base()->getChannelIndex(name);
}

// Only the dataset that getDataset() picks is asked; if it fails, no entry of lower priority is
// tried. The count rises only on success.
bool DispatchTerrainDataset::getInstance(unsigned channel, unsigned x, unsigned y,
                                         unsigned level, unsigned crown, InstanceSlot* destination,
                                         float priority, bool asynchronous) {
  TerrainDatasetInterface* dataset = getDataset(x, y, level, crown, channel);
  if (!dataset ||
      !dataset->getInstance(channel, x, y, level, crown, destination, priority, asynchronous))
    return false;
  ++m_instances;
  return true;
}

// Does not look the owner up by cell, since the list may have changed since getInstance(). Each
// entry is offered the instance until one accepts it.
bool DispatchTerrainDataset::releaseInstance(unsigned channel, unsigned x, unsigned y,
                                             unsigned level, void* instance) {
  for (const DatasetPriority& entry : m_datasets)
    if (entry.dataset->releaseInstance(channel, x, y, level, instance)) {
      // The count is unsigned, so stepping below 0 would wrap to a huge number.
      if (m_instances)
        --m_instances;
      return true;
    }
  return false;
}

void DispatchTerrainDataset::beginNextRequestFrame() {
  for (const DatasetPriority& entry : m_datasets)
    entry.dataset->beginNextRequestFrame();
}

bool DispatchTerrainDataset::syncChannels() {
  bool any = false;
  // The call stands left of ||, so every dataset is synchronized even after one has returned true.
  for (const DatasetPriority& entry : m_datasets)
    any = entry.dataset->syncChannels() || any;
  return any;
}

// The datasets share one budget in list order: of a budget of 8, a first one that takes 5 leaves 3
// for the second. Once it is used up the rest are still called, with 0. The result is true only if
// each one returned true, unlike the overload without a budget, where one is enough.
bool DispatchTerrainDataset::syncChannels(float budget) {
  const float start = terrain::engineTime();
  bool all = true;
  for (const DatasetPriority& entry : m_datasets) {
    const float left = std::max(start + budget - terrain::engineTime(), 0.f);
    all = entry.dataset->syncChannels(left) && all;
  }
  return all;
}

// Replaces the running count with the sum of the datasets' own counts, so instances they gained or
// dropped by themselves are included.
void DispatchTerrainDataset::finishSync() {
  m_instances = 0;
  for (const DatasetPriority& entry : m_datasets) {
    entry.dataset->finishSync();
    m_instances += entry.dataset->n_instances();
  }
}

bool DispatchTerrainDataset::hasNode(unsigned channel, unsigned x, unsigned y,
                                     unsigned level) const {
  for (const DatasetPriority& entry : m_datasets)
    if (entry.dataset->hasNode(channel, x, y, level))
      return true;
  return false;
}

// Any entry may supply the children, not just the one that supplies the node itself.
bool DispatchTerrainDataset::hasChildren(unsigned channel, unsigned x, unsigned y,
                                         unsigned level) const {
  for (const DatasetPriority& entry : m_datasets)
    if (entry.dataset->hasChildren(channel, x, y, level))
      return true;
  return false;
}

bool DispatchTerrainDataset::needsStreaming() const {
  for (const DatasetPriority& entry : m_datasets)
    if (entry.dataset->needsStreaming())
      return true;
  return false;
}

// Takes the largest answer: entries that report 2 and 4 give 4, and an empty list gives 0.
unsigned DispatchTerrainDataset::crown_levels(unsigned x, unsigned y, unsigned level,
                                              const std::string& channel) const {
  unsigned most = 0;
  for (const DatasetPriority& entry : m_datasets)
    most = std::max(most, entry.dataset->crown_levels(x, y, level, channel));
  return most;
}

// Null until open() has accepted a base.
GeoRefFactory* DispatchTerrainDataset::getGeoRefFactory() { return m_geoRef.get(); }

const GeoRefFactory* DispatchTerrainDataset::getGeoRefFactory() const { return m_geoRef.get(); }

// Throws through base() when nothing is open, as do the next two getters, whereas n_channels()
// answers 0.
const trDatum* DispatchTerrainDataset::getDatum() const { return base()->getDatum(); }

const CoordinateTransform* DispatchTerrainDataset::getCoordinateTransform() const {
  return base()->getCoordinateTransform();
}

const RasterGeoReference* DispatchTerrainDataset::getRasterGeoReference() const {
  return base()->getRasterGeoReference();
}

BBFactory* DispatchTerrainDataset::getBBFactory() const { return m_bbFactory.get(); }

std::vector<std::string> DispatchTerrainDataset::get_channel_order() const {
  if (m_datasets.empty())
    return {};
  // The order is asked of TerrainDataset, so a base of another class yields an empty list. A
  // nested dispatch dataset passes the cast and asks its own base.
  if (auto* dataset = dynamic_cast<const TerrainDataset*>(base()))
    return dataset->get_channel_order();
  return {};
}

bool DispatchTerrainDataset::reorder_channels(std::vector<std::string> order) {
  bool all = true;
  for (const DatasetPriority& entry : m_datasets) {
    auto* dataset = dynamic_cast<TerrainDataset*>(entry.dataset);
    // An entry that is no TerrainDataset ends the call with false; entries before it have already
    // been given the new order.
    if (!dataset)
      return false;
    all = dataset->reorder_channels(order) && all;
  }
  return all;
}

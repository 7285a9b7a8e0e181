/*
 * Keeps the list of region objects in step with the attached dataset and carries a picked region
 * through to the engine. A pick reaches handleActivation(), which records the wanted index and
 * announces the change; triggerChange() then queues the engine call, and applyActiveRegion() and
 * finishChange() bring the outcome back. m_changing gates this path, and m_switchEngines must gain
 * one entry per queued job because finishChange() removes one per finished job.
 */
#include "bridge/regions/DynamicRegions.h"

#include "app/common/ThreadEnd.h"
#include "bridge/core/BridgeViewer.h"
#include "bridge/regions/DynamicRegion.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace qmlbridge {

DynamicRegions::DynamicRegions(BridgeViewer* viewer, QObject* parent)
    : SubsystemInterface(viewer, parent), m_regions(this) {
  m_regions.changed = [this] { emit regionsChanged(); };
  threadend::announce(m_worker);
  m_worker.start(QThread::InheritPriority);
}

DynamicRegions::~DynamicRegions() {
  // A running switch ends first; its queued result dies with this object.
  m_worker.quit();
  // Once this returns, no job can still use `this` or the service, so the members may go.
  m_worker.wait();
  threadend::joined(m_worker);
}

QQmlListProperty<DynamicRegion> DynamicRegions::regions() { return m_regions.readOnlyProperty(); }

DynamicRegion* DynamicRegions::targetRegion() const {
  PRINT_OUT("returning target region: " << static_cast<const void*>(m_targetRegion.data()) << '\n');
  return m_targetRegion;
}

void DynamicRegions::releaseRegions() {
  // deleteLater() puts the deletion off to the event loop, so a region whose signal is being
  // handled right now survives its handler; the list itself is empty at once.
  for (DynamicRegion* region : m_regions.items)
    region->deleteLater();
  m_regions.items.clear();
}

void DynamicRegions::clearCurrentAndTarget() {
  // Released regions exist until the event loop deletes them, so the guarded pointers would not
  // read null yet and are cleared by hand; a signal goes out only for a pointer that was set.
  if (m_currentRegion) {
    m_currentRegion = nullptr;
    emit currentRegionChanged();
  }
  if (m_targetRegion) {
    m_targetRegion = nullptr;
    emit targetRegionChanged();
  }
}

void DynamicRegions::onAttach() {
  m_currentRegion = nullptr;
  releaseRegions();
  m_changing = false;

  DynamicRegionsAPI* api = nullptr;
  try {
    api = getKorvaneApplication()->getDynamicRegionsAPI();
  } catch (const std::exception& e) {
    LOG_ERROR("dynamic regions: the dataset has no regions service: " << e.what());
  }
  if (!api) {
    emit regionsChanged();
    emit currentRegionChanged();
    return;
  }
  const unsigned active = api->getActiveRegion();
  for (unsigned i = 0; i < api->getRegionCount(); ++i) {
    auto* region = new DynamicRegion(this, i, *api);
    m_regions.items.push_back(region);
    if (i == active) {
      region->activate();
      m_currentRegion = region;
    }
    // Only now: the attach itself never starts a change.
    connect(region, &DynamicRegion::activated, this, &DynamicRegions::handleActivation);
  }
  // Sorting breaks the link between list position and engine index: regions 0 "Zell" and 1 "Aare"
  // end up as Aare, Zell. Lookups therefore compare index() instead of subscripting the list;
  // equal names stay in engine order.
  std::stable_sort(m_regions.items.begin(), m_regions.items.end(), [](DynamicRegion* a, DynamicRegion* b) {
    return QString::localeAwareCompare(a->name(), b->name()) < 0;
  });

  emit regionsChanged();
  emit currentRegionChanged();
  if (m_currentRegion)
    emit regionActivated(m_currentRegion);
}

void DynamicRegions::onDetach() {
  m_changing = false;
  if (!m_regions.items.empty()) {
    releaseRegions();
    emit regionsChanged();
  }
  // The objects they named are on their way out.
  clearCurrentAndTarget();
}

void DynamicRegions::handleActivation(int index) {
  if (m_changing || m_applying)
    return;
  DynamicRegion* target = nullptr;
  for (DynamicRegion* region : m_regions.items)
    if (region->index() == unsigned(index))
      target = region;
  m_targetRegion = target;
  PRINT_OUT("setting target region: " << static_cast<const void*>(target) << '\n');
  emit targetRegionChanged();
  m_pendingIndex = index;
  // Set before the signals, so a listener that calls triggerChange() straight from beforeChanging
  // passes its check, and a second pick made meanwhile is dropped.
  m_changing = true;
  emit beforeChanging();
  emit changingChanged();
}

void DynamicRegions::triggerChange() {
  if (!m_changing)
    return;
  // Held until finishChange(): the engine owns the service the switch uses.
  std::shared_ptr<KorvaneApplication> application = getViewer() ? getViewer()->getKorvaneApplication() : nullptr;
  if (!application) {
    LOG_ERROR("region change to " << m_pendingIndex << " without a ready dataset: nothing switched");
    // The empty job still passes through the worker, so finishChange() runs, takes off the null
    // entry and ends the change with afterChanging as usual.
    queueSwitch(nullptr, std::function<void()>());
    return;
  }
  DynamicRegionsAPI* api = nullptr;
  try {
    api = application->getDynamicRegionsAPI();
  } catch (const std::exception& e) {
    LOG_ERROR("region change to " << m_pendingIndex << " without a regions service: " << e.what());
  }
  if (!api) {
    queueSwitch(std::move(application), std::function<void()>());
    return;
  }
  const int index = m_pendingIndex;
  // `this` outlives the job: the destructor waits for it, and the queued
  // result is dropped with this object. The engine behind `api` is held in
  // m_switchEngines until the job's end has been handled.
  queueSwitch(std::move(application), [this, api, index] {
    const unsigned active = activateRegionImpl(api, index);
    QMetaObject::invokeMethod(this, [this, active] { applyActiveRegion(active); }, Qt::QueuedConnection);
  });
}

void DynamicRegions::queueSwitch(std::shared_ptr<KorvaneApplication> engine, const std::function<void()>& job) {
  m_switchEngines.push_back(std::move(engine));
  m_worker.queue(job, this, SLOT(finishChange()));
}

unsigned DynamicRegions::activateRegionImpl(DynamicRegionsAPI* api, int index) {
  try {
    if (unsigned(index) != api->getActiveRegion())
      api->setActiveRegion(unsigned(index), nullptr);
    return api->getActiveRegion();
  } catch (const std::exception& e) {
    LOG_ERROR("region change to " << index << " failed: " << e.what());
  }
  // A failed switch may have left either region active, so the engine is asked again instead of
  // assuming the old one. The second catch keeps a further exception from leaving the worker's
  // job.
  try {
    return api->getActiveRegion();
  } catch (const std::exception&) {
    return DynamicRegionsAPI::InvalidRegionIndex;
  }
}

void DynamicRegions::applyActiveRegion(unsigned active) {
  // setSelected() emits activated for a region that turns selected, and that lands in
  // handleActivation() at once. m_changing alone would not stop it: a detach clears that flag
  // while the result of a switch may still be queued.
  m_applying = true;
  DynamicRegion* current = nullptr;
  for (DynamicRegion* region : m_regions.items) {
    region->setSelected(region->index() == active);
    if (region->selected())
      current = region;
  }
  m_applying = false;
  m_currentRegion = current;
  emit currentRegionChanged();
  emit regionActivated(current);
}

void DynamicRegions::finishChange() {
  // Even after a detach: the engine the viewer dropped meanwhile goes here.
  if (!m_switchEngines.empty())
    m_switchEngines.pop_front();
  // After a detach the flag is already false, so the late end of a switch lets its engine go but
  // emits nothing.
  if (!m_changing)
    return;
  m_changing = false;
  emit afterChanging();
  emit changingChanged();
}

void DynamicRegions::activateByInternalName(const QString& name) {
  for (DynamicRegion* region : m_regions.items)
    if (region->internalName() == name) {
      region->activate();
      return;
    }
}

DynamicRegion* DynamicRegions::resolveRegionIndex(unsigned index) const {
  for (DynamicRegion* region : m_regions.items)
    if (region->index() == index)
      return region;
  return nullptr;
}

DynamicRegion* DynamicRegions::resolveRegionName(const std::string& name) const {
  for (DynamicRegion* region : m_regions.items)
    if (region->internalName().toStdString() == name)
      return region;
  return nullptr;
}

// If several regions share a section, the first in name order answers; null when none has it.
DynamicRegion* DynamicRegions::resolveRegionSection(const std::string& section) const {
  for (DynamicRegion* region : m_regions.items)
    if (region->section().toStdString() == section)
      return region;
  return nullptr;
}

} // namespace qmlbridge

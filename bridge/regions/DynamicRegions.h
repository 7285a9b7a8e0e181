#pragma once
// The viewer's view of the dataset's regions: lists them (sorted by name),
// knows the current and the target region and runs each region change on a
// worker thread of its own, so the interface stays responsive while the
// engine loads the new region's datasets.
//
// A change, in states:
//   Idle     changing false: after construction, attach, detach and the end
//            of a change;
//   Pending  a region's activated() was accepted: target set, beforeChanging;
//            the viewer detaches rendering and then calls triggerChange();
//   Running  the switch is queued on the worker thread; its end runs
//            finishChange(), which emits afterChanging.
// Activations while Pending or Running are dropped.
//
// Threads: everything on the GUI thread but the engine switch itself, which
// runs on the worker thread and touches nothing of this object: the active
// index it finds comes back by a queued call that updates the flags and the
// current region here, ahead of finishChange(). So every signal of this
// object and of its regions is emitted on the GUI thread.
//
// Lifetime: each switch holds the viewer's engine until its end has been
// handled here, so a viewer that drops its engine during a switch leaves
// the worker a live service, and the engine goes on the GUI thread once the
// switch is over.

#include "bridge/core/SubsystemInterface.h"
#include "bridge/core/WorkerThread.h"
#include "bridge/core/WrapContainer.h"
#include "bridge/regions/DynamicRegion.h"

#include <QPointer>
#include <QQmlListProperty>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DynamicRegionsAPI;
class KorvaneApplication;

namespace qmlbridge {

class DynamicRegions : public SubsystemInterface {
  Q_OBJECT
  Q_PROPERTY(bool changing READ changing NOTIFY changingChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::DynamicRegion> regions READ regions NOTIFY regionsChanged)
  Q_PROPERTY(qmlbridge::DynamicRegion* currentRegion READ currentRegion NOTIFY currentRegionChanged)
  Q_PROPERTY(qmlbridge::DynamicRegion* targetRegion READ targetRegion NOTIFY targetRegionChanged)
public:
  DynamicRegions(BridgeViewer* viewer, QObject* parent);
  ~DynamicRegions() override;

  bool changing() const { return m_changing; }
  QQmlListProperty<DynamicRegion> regions();
  DynamicRegion* currentRegion() const { return m_currentRegion; }
  // Logs each read, as the interface's diagnostics expect.
  DynamicRegion* targetRegion() const;

  // In list order (sorted by name).
  const std::vector<DynamicRegion*>& regionList() const { return m_regions.items; }

  // activate() on the first listed region of that internal name.
  Q_INVOKABLE void activateByInternalName(const QString& name);
  // Runs the pending change; nothing unless a change is pending.
  void triggerChange();
  DynamicRegion* resolveRegionIndex(unsigned index) const;
  DynamicRegion* resolveRegionName(const std::string& name) const;
  DynamicRegion* resolveRegionSection(const std::string& section) const;

signals:
  void changingChanged();
  void regionsChanged();
  void currentRegionChanged();
  void targetRegionChanged();
  void regionActivated(qmlbridge::DynamicRegion* region);
  void beforeChanging();
  void afterChanging();

protected:
  void onAttach() override;
  void onDetach() override;

protected slots:
  void handleActivation(int index);
  void finishChange();

private:
  // Worker thread: switches the engine unless the region is active already
  // and answers the index the engine reports active then.
  static unsigned activateRegionImpl(DynamicRegionsAPI* api, int index);
  // Queues the job (may be empty) holding the engine until its end.
  void queueSwitch(std::shared_ptr<KorvaneApplication> engine, const std::function<void()>& job);
  // GUI thread: the flags and the current region after a switch.
  void applyActiveRegion(unsigned active);
  void releaseRegions();
  void clearCurrentAndTarget();

  bool m_changing = false;
  // Set while this object itself updates the flags: the activations that
  // follow are its own and never start a change.
  bool m_applying = false;
  int m_pendingIndex = -1;
  // Guarded: a released region reads as null until the next attach.
  QPointer<DynamicRegion> m_currentRegion;
  QPointer<DynamicRegion> m_targetRegion;
  WrapContainer<std::vector<DynamicRegion*>> m_regions;
  // One per queued switch, in queue order (null for a switch without an
  // engine); the front goes when finishChange() handles that switch's end.
  std::deque<std::shared_ptr<KorvaneApplication>> m_switchEngines;
  // Last: its destructor waits for a running switch while the engines
  // above are still held.
  WorkerThread m_worker;
};

} // namespace qmlbridge

#pragma once
// The viewer item as the bridge sees it, for tests: it holds a dataset's
// engine, becomes ready without OpenGL, resets, changes the language and
// keeps the picked entity, emitting the viewer's signals in the viewer's
// order. Bridge objects are made over it with createSubsystemInterface.
//
// Threads: the GUI thread only.

#include "bridge/core/BridgeViewer.h"
#include "bridge/core/KorvaneEntity.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace bridgetest {

class FakeEngine;

class TestViewer : public QObject, public qmlbridge::BridgeViewer {
  Q_OBJECT
  Q_PROPERTY(bool datasetReady READ datasetReady NOTIFY datasetReadyChanged)
public:
  explicit TestViewer(QObject* parent = nullptr);
  ~TestViewer() override;

  QObject* viewerObject() override { return this; }
  KorvaneApplication* heldKorvaneApplication() const override { return m_application.get(); }
  bool datasetReady() const override { return m_datasetReady; }
  std::shared_ptr<KorvaneApplication> getKorvaneApplication() const override {
    return m_datasetReady ? m_application : std::shared_ptr<KorvaneApplication>();
  }
  void updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) override;
  qmlbridge::KorvaneEntity* pickedEntity() const override { return m_picked.get(); }
  qmlbridge::Community* community() const override { return m_community; }
  // The account a test made over this viewer (not owned: its parent is the viewer).
  void setCommunity(qmlbridge::Community* community) { m_community = community; }
  qmlbridge::TrackManager* trackManager() const override { return m_trackManager; }

  // The viewer's track manager from now on (made by the test over this
  // viewer, owned by it as a child).
  void setTrackManager(qmlbridge::TrackManager* manager) { m_trackManager = manager; }
  qmlbridge::DynamicRegions* dynamicRegions() const override { return m_dynamicRegions; }
  qmlbridge::ShapeDatabase* shapeDatabase() const override { return m_shapeDatabase; }
  // Recorded as category, action, label and value.
  void postAnalyticsEvent(const QString& category, const QString& action, const QString& label, int value) override;
  const std::vector<QStringList>& analyticsEvents() const { return m_analyticsEvents; }
  // In the folder given by setPersistentFolder, when the file exists there.
  QUrl resolveFile(const QString& name) const override;
  void setPersistentFolder(const QString& folder) { m_persistentFolder = folder; }
  // Queued until runDatasetOperations().
  void enqueueDatasetOperation(const std::function<void()>& operation) override;
  // Runs the queued operations in order (those they queue too); their count.
  int runDatasetOperations();
  std::size_t pendingDatasetOperations() const { return m_operations.size(); }
  void simulateEntityLeftClick(qmlbridge::KorvaneEntity* entity) override;
  const std::vector<qmlbridge::KorvaneEntity*>& leftClicks() const { return m_leftClicks; }

  // The service objects a test made over this viewer (not owned here).
  void setDynamicRegions(qmlbridge::DynamicRegions* regions) { m_dynamicRegions = regions; }
  void setShapeDatabase(qmlbridge::ShapeDatabase* database) { m_shapeDatabase = database; }
  // The overlay list a test made (not owned); null until then.
  void setShapeOverlays(qmlbridge::ShapeOverlayList* overlays) { m_shapeOverlays = overlays; }
  qmlbridge::ShapeOverlayList* shapeOverlays() const override { return m_shapeOverlays; }

  // The viewer has made the dataset's engine: held from now on, not ready.
  void createDataset(std::shared_ptr<KorvaneApplication> application);
  // The OpenGL attachment's end, without OpenGL: waits for the engine's
  // start-up and, once it completed, becomes ready (once per dataset).
  // False, and not ready, when the start-up failed or nothing is held.
  bool finishAttach();
  // Drops the engine first, then clears the ready state with a signal;
  // nothing happens while no engine is held.
  void resetDataset();
  // createDataset, start and finishAttach over a fake engine.
  bool attach(FakeEngine& engine);

  // The interface language becomes the default locale, then languageChanged().
  void processLanguageChange(const QString& language);

  // The navigation bridge the test made over this viewer (not owned).
  void setNavigation(qmlbridge::Navigation* navigation) { m_navigation = navigation; }
  qmlbridge::Navigation* navigation() const override { return m_navigation; }
  // Another name for setShapeDatabase.
  void holdShapeDatabase(qmlbridge::ShapeDatabase* database) { m_shapeDatabase = database; }

  // Injected entities are picked at once and kept until cancelled.
  void injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) override;
  void cancelInjectedPickedEntity() override;
  qmlbridge::KorvaneEntity* injectedEntity() const { return m_injected; }

  // Repaint requests so far (the item's update()).
  int updateRequests() const { return m_updateRequests; }

public slots:
  // What a bridge object calls to have the view repainted.
  void update() { ++m_updateRequests; }

signals:
  void datasetReadyChanged();
  void datasetLeaving();
  void datasetFinished();
  void languageChanged();
  void pickedEntityChanged();

private:
  std::shared_ptr<KorvaneApplication> m_application;
  bool m_datasetReady = false;
  qmlbridge::PickedEntitySlot m_picked;
  qmlbridge::Community* m_community = nullptr;
  qmlbridge::TrackManager* m_trackManager = nullptr;
  qmlbridge::DynamicRegions* m_dynamicRegions = nullptr;
  qmlbridge::ShapeDatabase* m_shapeDatabase = nullptr;
  qmlbridge::ShapeOverlayList* m_shapeOverlays = nullptr;
  std::vector<QStringList> m_analyticsEvents;
  QString m_persistentFolder;
  std::vector<std::function<void()>> m_operations;
  std::vector<qmlbridge::KorvaneEntity*> m_leftClicks;
  int m_updateRequests = 0;
  qmlbridge::Navigation* m_navigation = nullptr;
  QPointer<qmlbridge::KorvaneEntity> m_injected;
};

} // namespace bridgetest

#pragma once
// What the bridge needs of the viewer item that hosts a dataset's engine.
// The viewer item of the application shell sits above the bridge and
// implements this; so does the tests' viewer. The object behind
// viewerObject() has the two signals the bridge objects follow:
//   datasetReadyChanged()  on each change of datasetReady(): true once the
//                          dataset's OpenGL attachment has finished, false
//                          again when the dataset is reset (also when it never
//                          became ready);
//   languageChanged()      after a new interface language became the
//                          process's default locale.
// and may have a third:
//   datasetLeaving()       right before a ready dataset's engine goes, while
//                          getKorvaneApplication() still gives it.
//
// Threads: the GUI thread only.

#include <memory>
#include <functional>

class KorvaneApplication;
class QObject;
class QString;
class QUrl;

namespace qmlbridge {

class Community;
class DynamicRegions;
class KorvaneEntity;
class Navigation;
class ShapeDatabase;
class ShapeOverlayList;
class SubsystemInterface;
class TrackManager;

class BridgeViewer {
public:
  virtual ~BridgeViewer();

  // The viewer item itself: parent of the bridge objects it creates and the
  // sender of the two signals above.
  virtual QObject* viewerObject() = 0;
  // The engine of the current dataset from the moment the viewer created it
  // until the dataset is reset, so also while it still starts; else null.
  // Not owned.
  virtual KorvaneApplication* heldKorvaneApplication() const = 0;
  virtual bool datasetReady() const = 0;
  // The engine while the dataset is ready, shared with the viewer; empty
  // otherwise. For objects that must not keep an engine alive (they hold it
  // weakly) and must not reach one that still starts. Empty by default.
  virtual std::shared_ptr<KorvaneApplication> getKorvaneApplication() const;

  // The entity under the cursor at (x, y) of the item, or null for none.
  virtual void updatePickedEntity(int x, int y, KorvaneEntity* entity) = 0;
  virtual KorvaneEntity* pickedEntity() const = 0;

  // The viewer's bridge service objects, each made once with the viewer as
  // viewer and parent; null where a viewer has none (a test's viewer makes
  // only what the test needs). The overlay list is the current one, null
  // before the first was made.
  virtual ShapeDatabase* shapeDatabase() const { return nullptr; }
  virtual DynamicRegions* dynamicRegions() const { return nullptr; }
  virtual Navigation* navigation() const { return nullptr; }
  virtual TrackManager* trackManager() const { return nullptr; }
  // The community account, which is also the viewer's track manager.
  virtual Community* community() const { return nullptr; }
  virtual ShapeOverlayList* shapeOverlays() const { return nullptr; }

  // Hands an event to the interface's analytics object, when there is one.
  virtual void postAnalyticsEvent(const QString& category, const QString& action, const QString& label, int value);
  // The local-file address of that name in the dataset's persistent folder
  // when the file exists; else, and without an engine, an empty address.
  virtual QUrl resolveFile(const QString& name) const;
  // Runs the operation later on the GUI thread, in queue order, once the
  // dataset is attached and ready (after a running region change).
  virtual void enqueueDatasetOperation(const std::function<void()>& operation);
  // Makes the entity the picked one and reports a left click on it, as if
  // the user had clicked it.
  virtual void simulateEntityLeftClick(KorvaneEntity* entity);
  // Shows the entity as the one under the cursor at (x, y) of the item, and
  // keeps the view's own picking out until cancelled. Nothing by default.
  virtual void injectPickedEntity(int x, int y, KorvaneEntity* entity);
  virtual void cancelInjectedPickedEntity();
};

// Connects the viewer's two signals to the object's updateAttachmentState()
// and updateLanguageState() (automatic connections; neither slot is called
// now, so the object starts detached). False when a connection failed.
bool connectToViewer(BridgeViewer& viewer, SubsystemInterface* object);

// The way a viewer makes its bridge service objects: owned by the viewer
// item and following its signals from the start.
template <class T>
T* createSubsystemInterface(BridgeViewer& viewer) {
  T* object = new T(&viewer, viewer.viewerObject());
  connectToViewer(viewer, object);
  return object;
}

} // namespace qmlbridge

#pragma once
// The viewer item's region buttons: one QML region object per entry of the
// engine's region selection while the dataset is ready, none otherwise, and
// the jump to the start-up's region at the first attach.
//
// Threads: the GUI thread only.

#include <QList>
#include <QQmlListProperty>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class KorvaneApplication;
class QObject;

namespace qmlbridge {
class BridgeViewer;
class Region;
} // namespace qmlbridge

class ViewerRegionButtons {
public:
  // `viewer` is what the buttons act on and `item` (the viewer item) their
  // parent and the owner of their list property; both outlive this.
  // `changed` is called after each remake.
  ViewerRegionButtons(qmlbridge::BridgeViewer& viewer, QObject& item, std::function<void()> changed);
  ViewerRegionButtons(const ViewerRegionButtons&) = delete;
  ViewerRegionButtons& operator=(const ViewerRegionButtons&) = delete;

  QQmlListProperty<qmlbridge::Region> property();
  // Remakes the buttons from a ready engine (none for null), then says so;
  // the old ones are deleted later.
  void refresh(KorvaneApplication* readyApplication);
  // Deletes the buttons at once (the viewer going).
  void deleteAll();

  // Jumps to the start-up's entry `wanted` (the first when none or one past
  // the list was asked for); the name of the entry jumped to, none when the
  // list is empty.
  std::optional<QString> jumpToStart(std::uint32_t wanted);

private:
  qmlbridge::BridgeViewer& m_viewer;
  QObject& m_item;
  std::function<void()> m_changed;
  QList<qmlbridge::Region*> m_regions;
};

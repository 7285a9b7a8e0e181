/*
 * Gathers the shapes of a route into a new path builder each time the viewer or the input changes.
 * Both setters end in update(), so the order in which a page sets the two does not matter.
 */
#include "bridge/geo/FollowPath.h"

#include "bridge/geo/ViewerAccess.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationPath.h"

namespace qmlbridge {

FollowPath::FollowPath(QObject* parent) : QObject(parent) {}

void FollowPath::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  m_viewer = viewer;
  emit viewerChanged();
  update();
}

void FollowPath::setInput(const QVariant& input) {
  if (input == m_input)
    return;
  m_input = input;
  emit inputChanged();
  update();
}

void FollowPath::update() {
  NavigationAPI* navigation = navigationOf(readyApplication(m_viewer.data()));
  if (!navigation || !m_input.isValid())
    return;
  std::shared_ptr<NavigationPathBuilder> builder = navigation->createPathBuilder();
  if (!builder)
    return;
  // Shapes go in by id and in list order; an input of another kind appends nothing.
  if (auto* list = qobject_cast<ShapeObjectList*>(m_input.value<QObject*>()))
    for (ShapeObject* shape : list->shapes())
      builder->appendShape(shape->id());
}

} // namespace qmlbridge

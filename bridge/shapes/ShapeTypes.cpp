/*
 * Hands the shape bridge's classes to the QML registration it is given, each under a fixed name.
 * Classes take one of two routes: registerType, or the registerUncreatableType helper for those
 * QML may name but not make. It keeps nothing itself.
 */
#include "bridge/shapes/ShapeTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/shapes/ClusteredShapeObjects.h"
#include "bridge/shapes/HierarchicalShapeObjectList.h"
#include "bridge/shapes/ShapeIconResolver.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "bridge/core/Registration.h"
#include "bridge/shapes/ShapeClass.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeDatabaseSearch.h"
#include "bridge/shapes/ShapeFilter.h"
#include "bridge/shapes/ShapeHighlighter.h"
#include "bridge/shapes/ShapeLayer.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

namespace qmlbridge {

void registerShapeTypes(const QmlRegistration& registration) {
  // The string is the name pages use, apart from the C++ name: renaming a class here leaves pages
  // working, changing the string breaks them.
  registerUncreatableType<ShapeDatabase>(registration, "ShapeDatabase");
  registerUncreatableType<ShapeClass>(registration, "ShapeClass");
  registerUncreatableType<ShapeLayer>(registration, "ShapeLayer");
  registerUncreatableType<ShapeObject>(registration, "ShapeObject");
  registration.registerType<ShapeObjectList>("ShapeObjectList");
  // It has a default constructor, which the tests use, yet it still goes by the uncreatable route.
  registerUncreatableType<ShapeCollection>(registration, "ShapeCollection");
  registerUncreatableType<MergedShapeCollection>(registration, "MergedShapeCollection");
  registerUncreatableType<ShapeDatabaseIndex>(registration, "ShapeDatabaseIndex");
  registration.registerType<ShapeDatabaseSearch>("ShapeDatabaseSearch");
  registration.registerType<ShapeFilter>("ShapeFilter");
  registration.registerType<ShapeHighlighter>("ShapeHighlighter");
  registerUncreatableType<ShapeIconResolver>(registration, "ShapeIconResolver");
  registration.registerType<ClusteredShapeObjects>("ClusteredShapeObjects");
  registration.registerType<HierarchicalShapeObjectList>("HierarchicalShapeObjectList");
  // An overlay and its list need constructor arguments, which QML cannot pass. ShapeOverlayRows
  // needs no entry, as pages get it as a QAbstractItemModel.
  registerUncreatableType<ShapeOverlay>(registration, "ShapeOverlay");
  registerUncreatableType<ShapeOverlayList>(registration, "ShapeOverlayList");
}

} // namespace qmlbridge

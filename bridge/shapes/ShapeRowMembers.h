#pragma once
// What a list of a ShapeRowSource's rows does to all its members, for the
// collections and list models that hold rows.
//
// Threads: the GUI thread only.

#include "bridge/shapes/ShapeDatabaseControls.h"
#include "bridge/shapes/ShapeObject.h"

#include <vector>

namespace qmlbridge {

// Sets a flag on every member. A row whose object was never made is
// neither faded, bold nor highlighted: clearing a flag passes it by, and
// setting one makes the objects (allShapes makes and returns them all).
// Copies first: a member's change may make a page change the list.
template <class AllShapes>
void setFlagOnRows(ShapeRowSource* source, const std::vector<ShapeRowSource::Row>& rows, bool enable,
                   void (ShapeObject::*set)(bool), AllShapes allShapes) {
  if (source && !enable) {
    for (const ShapeRowSource::Row row : std::vector<ShapeRowSource::Row>(rows))
      if (ShapeObject* shape = source->madeShapeOfRow(row))
        (shape->*set)(enable);
    return;
  }
  for (ShapeObject* shape : std::vector<ShapeObject*>(allShapes()))
    (shape->*set)(enable);
}

// Lets go of the rows, and of their memory.
inline void forgetRows(ShapeRowSource*& source, std::vector<ShapeRowSource::Row>& rows) {
  source = nullptr;
  std::vector<ShapeRowSource::Row>().swap(rows);
}

// Every row's object, made where it was not, in the rows' order; then lets
// go of the rows.
inline std::vector<ShapeObject*> makeAllRowShapes(ShapeRowSource*& source, std::vector<ShapeRowSource::Row>& rows) {
  std::vector<ShapeObject*> made;
  made.reserve(rows.size());
  for (const ShapeRowSource::Row row : rows)
    made.push_back(source->shapeOfRow(row));
  forgetRows(source, rows);
  return made;
}

// Every row's rendering switch, made objects' and the others'.
inline void setRenderingOfRows(ShapeRowSource& source, const std::vector<ShapeRowSource::Row>& rows, bool rendering) {
  for (const ShapeRowSource::Row row : std::vector<ShapeRowSource::Row>(rows))
    source.setRowRendering(row, rendering);
}

} // namespace qmlbridge

// The TOC shapefile: a collection's table of contents ("c.toc") turned into
// memory layers and shape objects (its spatial reference text and templates
// as they come), and every record of the index and data files ("c.idx",
// "c.dat") decoded into the objects, which are then read through their data
// and geometry ports, icons and bounding boxes.

#include "FuzzSupport.h"
#include "ShapeProbe.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

// Reads one object through its ports, then edits and re-syncs it, so the object is not the same
// afterwards. Results are added into one sum that is stored at the end.
void probe(shp::SHPObject* object) {
  shp::SHPObjectDataPort* port = object->getDataPort();
  double sum = 0;
  sum += port->getName().size() + port->getFont().size() + port->getIcon().size();
  sum += port->getFontSize() + port->getSize() + port->getFadeDistance() + port->getCullDistance();
  sum += port->getColor(shp::SELECTION_HIGHLIGHT).x + port->getGroups().size();
  sum += port->getHtmlPage(0, nullptr).size() + port->hasAllCameraParameters();
  // The try sits inside the loop, so an attribute whose value cannot be turned into text costs
  // only itself and the next name is still read.
  for (const std::string& name : port->listAttributes()) {
    try {
      sum += port->asLocalizedString(name, "DE").size();
    } catch (const std::exception&) {
    }
  }
  if (shp::SHPObjectGeometryPort* geometry = port->getGeometry()) {
    sum += geometry->getProjectedPosition().x + port->showIcon() + port->showHeightProfile();
    // The count is taken before the insertion below, so the loop sees only points that were
    // already there.
    const int n = geometry->getNumPoints();
    // At most 64 points are read, which bounds the work for a huge geometry. With 64 or more,
    // indexes 0 to 63 are read and no point is inserted; with 63, all are read and one is added.
    for (int i = 0; i < n && i < 64; ++i)
      sum += geometry->getPoint(i).z;
    if (n < 64)
      geometry->insertPoint(Vector3<float>(650000, 5200000, 0));
    if (auto* polygon = dynamic_cast<shp::SHPPolygonGeometryPort*>(geometry))
      sum += polygon->getExteriorRing().size() + polygon->getInteriorRing(0).size();
    object->getIcon()->syncWithDataPort();
  }
  // Syncing comes after the insertion and before the box and visibility calls, so these follow the
  // edit.
  object->syncWithDataPort();
  object->updateBoundingBox();
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  sum += object->isVisible(identity);
  // A volatile store must be carried out, so the compiler cannot discard the sum as unused.
  volatile double sink = sum;
  (void)sink;
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::writeFramedFiles(data, size);
  const std::string folder = fuzzsupport::scratchFolder() + "/";

  shptoc::TocFile toc;
  try {
    toc.read(folder + "c.toc");
  } catch (const std::runtime_error&) {
    return 0;
  }
  // Declared before the shapes, which are given its address: locals are destroyed in reverse
  // order, so the renderer outlives them.
  shp::SHPShapefileRenderer renderer;
  renderer.initRenderer(
      Vector3<float>(trDatum::defaultDatum().toCartesian(GeodCoordT<double>(47.0, 11.0), 0.0)),
      Matrix3x3T<float>::identity(), false);
  shptoc::TocShapefile shapes;
  // Reference, templates and renderer are all set before the first createObject call.
  shapes.setSpatialReference(toc.getSpatialReference());
  shapes.setShapeTemplates(toc.getShapeTemplates());
  shapes.setShapefileRenderer(&renderer);

  // Keyed by id, so a repeated id replaces the earlier pointer and is probed once. The map holds
  // plain pointers and deletes nothing.
  std::map<std::uint32_t, shp::SHPObject*> objects;
  for (const auto& group : toc.getGroups()) {
    group.second.enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
      // Returning leaves only this callback, so the enumeration runs on without creating more. The
      // limit counts distinct ids, not entries.
      if (objects.size() >= 256)
        return;
      try {
        if (shp::SHPObject* o = shapes.createObject(e))
          objects[e.id] = o;
      } catch (const std::runtime_error&) {
      }
    });
  }
  shptoc::LocalShapeDataLoader loader;
  // Without readable index and data files the objects are still probed, with what the table of
  // contents gave them.
  bool loaded = true;
  try {
    loader.load(folder + "c.idx", folder + "c.dat");
  } catch (const std::runtime_error&) {
    loaded = false;
  }
  // Exceptions from decoding a record end here instead of passing through the loader. The lambda
  // refers to the shapes, which are declared earlier and so outlive the loader.
  loader.setCallback([&](unsigned id, std::string record) {
    try {
      shapes.addShapeData(id, shapes.getObject(id), record);
    } catch (const std::exception&) {
    }
  });
  for (const auto& entry : objects) {
    try {
      if (loaded)
        loader.enqueueRequest(entry.first, 1.0f);
    } catch (const std::runtime_error&) {
    }
    // Outside the try, so an object whose request threw is probed too.
    probe(entry.second);
  }
  return 0;
}

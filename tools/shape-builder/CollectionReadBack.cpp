/*
 * Walks a written shape collection entry by entry and reports which shapes the engine can turn
 * into drawable geometry. The table of contents supplies the groups, templates and spatial
 * reference, and the loader supplies the raw record of each id. For each entry the TOC shapefile
 * makes an object, decodes the record into it, and the resulting geometry goes through the same
 * adapters that the viewer uses. A failure is noted against the entry's id and the walk goes on
 * with the next one.
 */
#include "CollectionReadBack.h"

#include "engine/shapes/database/SHPObjectGeometryPortAdapters.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <ogrsf_frmts.h>

#include <stdexcept>

namespace shapebuilder {

namespace {

// Drops the height and measure flags, so a wkbPoint25D record matches a wkbPoint template and the
// other way round.
std::uint32_t flatType(std::uint32_t type) { return OGR_GT_Flatten(static_cast<OGRwkbGeometryType>(type)); }

// The group's own walk logs a line per sub-group, always; this one is quiet.
template <typename F> void forEachEntry(const shptoc::GroupEntry& group, F&& visit) {
  // A group's own entries come before those of its sub-groups, which fixes the order of the ids in
  // the result.
  for (const shptoc::ShapeEntry& entry : group.entries())
    visit(entry);
  for (const auto& sub : group.subGroups())
    forEachEntry(sub.second, visit);
}

} // namespace

ReadBackResult readCollectionBack(const std::string& base) {
  shptoc::TocFile toc;
  toc.read(base + ".toc");
  shptoc::LocalShapeDataLoader loader;
  loader.load(base + ".idx", base + ".dat");
  shp::SHPShapefileRenderer renderer;
  ReadBackResult result;
  // The renderer outlives the TOC shapefile, which detaches from it.
  {
    shptoc::TocShapefile shapes;
    shapes.setSpatialReference(toc.getSpatialReference());
    shapes.setShapeTemplates(toc.getShapeTemplates());
    shapes.setShapefileRenderer(&renderer);
    for (const auto& group : toc.getGroups()) {
      forEachEntry(group.second, [&](const shptoc::ShapeEntry& entry) {
        ++result.entries;
        // Pushes to both lists together, so reasons[i] belongs to unreadable[i].
        auto refuse = [&](const std::string& why) {
          result.unreadable.push_back(entry.id);
          result.reasons.push_back(why);
        };
        try {
          shp::SHPObject* object = shapes.createObject(entry);
          if (!object) {
            refuse("the engine makes no shape object of its geometry type");
            return;
          }
          shapes.addShapeData(entry.id, object, loader.getData(entry.id));
          auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->getDataPort());
          // A data port of another kind, or one without a feature, ends as a null geometry and is
          // refused below; past that check port is known to be non-null.
          const OGRGeometry* geometry =
              port && port->m_pFeature ? port->m_pFeature->GetGeometryRef() : nullptr;
          const std::uint32_t expected =
              flatType(shapes.getShapeTemplate(entry.templateIndex).getGeometryType());
          if (!geometry || geometry->IsEmpty() || flatType(geometry->getGeometryType()) != expected) {
            refuse("its record gives no geometry of the template's type");
            return;
          }
          // As the viewer takes it in: an icon of a point, a band of a
          // line string with heights; anything else it refuses or skips.
          shp::SHPObjectGeometryPort* geometryPort = port->getGeometry();
          const std::uint32_t type = geometryPort->getType();
          // The adapters are built only to see whether they throw; an exception from one lands in
          // the catch below and refuses the shape.
          if (type == wkbPoint || type == wkbPoint25D)
            SHPObjectGeometryPortPoint3fAdapter(geometryPort, toc.getSpatialReference());
          else if (geometryPort->getNumPoints() >= 2)
            SHPObjectGeometryPortLineString3fAdapter(geometryPort, toc.getSpatialReference());
          else {
            refuse("the viewer draws nothing of a " + std::string(OGRGeometryTypeToName(
                                                          static_cast<OGRwkbGeometryType>(type))));
            return;
          }
          // Reached only when no step refused or threw, so an entry is counted either here or in
          // unreadable, not in both.
          ++result.readable;
        } catch (const std::exception& e) {
          refuse(e.what());
        }
      });
    }
  }
  return result;
}

} // namespace shapebuilder

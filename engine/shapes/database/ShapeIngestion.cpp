// Ingestion of one shape's data record: decoded into the shape's object,
// placed in the point octree, drawn by the shape render stage and hung into
// the shape's tree entry.

#include "engine/shapes/database/ShapeLibShapeDatabase.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/SHPObjectGeometryPortAdapters.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double kOctreeHeightScale = 0.1;
constexpr float kLineExtrusionOpacity = 0.5f;
constexpr float kDefaultIconPosition = 0.5f;
constexpr unsigned kPointType = 1;
constexpr unsigned kPoint25DType = 0x80000001u;

// Where the fraction of the line's length lies along it; the origin when
// the fraction lies beyond its end.
Vector3<float> anchorAlong(const std::vector<Vector3<float>>& points, float fraction) {
  Vector3<float> anchor(0.0f, 0.0f, 0.0f);
  if (points.empty())
    return anchor;
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += (points[i] - points[i - 1]).length();
  const double target = fraction * length;
  double walked = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    float segment = 0.0f;
    if (i > 0) {
      segment = (points[i] - points[i - 1]).length();
      walked += segment;
    }
    if (walked >= target) {
      if (i == 0)
        return points[0];
      const float t = static_cast<float>((walked - target) / segment);
      return points[i] + (points[i - 1] - points[i]) * t;
    }
  }
  return anchor;
}

std::string iconStem(const std::string& icon) { return boost::filesystem::path(icon).stem().string(); }

} // namespace

void ShapeLibShapeDatabase::ingestRecordGuarded(std::uint32_t id, const std::string& record,
                                                const Collection& collection) {
  // A bad record costs its own shape, not the rest of the collection.
  try {
    ingestRecord(id, record, collection);
  } catch (const std::runtime_error& e) {
    LOG_ERROR("Shape " << id << " not loaded: " << e.what());
  }
}

void ShapeLibShapeDatabase::ingestRecord(std::uint32_t id, const std::string& record,
                                         const Collection& collection) {
  LOG_INFO(100, "Received " << record.size() << " byte for shapeID " << id);
  std::lock_guard<std::recursive_mutex> lock(m_databaseMutex);
  if (!collection.shapefile || !collection.toc)
    throw std::runtime_error("invalid shape id: " + std::to_string(id));
  // One record per shape and load: a late or repeated answer would draw
  // the shape twice.
  if (m_catalogue->wasReceived(id)) {
    LOG_INFO(50, "Record of shape " << id << " already loaded");
    return;
  }
  shp::SHPObject* object = collection.shapefile->getObject(id);
  collection.shapefile->addShapeData(id, object, record);
  shapesModified();

  m_catalogue->markReceived(id);
  shp::SHPObjectDataPort* port = object->getDataPort();
  ++port->m_uiTransactionNumbers[0];
  ++port->m_uiTransactionNumbers[1];
  object->setActive(true);

  const std::string srs = collection.toc->getSpatialReference();
  if (srs.empty()) {
    LOG_ERROR("Spatial reference empty!");
    return;
  }

  shp::SHPObjectGeometryPort* geometry = port->getGeometry();
  if (geometry && geometry->getNumPoints() >= 1) {
    Vector3<float> p = geometry->getPoint(0);
    p.z = static_cast<float>(p.z * kOctreeHeightScale);
    Vector3<double> position(0.0, 0.0, 0.0);
    if (m_geography) {
      if (collection.utmZone > 0) {
        if (!m_geography->transformUTMtoCartesian(Vector3<double>(p.x, p.y, p.z), unsigned(collection.utmZone),
                                                  collection.utmSouth, position))
          position = Vector3<double>(0.0, 0.0, 0.0);
      } else if (!m_geography->transformProjectedToCartesian(p, srs, position)) {
        position = Vector3<double>(0.0, 0.0, 0.0);
      }
    }
    m_octree->insert(position, id);
  }

  ShapeRenderStage* stage = m_renderer->getNewShapeRenderStage();
  if (!stage || !geometry)
    return;
  const unsigned type = static_cast<unsigned>(geometry->getType());
  const bool point = type == kPointType || type == kPoint25DType;
  if (!point && geometry->getNumPoints() < 2)
    return;

  // Renderables made before an error are taken back: they would stay on
  // screen with nothing that could ever remove them.
  std::vector<ShapeRenderableID> created;
  try {
    ShapeRenderableID main = 0;
    const std::string icon = port->getIcon();
    if (point) {
      auto anchor = std::make_shared<SHPObjectGeometryPortPoint3fAdapter>(geometry, srs);
      std::string label = icon.empty() ? port->getName() : port->getIconLabel();
      const std::vector<std::string> groups = port->getGroups();
      if (std::find(groups.begin(), groups.end(), "#proxy#") != groups.end())
        label = "#proxy#";
      const INIFile& ini = configuration();
      main = stage->addShapeIcon(anchor, icon, label, port->getSize(), static_cast<float>(port->getIconHeight()),
                                 port->getFadeDistance(), port->getCullDistance(), port->getFont(),
                                 static_cast<int>(port->getFontSize()), port->getColor(shp::SELECTION_NORMAL),
                                 port->hasLine(), port->getMinimumIconHeightFactor(),
                                 ini.get(SETTING_SHAPELIB_SHAPE_DATABASE_EXPECTED_ICON_HEIGHT),
                                 ini.get(SETTING_SHAPELIB_SHAPE_DATABASE_ICONS_PER_SCREEN_COLUMN));
      if (main)
        created.push_back(main);
    } else {
      auto line = std::make_shared<SHPObjectGeometryPortLineString3fAdapter>(geometry, srs);
      // The shape's fade distance is the renderable's cull distance and its
      // cull distance the renderable's fade distance.
      const ShapeRenderableID lineID =
          stage->addLinestring(line, port->getColor(shp::SELECTION_NORMAL), port->getColor(shp::SELECTION_HIGHLIGHT),
                               kLineExtrusionOpacity, port->getExtrusionHeight(), port->getLineWidth(),
                               port->getFadeDistance(), port->getCullDistance(), false, false);
      if (lineID)
        created.push_back(lineID);
      const bool showStatus = !port->hasAttribute("SHOW_ST") || port->asInteger("SHOW_ST") != 0;
      const std::string label = icon.empty() ? port->getName() : port->getIconLabel();
      const float fraction = port->hasAttribute("ICON_POS") ? port->asFloat("ICON_POS") : kDefaultIconPosition;
      const LineStringData3<float> data = line->toLineStringData();
      const Vector3<float> anchor = anchorAlong(data.vertices, fraction);

      ShapeRenderableID iconID = 0;
      if (!icon.empty()) {
        iconID = stage->addShapeIcon(std::make_shared<ResidentPoint3<float>>(anchor, data.srs), icon, label,
                                     port->getSize(), static_cast<float>(port->getIconHeight()),
                                     port->getFadeDistance(), port->getCullDistance(), port->getFont(),
                                     static_cast<int>(port->getFontSize()), port->getColor(shp::SELECTION_NORMAL),
                                     port->hasLine(), port->getMinimumIconHeightFactor(),
                                     ShapeRenderStage::DefaultExpectedIconHeight,
                                     ShapeRenderStage::DefaultIconsPerScreenColumn);
        if (iconID) {
          created.push_back(iconID);
          m_openStatus->setIconStem(iconID, iconStem(icon));
        }
      }

      const bool partnerMode = m_openStatus->partnerMode();
      const char* statusKey = partnerMode ? "DB_ID" : "XML_GID";
      const std::int32_t key = port->hasAttribute(statusKey) ? port->asInteger(statusKey) : -1;
      if (key != -1 && iconID != 0 && showStatus) {
        // The feed knows lifts only; the partner tells lifts from slopes.
        OpenStatusTracker::Kind kind = OpenStatusTracker::Kind::Lift;
        if (partnerMode) {
          const std::string className = getClass(id);
          kind = className == "lift"    ? OpenStatusTracker::Kind::Lift
                 : className == "slope" ? OpenStatusTracker::Kind::Slope
                                        : OpenStatusTracker::Kind::None;
        }
        m_openStatus->fileIcon(kind, key, iconID);
      }

      if (iconID) {
        main = stage->addGroupNode();
        if (main) {
          created.push_back(main);
          stage->addToParent(main, lineID);
          stage->addToParent(main, iconID);
        }
      } else {
        main = lineID;
      }
    }
    if (!main) {
      for (ShapeRenderableID renderable : created)
        stage->deleteShapeRenderable(renderable);
      return;
    }

    m_catalogue->linkRenderable(main, id);
    std::uint64_t owner = id;
    if (!m_groupingAttribute.empty()) {
      // A shape without a grouping value stands for itself.
      if (port->hasAttribute(m_groupingAttribute)) {
        const auto value = static_cast<std::uint32_t>(port->asInteger(m_groupingAttribute));
        const ShapeId representative = m_catalogue->representative(value, id);
        if (representative != id) {
          owner = representative;
          m_catalogue->unlist(id);
          shapesModified();
        }
      } else {
        LOG_WARNING(10, "Shape " << id << " has no " << m_groupingAttribute << " to group it by");
      }
    }
    if (const ShapeRenderableID parent = m_catalogue->adoptRenderable(owner, main))
      stage->addToParent(parent, main);

    ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(main);
    ShapeTreeEntry* entry = m_catalogue->entryOf(static_cast<std::uint32_t>(owner));
    if (handle && entry)
      entry->addShapeRenderableHandle(handle);
  } catch (...) {
    for (ShapeRenderableID renderable : created)
      stage->deleteShapeRenderable(renderable);
    m_catalogue->unlinkRenderables(created);
    throw;
  }
}

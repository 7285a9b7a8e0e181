// Ingestion of one shape's data record: decoded into the shape's object,
// placed in the point octree, drawn by the shape render stage and hung into
// the shape's tree entry; the threads and locks are in the header.

#include "engine/shapes/database/ShapeIngestion.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/SHPObjectGeometryPortAdapters.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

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

// What a record gives the stage, read from its data port under the database
// mutex (fileEntry and a repeated record change the port).
struct ShapeDrawing {
  bool point = false;
  std::string icon;
  std::string label;
  float size = 0.0f;
  float iconHeight = 0.0f;
  float fadeDistance = 0.0f;
  float cullDistance = 0.0f;
  std::string font;
  int fontSize = 0;
  Vector4<float> color;
  Vector4<float> highlightColor;
  bool hasLine = false;
  float minimumIconHeightFactor = 0.0f;
  std::shared_ptr<IconRenderSettings> iconSettings;
  // Points.
  std::shared_ptr<Point3<float>> anchor;
  // Lines.
  std::shared_ptr<LineString3<float>> line;
  float extrusionHeight = 0.0f;
  float lineWidth = 0.0f;
  std::shared_ptr<Point3<float>> lineIconAnchor;
  bool showStatus = true;
  std::int32_t statusKey = -1;
  OpenStatusTracker::Kind statusKind = OpenStatusTracker::Kind::Lift;
  // Grouping: by the value when grouped; ungrouped when the shape lacks
  // the grouping attribute.
  bool grouped = false;
  bool ungrouped = false;
  std::uint32_t groupValue = 0;
};

// The renderables drawn for one record, before they are filed.
struct ShapeDrawn {
  ShapeRenderableID main = 0;
  ShapeRenderableID icon = 0;
  std::vector<ShapeRenderableID> created;
};

// Fills drawn as it goes, so that a throw leaves what was made there.
void drawShape(ShapeRenderStage& stage, const ShapeDrawing& drawing, ShapeDrawn& drawn) {
  // A point's icon and a line's icon differ only in where they stand.
  const auto addIcon = [&stage, &drawing](const std::shared_ptr<Point3<float>>& anchor) {
    return stage.addShapeIcon(anchor, drawing.icon, drawing.label, drawing.iconSettings);
  };
  if (drawing.point) {
    drawn.main = addIcon(drawing.anchor);
    if (drawn.main)
      drawn.created.push_back(drawn.main);
    return;
  }
  // The shape's fade distance is the renderable's cull distance and its
  // cull distance the renderable's fade distance.
  const ShapeRenderableID lineID =
      stage.addLinestring(drawing.line, drawing.color, drawing.highlightColor, kLineExtrusionOpacity,
                          drawing.extrusionHeight, drawing.lineWidth, drawing.fadeDistance, drawing.cullDistance,
                          false, false);
  if (lineID)
    drawn.created.push_back(lineID);
  if (!drawing.icon.empty()) {
    drawn.icon = addIcon(drawing.lineIconAnchor);
    if (drawn.icon)
      drawn.created.push_back(drawn.icon);
  }
  if (drawn.icon) {
    drawn.main = stage.addGroupNode();
    if (drawn.main) {
      drawn.created.push_back(drawn.main);
      stage.addToParent(drawn.main, lineID);
      stage.addToParent(drawn.main, drawn.icon);
    }
  } else {
    drawn.main = lineID;
  }
}

// What the stage is to draw for the shape; false when there is nothing to
// draw. The shape's class is asked for only when the partner's open status
// needs it.
bool readDrawing(shp::SHPObjectDataPort& port, shp::SHPObjectGeometryPort& geometry, const std::string& srs,
                 bool partnerMode, const std::string& groupingAttribute,
                 const std::function<std::string()>& classOfShape, ShapeDrawing& drawing) {
  const unsigned type = static_cast<unsigned>(geometry.getType());
  drawing.point = type == kPointType || type == kPoint25DType;
  if (!drawing.point && geometry.getNumPoints() < 2)
    return false;
  drawing.icon = port.getIcon();
  drawing.label = drawing.icon.empty() ? port.getName() : port.getIconLabel();
  drawing.size = port.getSize();
  drawing.iconHeight = static_cast<float>(port.getIconHeight());
  drawing.fadeDistance = port.getFadeDistance();
  drawing.cullDistance = port.getCullDistance();
  drawing.font = port.getFont();
  drawing.fontSize = static_cast<int>(port.getFontSize());
  drawing.color = port.getColor(shp::SELECTION_NORMAL);
  drawing.hasLine = port.hasLine();
  drawing.minimumIconHeightFactor = port.getMinimumIconHeightFactor();
  if (drawing.point) {
    drawing.anchor = std::make_shared<SHPObjectGeometryPortPoint3fAdapter>(&geometry, srs);
    const std::vector<std::string> groups = port.getGroups();
    if (std::find(groups.begin(), groups.end(), "#proxy#") != groups.end())
      drawing.label = "#proxy#";
  } else {
    auto line = std::make_shared<SHPObjectGeometryPortLineString3fAdapter>(&geometry, srs);
    drawing.highlightColor = port.getColor(shp::SELECTION_HIGHLIGHT);
    drawing.extrusionHeight = port.getExtrusionHeight();
    drawing.lineWidth = port.getLineWidth();
    drawing.showStatus = !port.hasAttribute("SHOW_ST") || port.asInteger("SHOW_ST") != 0;
    const float fraction = port.hasAttribute("ICON_POS") ? port.asFloat("ICON_POS") : kDefaultIconPosition;
    const LineStringData3<float> data = line->toLineStringData();
    drawing.lineIconAnchor = std::make_shared<ResidentPoint3<float>>(anchorAlong(data.vertices, fraction), data.srs);
    drawing.line = std::move(line);

    const char* statusKey = partnerMode ? "DB_ID" : "XML_GID";
    drawing.statusKey = port.hasAttribute(statusKey) ? port.asInteger(statusKey) : -1;
    // The feed knows lifts only; the partner tells lifts from slopes.
    if (partnerMode && drawing.statusKey != -1) {
      const std::string className = classOfShape();
      drawing.statusKind = className == "lift"    ? OpenStatusTracker::Kind::Lift
                           : className == "slope" ? OpenStatusTracker::Kind::Slope
                                                  : OpenStatusTracker::Kind::None;
    }
  }
  if (!groupingAttribute.empty()) {
    drawing.grouped = port.hasAttribute(groupingAttribute);
    drawing.ungrouped = !drawing.grouped;
    if (drawing.grouped)
      drawing.groupValue = static_cast<std::uint32_t>(port.asInteger(groupingAttribute));
  }
  return true;
}

void takeBack(ShapeRenderStage& stage, const std::vector<ShapeRenderableID>& renderables) {
  for (ShapeRenderableID renderable : renderables)
    stage.deleteShapeRenderable(renderable);
}

} // namespace

ShapeIngestion::ShapeIngestion(ShapeStore& store, ShapeRenderStageHost& renderer, GeographyAPI* geography,
                               OpenStatusTracker& openStatus, ConfigurationAPI& configuration,
                               std::string groupingAttribute)
    : m_store(store), m_renderer(renderer), m_geography(geography), m_openStatus(openStatus),
      m_configuration(configuration), m_groupingAttribute(std::move(groupingAttribute)) {
  readSettings();
}

void ShapeIngestion::readSettings() {
  const INIFile& ini = m_configuration.getConfiguration();
  const float expected = ini.get(SETTING_SHAPELIB_SHAPE_DATABASE_EXPECTED_ICON_HEIGHT);
  const float perColumn = ini.get(SETTING_SHAPELIB_SHAPE_DATABASE_ICONS_PER_SCREEN_COLUMN);
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_expectedIconHeight = expected;
  m_iconsPerScreenColumn = perColumn;
}

bool ShapeIngestion::IconLook::operator==(const IconLook& o) const {
  return extent == o.extent && elevation == o.elevation && nearCull == o.nearCull && farCull == o.farCull &&
         fontSize == o.fontSize && std::equal(color, color + 4, o.color) && hasLine == o.hasLine &&
         minimumHeightFactor == o.minimumHeightFactor && expectedHeight == o.expectedHeight &&
         perScreenColumn == o.perScreenColumn && font == o.font;
}

std::shared_ptr<IconRenderSettings> ShapeIngestion::iconSettings(IconLook look, bool configuredHeights) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  if (configuredHeights) {
    look.expectedHeight = m_expectedIconHeight;
    look.perScreenColumn = m_iconsPerScreenColumn;
  }
  if (m_lastSettings && look == m_lastLook)
    return m_lastSettings;
  auto settings = std::make_shared<ResidentIconRenderSettings>(
      look.extent, look.elevation, look.nearCull, look.farCull, look.font, look.fontSize,
      Vector4<float>(look.color[0], look.color[1], look.color[2], look.color[3]), look.hasLine,
      look.minimumHeightFactor);
  settings->setExpectedIconHeight(look.expectedHeight);
  settings->setIconsPerScreenColumn(look.perScreenColumn);
  m_lastLook = look;
  m_lastSettings = settings;
  return settings;
}

void ShapeIngestion::ingestGuarded(std::uint32_t id, const std::string& record, const Collection& collection) {
  // A bad record costs its own shape, not the rest of the collection.
  try {
    ingest(id, record, collection);
  } catch (const std::runtime_error& e) {
    const std::uint64_t failures = ++m_failures;
    std::uint64_t tenfold = kLoggedFailures;
    while (tenfold < failures && tenfold <= UINT64_MAX / 10)
      tenfold *= 10;
    if (failures <= kLoggedFailures)
      LOG_ERROR("Shape " << id << " not loaded: " << e.what());
    else if (failures == tenfold)
      LOG_ERROR("Shape " << id << " not loaded: " << e.what() << " (" << failures
                         << " shapes not loaded so far; past " << kLoggedFailures
                         << ", only each tenfold count is logged)");
  }
}

void ShapeIngestion::ingest(std::uint32_t id, const std::string& record, const Collection& collection) {
  LOG_INFO(100, "Received " << record.size() << " byte for shapeID " << id);
  std::uint64_t epoch = 0;
  std::string srs;
  bool hasPoint = false;
  Vector3<float> point(0.0f, 0.0f, 0.0f);
  bool drawable = false;
  ShapeDrawing drawing;
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    if (!collection.shapefile || !collection.toc)
      throw std::runtime_error("invalid shape id: " + std::to_string(id));
    // One record per shape and load: a late or repeated answer would draw
    // the shape twice.
    if (m_store.catalogue().wasReceived(id)) {
      LOG_INFO(50, "Record of shape " << id << " already loaded");
      return;
    }
    shp::SHPObject* object = collection.shapefile->getObject(id);
    collection.shapefile->addShapeData(id, object, record);
    m_store.shapesModified();

    m_store.catalogue().markReceived(id);
    shp::SHPObjectDataPort* port = object->getDataPort();
    ++port->m_uiTransactionNumbers[0];
    ++port->m_uiTransactionNumbers[1];
    object->setActive(true);
    epoch = m_store.epoch();

    srs = collection.toc->getSpatialReference();
    if (srs.empty()) {
      LOG_ERROR("Spatial reference empty!");
      return;
    }
    shp::SHPObjectGeometryPort* geometry = port->getGeometry();
    if (geometry && geometry->getNumPoints() >= 1) {
      hasPoint = true;
      point = geometry->getPoint(0);
      point.z = static_cast<float>(point.z * kOctreeHeightScale);
    }
    drawable = geometry && readDrawing(*port, *geometry, srs, m_openStatus.partnerMode(), m_groupingAttribute,
                                       [this, id] { return m_store.classOf(id); }, drawing);
  }
  if (drawable && (drawing.point || !drawing.icon.empty())) {
    IconLook look;
    look.extent = drawing.size;
    look.elevation = drawing.iconHeight;
    look.nearCull = drawing.fadeDistance;
    look.farCull = drawing.cullDistance;
    look.font = std::move(drawing.font);
    look.fontSize = drawing.fontSize;
    look.color[0] = drawing.color.x;
    look.color[1] = drawing.color.y;
    look.color[2] = drawing.color.z;
    look.color[3] = drawing.color.w;
    look.hasLine = drawing.hasLine;
    look.minimumHeightFactor = drawing.minimumIconHeightFactor;
    // A point's icon heights are the configuration's, a line's icon's the
    // stage's own.
    look.expectedHeight = ShapeRenderStage::DefaultExpectedIconHeight;
    look.perScreenColumn = ShapeRenderStage::DefaultIconsPerScreenColumn;
    drawing.iconSettings = iconSettings(std::move(look), drawing.point);
  }

  // The octree point, placed once the load is known to be current.
  Vector3<double> position(0.0, 0.0, 0.0);
  if (hasPoint && m_geography) {
    if (collection.utmZone > 0) {
      if (!m_geography->transformUTMtoCartesian(Vector3<double>(point.x, point.y, point.z),
                                                unsigned(collection.utmZone), collection.utmSouth, position))
        position = Vector3<double>(0.0, 0.0, 0.0);
    } else if (!m_geography->transformProjectedToCartesian(point, srs, position)) {
      position = Vector3<double>(0.0, 0.0, 0.0);
    }
  }
  ShapeRenderStage* stage = drawable ? m_renderer.getNewShapeRenderStage() : nullptr;
  if (!stage) {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    if (hasPoint && epoch == m_store.epoch())
      m_store.loading().insertPoint(position, id);
    return;
  }

  // Renderables made before an error are taken back: they would stay on
  // screen with nothing that could ever remove them.
  ShapeDrawn drawn;
  try {
    drawShape(*stage, drawing, drawn);
  } catch (...) {
    takeBack(*stage, drawn.created);
    throw;
  }
  ShapeRenderableID parent = 0;
  ShapeTreeEntry* entry = nullptr;
  std::uint64_t owner = id;
  bool current = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    current = epoch == m_store.epoch();
    if (current && hasPoint)
      m_store.loading().insertPoint(position, id);
    if (current && drawn.main) {
      m_store.catalogue().linkRenderable(drawn.main, id);
      // A shape without a grouping value stands for itself.
      if (drawing.ungrouped)
        LOG_WARNING(10, "Shape " << id << " has no " << m_groupingAttribute << " to group it by");
      if (drawing.grouped) {
        const ShapeCatalogue::ShapeId representative = m_store.catalogue().representative(drawing.groupValue, id);
        if (representative != id) {
          owner = representative;
          m_store.catalogue().unlist(id);
          m_store.shapesModified();
        }
      }
      parent = m_store.catalogue().adoptRenderable(owner, drawn.main);
      // Chosen with the renderable: a filing of the shape after this point
      // hangs the handle into its own entry.
      entry = m_store.catalogue().entryOf(owner);
    }
  }
  if (!current || !drawn.main) {
    takeBack(*stage, drawn.created);
    return;
  }

  if (drawn.icon) {
    m_openStatus.setIconStem(drawn.icon, iconStem(drawing.icon));
    if (drawing.statusKey != -1 && drawing.showStatus)
      m_openStatus.fileIcon(drawing.statusKind, drawing.statusKey, drawn.icon);
  }
  if (parent)
    stage->addToParent(parent, drawn.main);
  if (!entry)
    return;
  if (ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(drawn.main))
    attachHandle(epoch, entry, handle);
}

void ShapeIngestion::attachHandle(std::uint64_t epoch, ShapeTreeEntry* entry, ShapeRenderableHandle* handle) {
  // The entry and the handle live until a reload, which moves the epoch on
  // under this mutex before it takes anything away.
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  if (epoch == m_store.epoch())
    entry->addShapeRenderableHandle(handle);
}

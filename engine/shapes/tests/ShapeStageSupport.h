#pragma once
// Pieces of the shape render stage tests: a stage centred on a point of the
// Alps on the sphere the renderer uses as render datum, an image loader of
// small synthetic images that counts its calls, and geometry helpers.

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/image/ImageBuffer.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace shapestage {

constexpr double CentreLatitude = 47.0;
constexpr double CentreLongitude = 11.0;

inline const char* geographicSRS() { return "+proj=longlat +datum=WGS84 +no_defs"; }
inline const char* utm32SRS() {
  return "+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +units=m +no_defs";
}

inline trDatum renderDatum() { return trDatum::sphere(trDatum::wgs84().getRadius()); }

inline Vector3<double> centre() {
  return renderDatum().toCartesian(GeodCoordT<double>(CentreLatitude, CentreLongitude), 0.0);
}

// Rows east, north, up at the centre, as the renderer passes them.
inline Matrix3x3T<double> orientation() {
  const trDatum datum = renderDatum();
  const GeodCoordT<double> g(CentreLatitude, CentreLongitude);
  const Vector3<double> e = datum.getEastVector(g), n = datum.getNorthVector(g),
                        u = datum.getNormalVector(g);
  return Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z);
}

inline std::unique_ptr<ShapeRenderStage> makeStage() {
  return std::make_unique<ShapeRenderStage>(centre(), orientation(), renderDatum());
}

// Square RGBA images of 2x2 pixels (or another even size): one colour, or
// one colour per quadrant (top left, top right, bottom left, bottom right).
// Names not given fail to load.
class FakeImageLoader : public ShapeRenderStage::ImageLoader {
public:
  using Pixel = std::array<unsigned char, 4>;
  struct Journal {
    std::mutex mutex;
    std::vector<std::string> calls;
  };

  explicit FakeImageLoader(std::shared_ptr<Journal> journal = std::make_shared<Journal>())
      : m_journal(std::move(journal)) {}

  void add(const std::string& name, Pixel colour) {
    m_images[name] = {colour, colour, colour, colour};
  }
  void add(const std::string& name, const std::array<Pixel, 4>& pixels) { m_images[name] = pixels; }
  // Reports success without an image.
  void addEmpty(const std::string& name) { m_empty.insert(name); }
  void setSize(unsigned size) { m_size = size; }

  bool loadImage(const std::string& name, ImageBuffer*& image) const override {
    {
      std::lock_guard<std::mutex> lock(m_journal->mutex);
      m_journal->calls.push_back(name);
    }
    if (m_empty.count(name)) {
      image = nullptr;
      return true;
    }
    const auto found = m_images.find(name);
    if (found == m_images.end())
      return false;
    image = new ImageBuffer;
    const unsigned n = m_size, half = m_size / 2;
    image->init(n, n, STORAGE_I8888);
    for (unsigned y = 0; y < n; ++y)
      for (unsigned x = 0; x < n; ++x) {
        const Pixel& colour = found->second[(y >= half ? 2 : 0) + (x >= half ? 1 : 0)];
        for (unsigned c = 0; c < 4; ++c)
          image->pixels()[4 * (y * n + x) + c] = colour[c];
      }
    return true;
  }

  std::shared_ptr<Journal> journal() const { return m_journal; }

private:
  std::shared_ptr<Journal> m_journal;
  std::map<std::string, std::array<Pixel, 4>> m_images;
  std::set<std::string> m_empty;
  unsigned m_size = 2;
};

inline std::vector<std::string> calls(const FakeImageLoader::Journal& journal) {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(journal.mutex));
  return journal.calls;
}

// A line of (longitude, latitude, height) points.
inline std::shared_ptr<LineString3<float>> geographicLine(std::vector<Vector3<float>> points) {
  return std::make_shared<ResidentLineString3<float>>(std::move(points), geographicSRS());
}

// A short line east of the centre.
inline std::shared_ptr<LineString3<float>> someLine(float offset = 0.0f) {
  const float lon = static_cast<float>(CentreLongitude), lat = static_cast<float>(CentreLatitude);
  return geographicLine({{lon + offset, lat, 0.0f}, {lon + offset + 0.001f, lat, 0.0f}});
}

inline std::shared_ptr<Point3<float>> geographicPoint(float lon, float lat, float height) {
  return std::make_shared<ResidentPoint3<float>>(Vector3<float>(lon, lat, height), geographicSRS());
}

inline std::shared_ptr<ResidentIconRenderSettings>
iconSettings(float nearCull = 0.0f, float farCull = 10000.0f, bool hasLine = true) {
  return std::make_shared<ResidentIconRenderSettings>(
      40.0f, 0.0f, nearCull, farCull, "DejaVu Sans", 16, Vector4<float>(1, 1, 1, 1), hasLine, 0.5f);
}

inline ShapeRenderableID addLine(ShapeRenderStage& stage,
                                 std::shared_ptr<LineString3<float>> line = someLine()) {
  return stage.addLinestring(std::move(line), {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 20.0f, 10.0f,
                             60000.0f, 50000.0f, false, false);
}

// An icon at the centre's longitude and latitude; the height is multiplied
// by the stage's z scale of 0.1.
inline ShapeRenderableID addIcon(ShapeRenderStage& stage, float height = 0.0f,
                                 const std::string& icon = "lift.png",
                                 const std::string& label = "",
                                 std::shared_ptr<IconRenderSettings> settings = iconSettings()) {
  return stage.addShapeIcon(geographicPoint(static_cast<float>(CentreLongitude),
                                            static_cast<float>(CentreLatitude), height),
                            icon, label, std::move(settings));
}

} // namespace shapestage

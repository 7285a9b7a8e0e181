/*
 * Turns a camera into a scale factor, a distance and that factor into a wanted scale, and writes
 * the scale only when it is clearly off; a separate helper sorts search hits. The functions keep
 * no state, so the caller holds the reference camera and the styles between calls.
 */
#include "bridge/shapes/ShapeScale.h"

#include "bridge/shapes/ShapeObject.h"
#include "engine/render/Camera.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <algorithm>
#include <cmath>

namespace qmlbridge {

bool cameraMovedEnough(const Camera& reference, const Camera& camera) {
  const double distance = (camera.getPosition() - reference.getPosition()).length();
  const double turn = camera.getForwardVector().dot(reference.getForwardVector());
  return distance > 10.0 || turn < 0.995;
}

float scaleFactorOf(const Camera& camera) {
  float x = 0.0f, y = 0.0f;
  camera.getPixelProjection(x, y, 1.0f);
  return 1400.0f / std::min(x, y);
}

// A distance of 6000 with factor 2 gives 6000 / 2000 * 2 = 6; nearer shapes stop at 1.
float wantedScale(float distance, float scaleFactor) { return std::max(1.0f, distance / 2000.0f * scaleFactor); }

bool rescale(ShapeStyle& style, float distance, float scaleFactor) {
  const float wanted = wantedScale(distance, scaleFactor);
  // Against a wanted 1, 1.05 stays and 1.2 is rewritten. The negated test also leaves a NaN ratio
  // alone.
  if (!(std::fabs(style.scale / wanted - 1.0f) > 0.1f))
    return false;
  style.scale = wanted;
  return true;
}

std::vector<ShapeObject*> orderSearchResults(std::vector<ShapeObject*> shapes, const QString& text) {
  // Names are read once; the comparisons run on the copies.
  struct Entry {
    QString name;
    int group;
    ShapeObject* shape;
  };
  std::vector<Entry> entries;
  entries.reserve(shapes.size());
  for (ShapeObject* shape : shapes) {
    const QString name = shape->name();
    int group = 2;
    if (name.compare(text, Qt::CaseInsensitive) == 0)
      group = 0;
    else if (name.startsWith(text, Qt::CaseInsensitive))
      group = 1;
    entries.push_back({name, group, shape});
  }
  // Stable, so equal names keep their incoming order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.group != b.group)
      return a.group < b.group;
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
  for (std::size_t i = 0; i < entries.size(); ++i)
    shapes[i] = entries[i].shape;
  return shapes;
}

} // namespace qmlbridge

#pragma once
// The arithmetic of keeping drawn icons and lines in step with their
// distance from the camera, and of ordering search results.

#include <QString>

#include <vector>

class Camera;
class ShapeStyle;

namespace qmlbridge {

class ShapeObject;

// True when the camera moved more than 10 m from the reference or turned
// by more than about 5.7 degrees (forward dot product below 0.995).
bool cameraMovedEnough(const Camera& reference, const Camera& camera);
// 1400 over the smaller pixel size of one metre seen at distance 1.
float scaleFactorOf(const Camera& camera);
// The scale a renderable at that distance wants, never below 1.
float wantedScale(float distance, float scaleFactor);
// Writes the wanted scale into the style when the style's scale is more
// than 10 % off it; false when the style is left as it is.
bool rescale(ShapeStyle& style, float distance, float scaleFactor);

// Names equal to the text ignoring case, then names beginning with it, then
// the rest, each group in locale-aware order of the names.
std::vector<ShapeObject*> orderSearchResults(std::vector<ShapeObject*> shapes, const QString& text);

} // namespace qmlbridge

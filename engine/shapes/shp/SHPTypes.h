#pragma once
// Values shared by the shape object model. Only the numbers matter: they are
// stored in attributes and passed between the objects, ports and renderer.

#include <cstdint>

namespace shp {

enum eSelection : std::int32_t {
  SELECTION_NORMAL = 0,    // colour attribute "COLOR"
  SELECTION_SELECTED = 1,  // "SEL_COLOR"
  SELECTION_NONE = 2,      // shown like normal, no colour attribute
  SELECTION_HIGHLIGHT = 3  // "HIG_COLOR"
};

enum eRenderMode : std::int32_t {
  RENDER_MODE_EXTRUDED = 1,
  RENDER_MODE_VOLUME = 3
};

enum TransactionId : std::int32_t {
  TRANSACTION_GEOMETRY = 0,
  TRANSACTION_ATTRIBUTES = 1
};

// 0 is the default target; any other value is the other one.
using HtmlTarget = std::int32_t;
constexpr HtmlTarget HTML_TARGET_DEFAULT = 0;

class SHPObject;
class SHPShapefile;
class SHPRenderableShapefile;
class SHPShapefileRenderer;
class SHPObjectDataPort;
class SHPObjectPersistentDataPort;
class SHPObjectGeometryPort;

} // namespace shp

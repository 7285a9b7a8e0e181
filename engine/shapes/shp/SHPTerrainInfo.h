#pragma once
// The one place through which the shape model reaches terrain heights. The
// renderer installs its implementation when it sets up the shape stage;
// until then there is none and heights stay 0.

#include "engine/foundation/math/Vector.h"

class IsoFieldAPI;

namespace shp {

class SHPTerrainInfo {
public:
  virtual ~SHPTerrainInfo() = default;
  virtual IsoFieldAPI* getIsoField() = 0;
  virtual void getMinMaxHeight(const Vector3<float>& position, float& minHeight, float& maxHeight) = 0;

  // Not owned: the installer keeps it alive and clears it before it goes.
  static void setInstance(SHPTerrainInfo* info) { s_pInstance = info; }
  static SHPTerrainInfo* getInstance() { return s_pInstance; }

private:
  static SHPTerrainInfo* s_pInstance;
};

} // namespace shp

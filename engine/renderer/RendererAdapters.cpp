#include "engine/renderer/RendererAdapters.h"

#include "engine/foundation/util/Log.h"

void KorvaneRendererTerrainInfo::getMinMaxHeight(const Vector3<float>&, float&, float&) {
  LOG_ERROR("UNIMPLEMENTED");
}

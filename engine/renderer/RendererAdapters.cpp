#include "engine/renderer/RendererAdapters.h"

#include "engine/foundation/util/Log.h"
#include "engine/interfaces/AssetLoaderAPI.h"

void KorvaneRendererTerrainInfo::getMinMaxHeight(const Vector3<float>&, float&, float&) {
  LOG_ERROR("UNIMPLEMENTED");
}

bool AssetBasedImageLoader::loadImage(const std::string& name, ImageBuffer*& image) const {
  return m_loader && m_loader->loadImage(name, image);
}

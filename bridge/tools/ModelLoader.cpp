/*
 * Hands model requests to an installed loader, or to the engine's when none is set.
 */
#include "bridge/tools/ModelLoader.h"

#include "engine/stages/AnimatedModel.h"

namespace qmlbridge {

const char* const DefaultModelFile = "D:\\wind\\generic_model.3ds";

namespace {

ModelLoader& current() {
  static ModelLoader loader;
  return loader;
}

} // namespace

std::shared_ptr<::AnimatedModel> loadModel(const std::string& path) {
  // An empty std::function tests false; calling it would throw.
  if (current())
    return current()(path);
  return std::shared_ptr<::AnimatedModel>(::AnimatedModel::load(path));
}

void setModelLoader(ModelLoader loader) { current() = std::move(loader); }

} // namespace qmlbridge

#pragma once
// Where the turbine library and the animated model get their models. The
// engine has no reader of model files, so the default loader yields nothing
// and no model shows in the program; tests install a loader that builds
// models in code.
//
// Threads: the GUI thread only.

#include <functional>
#include <memory>
#include <string>

class AnimatedModel;

namespace qmlbridge {

// The file every model is loaded from when the configuration names none.
extern const char* const DefaultModelFile;

using ModelLoader = std::function<std::shared_ptr<::AnimatedModel>(const std::string& path)>;

std::shared_ptr<::AnimatedModel> loadModel(const std::string& path);
// An empty loader puts the engine's back.
void setModelLoader(ModelLoader loader);

} // namespace qmlbridge

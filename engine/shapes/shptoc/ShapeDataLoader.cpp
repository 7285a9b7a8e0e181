#include "engine/shapes/shptoc/ShapeDataLoader.h"

namespace shptoc {

void ShapeDataLoader::NoOpCallback(unsigned int, std::string) {}

} // namespace shptoc

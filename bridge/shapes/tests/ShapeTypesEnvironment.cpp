// The shape bridge's QML types join the module's core types once per test
// process, as the program's start registers them.

#include "app/common/QmlRegistration.h"
#include "bridge/shapes/ShapeTypes.h"

#include <gtest/gtest.h>

namespace {

class ShapeTypesEnvironment : public ::testing::Environment {
public:
  void SetUp() override { qmlbridge::registerShapeTypes(QmlRegistration::standard()); }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new ShapeTypesEnvironment);

} // namespace

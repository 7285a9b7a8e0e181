#pragma once
// What the geo bridge tests share: the library's QML types registered once
// per process, and a viewer over a fake engine with the services a test hands in.

#include "app/common/QmlRegistration.h"
#include "bridge/geo/GeoRegistration.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"

#include <QObject>
#include <QVariant>

#include <memory>
#include <string>

namespace geotest {

// A QObject as QML hands it to a property or a method.
inline QVariant object(QObject* o) { return QVariant::fromValue<QObject*>(o); }

inline void registerGeoTypesOnce() {
  static const bool registered = [] {
    qmlbridge::registerGeoTypes(QmlRegistration::standard());
    return true;
  }();
  (void)registered;
}

// A ready viewer over a fake engine; provide services before attach().
struct EngineViewer {
  bridgetest::BridgeTestEnvironment env;
  bridgetest::FakeEngine engine{env.dir().path()};
  bridgetest::TestViewer viewer;

  template <class T>
  void provide(const std::string& name, std::shared_ptr<T> service) {
    engine.provide<T>(name, std::move(service));
  }
  bool attach() { return viewer.attach(engine); }
};

} // namespace geotest

#pragma once
// The headless QML recipe of the bridge tests: a component made from text
// that imports the module, created in a given engine.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QQmlEngine;

namespace bridgetest {

struct QmlObject {
  std::unique_ptr<QObject> object; // null when the text did not make one
  QString errors;                  // the component's error texts, one a line
};

// Creates the object of `body`, preceded by "import de.altiplex 1.0" and
// "import QtQml 2.15". The caller owns the object.
QmlObject createQml(QQmlEngine& engine, const QByteArray& body);

} // namespace bridgetest

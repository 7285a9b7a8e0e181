/*
 * Builds a QML object from text and returns it together with the component's errors.
 */
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

namespace bridgetest {

QmlObject createQml(QQmlEngine& engine, const QByteArray& body) {
  QQmlComponent component(&engine);
  component.setData("import QtQml 2.15\nimport de.altiplex 1.0\n" + body, QUrl("qrc:/test/Snippet.qml"));
  QmlObject result;
  result.object.reset(component.create());
  for (const QQmlError& error : component.errors())
    result.errors += error.toString() + "\n";
  return result;
}

} // namespace bridgetest

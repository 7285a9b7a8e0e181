// A dataset's interface configuration, turned into JavaScript values. Any
// file converts without crashing, and converting it twice gives the same
// values. The conversion needs a QML engine but no window: a core
// application and an engine whose root context holds the object suffice.

#include "FuzzSupport.h"

#include "bridge/core/UiConfig.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QQmlEngine& engine() {
  static int argc = 1;
  static char name[] = "ui_config_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static QQmlEngine qml;
  return qml;
}

// The value as JSON text; undefined reads as "undefined".
QByteArray textOf(const QJSValue& value) {
  if (value.isUndefined())
    return "undefined";
  return QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact) + value.toString().toUtf8();
}

QJSValue convert(const QString& path) {
  qmlbridge::UiConfig config;
  QQmlEngine::setContextForObject(&config, engine().rootContext());
  config.setSource(QUrl::fromLocalFile(path));
  return config.settings();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024)
    return 0;
  fuzzsupport::setUp();
  QQmlEngine& qml = engine();
  const QString path = QString::fromStdString(fuzzsupport::writeScratchFile("ui.xml", data, size));
  const QJSValue first = convert(path);
  const QJSValue second = convert(path);
  if (textOf(first) != textOf(second))
    std::abort();
  static int runs = 0;
  if (++runs % 64 == 0)
    qml.collectGarbage();
  return 0;
}

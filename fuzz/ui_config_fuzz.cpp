// A dataset's interface configuration, turned into JavaScript values. Any
// file converts without crashing, and converting it twice gives the same
// values. The conversion needs a QML engine but no window: a core
// application and an engine whose root context holds the object suffice.
// Each input gets an engine of its own: the engine's heap is mapped memory
// that LeakSanitizer does not scan, so what only that heap references would
// read as leaked while a long-lived engine holds it.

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

void makeApplication() {
  static int argc = 1;
  static char name[] = "ui_config_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// The value as JSON text; undefined reads as "undefined".
QByteArray textOf(const QJSValue& value) {
  if (value.isUndefined())
    return "undefined";
  return QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact) + value.toString().toUtf8();
}

QJSValue convert(QQmlEngine& engine, const QString& path) {
  qmlbridge::UiConfig config;
  QQmlEngine::setContextForObject(&config, engine.rootContext());
  config.setSource(QUrl::fromLocalFile(path));
  return config.settings();
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  makeApplication();
  const QString path = QString::fromStdString(fuzzsupport::writeScratchFile("ui.xml", data, size));
  QQmlEngine engine;
  const QByteArray first = textOf(convert(engine, path));
  const QByteArray second = textOf(convert(engine, path));
  if (first != second)
    std::abort();
  return 0;
}

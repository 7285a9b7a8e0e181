// The update server's manual update document, which names an installer per
// dataset. Reading never throws, and an installer comes only from a document
// that names one. The address is taken as written: the chooser refuses one
// that is not valid or not on a trusted origin.
//
// Input: the document.

#include "FuzzSupport.h"

#include "app/UpdateStatus.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "manual_update_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  application();
  const QByteArray document(reinterpret_cast<const char*>(data), static_cast<int>(size));
  for (const QString& dataset : {QStringLiteral("alps"), QString()}) {
    const QUrl installer = qmlbridge::ManualUpdateChooser::installerFor(document, dataset);
    if (!installer.isEmpty() && !document.contains("download"))
      std::abort();
  }
  return 0;
}

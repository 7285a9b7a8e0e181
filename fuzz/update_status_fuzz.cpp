// The update server's status document. Reading never throws; a document is
// refused, redirects, or is loaded, and a loaded one without a required
// version for this platform requires its current version. A redirect either
// fails at once or asks for an HTTPS address; nothing leaves the process.
//
// Input: the document.

#include "FuzzSupport.h"

#include "app/UpdateStatus.h"
#include "app/common/GlobalConfig.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cstdint>
#include <cstdlib>

namespace {

class Reader : public qmlbridge::UpdateStatusXml {
public:
  using UpdateStatusXml::UpdateStatusXml;
  using UpdateStatusXml::load;
  void check(QUrl url) override { checkUrl(url); }
  void startUpdateDownload() override {}
  void executeUpdate() override {}
  void handleUpdateState(UpdateState state) override { last = state; }
  int last = -1;
};

// Records what would be fetched and hands every request a scheme no
// backend speaks, so that the reply fails without touching the network.
class NoNetwork : public QNetworkAccessManager {
public:
  QUrl asked;

protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override {
    asked = request.url();
    QNetworkRequest nowhere(request);
    nowhere.setUrl(QUrl(QStringLiteral("nowhere:")));
    return QNetworkAccessManager::createRequest(operation, nowhere, data);
  }
};

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "update_status_fuzz";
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
  GlobalConfig::instance()->updateStatusUrl.clear();
  NoNetwork network;
  Reader reader(&network, nullptr);
  const QByteArray document(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const int result = reader.load(document);
  switch (result) {
  case 0:
    break;
  case 1:
    // A redirect is followed only to HTTPS (no origin of our own is set);
    // any other address fails at once.
    if (network.asked.isEmpty() ? reader.last != qmlbridge::UpdateStatusXml::Failed
                                : network.asked.scheme() != QLatin1String("https") || network.asked.host().isEmpty())
      std::abort();
    break;
  case 2:
    if (!document.contains("requiredVersion") && (reader.requiredVersion() < reader.currentVersion() || reader.currentVersion() < reader.requiredVersion()))
      std::abort();
    for (const qmlbridge::UpdateUrl* entry : reader.updateUrls())
      if (!entry)
        std::abort();
    break;
  default:
    std::abort();
  }
  return 0;
}

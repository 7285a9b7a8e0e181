#include "app/Startup.h"

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/InterfaceHooks.h"
#include "app/MainWindow.h"
#include "app/common/AppInfo.h"
#include "app/common/GlobalConfig.h"
#include "app/common/LogSlot.h"
#include "app/common/QmlRegistration.h"
#include "app/common/SecretMask.h"
#include "app/common/StartupOptions.h"
#include "bridge/core/GoogleAnalytics.h"
#include "bridge/recording/TrackRecorder.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Log.h"

#include <QDir>
#include <QFile>
#include <QNmeaPositionInfoSource>
#include <QUrl>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

namespace fs = boost::filesystem;

int korvaneMain(int argc, char** argv) {
  DEBUG_ERROR_LEVEL = 100;
  DEBUG_WARNING_LEVEL = 50;
  DEBUG_INFO_LEVEL = 10;
  DEBUG_VERBOSE_LEVEL = 0;

  // Declared in the reverse of the order they go in.
  FileLock logSlot;
  std::unique_ptr<StreamRedirecter> outRedirect;
  std::unique_ptr<StreamRedirecter> errRedirect;
  // The engine's service threads log until their stops have run: those run
  // here, before the logs close, and not only at exit.
  struct StopServices {
    ~StopServices() { process_exit::stopAll(); }
  } stopServices;
  std::unique_ptr<QObject> proxy;
  std::unique_ptr<Application> application;
  std::unique_ptr<MainWindow> window;

  try {
    const std::string edition;
    GlobalConfig::instance()->initFromQtResource(":/config/bootstrap" + edition + ".ini");
#ifdef KORVANE_TEST_HOOKS
    // Test builds only: the tests' loopback update and configuration server.
    const std::pair<const char*, std::string*> overrides[] = {
        {"KORVANE_TEST_UPDATE_STATUS_URL", &GlobalConfig::instance()->updateStatusUrl},
        {"KORVANE_TEST_CONFIG_DOWNLOAD_URL", &GlobalConfig::instance()->configDownloadUrl},
        {"KORVANE_TEST_MANUAL_UPDATE_XML_URL", &GlobalConfig::instance()->manualUpdateXmlUrl},
        {"KORVANE_TEST_MANUAL_UPDATE_DOWNLOAD_URL", &GlobalConfig::instance()->manualUpdateDownloadUrl},
    };
    for (const auto& [variable, field] : overrides)
      if (const char* url = std::getenv(variable))
        *field = url;
    // And the tests' loopback analytics collector.
    if (const char* url = std::getenv("KORVANE_TEST_ANALYTICS_URL"))
      qmlbridge::GoogleAnalytics::setCollectionEndpoint(QUrl(QString::fromUtf8(url)));
    // Under a sanitizer the last hits take several times longer to leave
    // than closing gives them, and the tests say by how much.
    if (const int factor = qEnvironmentVariableIntValue("KORVANE_TEST_WAIT_FACTOR"); factor > 1)
      qmlbridge::GoogleAnalytics::setStopTimeout(qmlbridge::GoogleAnalytics::stopTimeout() * factor);
    // And a receiver's NMEA log, replayed at its own pace, as the user's positions.
    if (const char* nmea = std::getenv("KORVANE_TEST_NMEA_LOG")) {
      const QString log = QString::fromLocal8Bit(nmea);
      qmlbridge::TrackRecorder::setSourceFactory([log](QObject* parent) {
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        source->setUserEquivalentRangeError(4.0);
        source->setDevice(new QFile(log, source));
        return source;
      });
    }
#endif
    const fs::path data = GlobalConfig::instance()->applicationDataPath;
    fs::create_directories(data);

    const std::string suffix = getLogSuffix(data, logSlot);
    outRedirect = std::make_unique<StreamRedirecter>(std::cout, data / ("out" + suffix + ".log"));
    errRedirect = std::make_unique<StreamRedirecter>(std::cerr, data / ("err" + suffix + ".log"));

    printApplicationInfo();
    printNativeSystemInfo();
    for (int i = 0; i < argc; ++i)
      LOG_INFO(0, "command line parameter #" << i << ": '" << maskSecrets(argv[i]) << "'");

    proxy = applyStoredProxy();

    StartupOptions* options = StartupOptions::instance();
    options->parse(argc, argv);
    if (options->state().terminateInstances) {
      InstanceGuard::instance()->sendTerminateMessage();
      return 0;
    }
    if (!InstanceGuard::instance()->negotiateInstance()) {
      LOG_INFO(0, "another instance appears to be running and told us to quit");
      return 0;
    }
    if (options->state().resume)
      options->load(true);
    enableInterfaceOptions(options->state());
    registerInterfaceTypes(QmlRegistration::standard());

    application = std::make_unique<Application>(argc, argv);
    if (!options->state().keepWorkingDir)
      QDir::setCurrent(QCoreApplication::applicationDirPath());

    window = std::make_unique<MainWindow>();
    window->setMinimumSize(QSize(800, 600));
    window->showMaximized();
    application->setMainWindow(window.get());

    const int code = application->exec();
    window.reset();
    // Only now, with no frame drawn any more, may a successor take over.
    InstanceGuard::instance()->release();
    LOG_INFO(0, "the window is closed and rendering has stopped");
    application.reset();
    return code;
  } catch (const std::exception& e) {
    PRINT_ERR("An error occurred: " << maskSecrets(e.what()) << "\n");
  } catch (...) {
    PRINT_ERR("An unknown error occurred\n\n");
  }
  return -1;
}

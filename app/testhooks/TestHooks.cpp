/*
 * Redirects the program's addresses, files and waits to values taken from environment variables.
 * install() reads the autostart file and the wait factor at once and fills the seams; the URLs,
 * the analytics settings and the NMEA log are read when the program runs the configure callback.
 * The observeViewer callback starts the interface script and creates the viewer's hooks for the
 * viewer it is given.
 */
#include "app/testhooks/TestHooks.h"

#include "app/KorvaneViewer.h"
#include "app/ProgramSeams.h"
#include "app/common/GlobalConfig.h"
#include "app/testhooks/InterfaceTestDriver.h"
#include "app/testhooks/ViewerTestHooks.h"
#include "bridge/core/GoogleAnalytics.h"
#include "bridge/recording/TrackRecorder.h"

#include <QFile>
#include <QNmeaPositionInfoSource>
#include <QUrl>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

void configure() {
  // Pairs each variable with the field it replaces, so one loop serves them all; an unset variable
  // gives null and leaves its field as it was.
  const std::pair<const char*, std::string*> overrides[] = {
      {"KORVANE_TEST_UPDATE_STATUS_URL", &GlobalConfig::instance()->updateStatusUrl},
      {"KORVANE_TEST_CONFIG_DOWNLOAD_URL", &GlobalConfig::instance()->configDownloadUrl},
      {"KORVANE_TEST_MANUAL_UPDATE_XML_URL", &GlobalConfig::instance()->manualUpdateXmlUrl},
      {"KORVANE_TEST_MANUAL_UPDATE_DOWNLOAD_URL", &GlobalConfig::instance()->manualUpdateDownloadUrl},
  };
  for (const auto& [variable, field] : overrides)
    if (const char* url = std::getenv(variable))
      *field = url;
  if (const char* url = std::getenv("KORVANE_TEST_ANALYTICS_URL"))
    qmlbridge::GoogleAnalytics::setCollectionEndpoint(QUrl(QString::fromUtf8(url)));
  // Under a sanitizer the last hits take several times longer to leave
  // than closing gives them.
  if (const int factor = qEnvironmentVariableIntValue("KORVANE_TEST_WAIT_FACTOR"); factor > 1)
    qmlbridge::GoogleAnalytics::setStopTimeout(qmlbridge::GoogleAnalytics::stopTimeout() * factor);
  if (const char* nmea = std::getenv("KORVANE_TEST_NMEA_LOG")) {
    const QString log = QString::fromLocal8Bit(nmea);
    // The factory outlives configure(), so it holds its own copy of the file name.
    qmlbridge::TrackRecorder::setSourceFactory([log](QObject* parent) {
      auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
      source->setUserEquivalentRangeError(4.0);
      // The source is the file's parent, so the file goes when the source does.
      source->setDevice(new QFile(log, source));
      return source;
    });
  }
}

} // namespace

void test_hooks::install() {
  program_seams::Seams& seams = program_seams::seams();
  seams.configure = configure;
  // A test never writes into the build's shared resources.
  if (const char* path = std::getenv("KORVANE_TEST_AUTOSTART_FILE")) {
    const QString file = QString::fromLocal8Bit(path);
    seams.autostartPath = [file] { return file; };
  }
  // Unset or non-numeric text reads as 0 and, like 1, leaves the factor alone.
  if (const int factor = qEnvironmentVariableIntValue("KORVANE_TEST_WAIT_FACTOR"); factor > 1)
    seams.waitFactor = factor;
  seams.observeViewer = [](KorvaneViewer* viewer) -> std::unique_ptr<ViewerObserver> {
    interface_test_driver::startIfAsked(viewer);
    return ViewerTestHooks::create(viewer);
  };
}

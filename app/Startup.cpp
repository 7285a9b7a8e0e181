#include "app/Startup.h"

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/InterfaceHooks.h"
#include "app/MainWindow.h"
#include "app/ProgramSeams.h"
#include "app/common/AppInfo.h"
#include "app/common/GlobalConfig.h"
#include "app/common/LogSlot.h"
#include "app/common/QmlRegistration.h"
#include "app/common/SecretMask.h"
#include "app/common/StartupOptions.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Log.h"

#include <QDir>
#include <QScreen>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

// The window is at least 800 x 600, unless the screen's free area cannot
// hold that with the window manager's frame (not known before the window is
// shown; a tenth of the area is left for it): a scale factor can make
// 800 x 600 taller than the screen, and the window would then push its own
// status bar off the bottom edge. Only a side that does not fit is lowered,
// to three quarters of the free area.
QSize windowMinimumFor(const QSize& freeArea) {
  const auto side = [](int wanted, int free) { return wanted <= free * 9 / 10 ? wanted : std::min(wanted, free * 3 / 4); };
  return QSize(side(800, freeArea.width()), side(600, freeArea.height()));
}

namespace {

void fitToScreen(QWindow& window) {
  QSize minimum(800, 600);
  if (const QScreen* screen = window.screen()) {
    const QSize available = screen->availableGeometry().size();
    minimum = windowMinimumFor(available);
    window.resize(window.size().boundedTo(available * 3 / 4).expandedTo(minimum));
  }
  window.setMinimumSize(minimum);
}

// Holds what the program writes to standard output and error before its
// logs are open, so that those lines go into the logs and not the terminal.
class EarlyLines {
public:
  EarlyLines() : m_out(std::cout.rdbuf(&m_outText)), m_err(std::cerr.rdbuf(&m_errText)) {}
  ~EarlyLines() { release(); }
  EarlyLines(const EarlyLines&) = delete;
  EarlyLines& operator=(const EarlyLines&) = delete;

  // Puts the streams back, lets `redirect` send them elsewhere (into the
  // logs), and writes what was held into them.
  void release(const std::function<void()>& redirect = {}) {
    if (!m_out)
      return;
    std::cout.rdbuf(m_out);
    std::cerr.rdbuf(m_err);
    m_out = m_err = nullptr;
    if (redirect)
      redirect();
    std::cout << m_outText.str() << std::flush;
    std::cerr << m_errText.str() << std::flush;
  }
  // The streams before this took them: the terminal's.
  bool holding() const { return m_out != nullptr; }

private:
  std::stringbuf m_outText, m_errText;
  std::streambuf* m_out;
  std::streambuf* m_err;
};

// A reason to end that the user must see: standard error, whatever the
// stream std::cerr writes into now.
void tellTerminal(const std::string& text) {
  std::fprintf(stderr, "korvane: %s\n", text.c_str());
  std::fflush(stderr);
}

// One line per argument, secrets masked. A line of many thousand arguments
// would fill the log and hold the window back: past the first ones, the rest
// are counted in one line.
constexpr int kLoggedArguments = 64;

void logArguments(int argc, char** argv) {
  const std::vector<std::string> masked = maskArguments(std::vector<std::string>(argv, argv + argc));
  const int shown = std::min(argc, kLoggedArguments);
  for (int i = 0; i < shown; ++i)
    LOG_INFO(0, "command line parameter #" << i << ": '" << masked[i] << "'");
  if (argc > shown)
    LOG_INFO(0, "command line parameters #" << shown << " to #" << argc - 1 << ": " << argc - shown
                                            << " more, not written");
}

} // namespace

int korvaneMain(int argc, char** argv) {
  DEBUG_ERROR_LEVEL = 100;
  DEBUG_WARNING_LEVEL = 50;
  DEBUG_INFO_LEVEL = 10;
  DEBUG_VERBOSE_LEVEL = 0;

  // Declared in the reverse of the order they go in.
  FileLock logSlot;
  std::unique_ptr<StreamRedirecter> outRedirect;
  std::unique_ptr<StreamRedirecter> errRedirect;
  EarlyLines early;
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
    if (const auto& configure = program_seams::seams().configure)
      configure();
    const fs::path data = GlobalConfig::instance()->applicationDataPath;
    fs::create_directories(data);

    const std::string suffix = getLogSuffix(data, logSlot);
    early.release([&] {
      outRedirect = std::make_unique<StreamRedirecter>(std::cout, data / ("out" + suffix + ".log"));
      errRedirect = std::make_unique<StreamRedirecter>(std::cerr, data / ("err" + suffix + ".log"));
    });

    printApplicationInfo();
    printNativeSystemInfo();
    logArguments(argc, argv);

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
    fitToScreen(*window);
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
    // Into the log when it is open, and on the terminal in any case.
    const bool logged = !early.holding() && errRedirect;
    early.release();
    PRINT_ERR("An error occurred: " << maskSecrets(e.what()) << "\n");
    if (logged)
      tellTerminal("An error occurred: " + maskSecrets(e.what()));
  } catch (...) {
    const bool logged = !early.holding() && errRedirect;
    early.release();
    PRINT_ERR("An unknown error occurred\n\n");
    if (logged)
      tellTerminal("An unknown error occurred");
  }
  return -1;
}

/*
 * Asks the start-up options anew on each call, and looks the notice up in the translations each
 * time it is needed.
 */
#include "bridge/core/Offline.h"

#include "app/common/StartupOptions.h"

#include <QCoreApplication>

namespace qmlbridge {

bool runsOffline() { return StartupOptions::instance()->state().offline; }

QString offlineNotice() {
  return QCoreApplication::translate("qmlbridge::Offline",
                                     "Das Programm läuft offline: dafür braucht es eine Verbindung zum Server.");
}

} // namespace qmlbridge

#pragma once
// Started with --offline, the program sends no request to any host, also
// none a person asks for; an action that needs the network tells the person
// why nothing happens instead.

#include <QString>

namespace qmlbridge {

// True when the program was started offline.
bool runsOffline();

// The sentence an action that needs the network shows offline, in the
// interface's current language.
QString offlineNotice();

} // namespace qmlbridge

#pragma once
// Where main hands over to the libraries of the QML interface (the bridge,
// the partner module, the viewer item): the stored proxy, the developer
// switches and the QML types. Each runs once, on the GUI thread, in main's
// order.

#include "app/common/StartupOptions.h"

#include <QObject>

#include <memory>

class QmlRegistration;

// Loads the stored proxy settings and makes them the application's proxy;
// the returned object lives until main returns (may be null).
std::unique_ptr<QObject> applyStoredProxy();

// The developer utilities and the display of shape database ids.
void enableInterfaceOptions(const StartupOptions::State& options);

// The meta-types of queued calls between the render and GUI threads, then
// every QML type of the program under `registration`, in order.
void registerInterfaceTypes(const QmlRegistration& registration);

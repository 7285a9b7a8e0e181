#pragma once
// The registration forms QmlRegistration itself does not offer: types that
// QML may name but not create, and singletons. Each registers under the
// registration's module URI and version and returns the QML type id.

#include "app/common/QmlRegistration.h"

#include <QString>
#include <QtQml/qqml.h>

namespace qmlbridge {

// What a page that tries to create an uncreatable type is told.
inline QString uncreatableReason() { return QStringLiteral("type not available for QML instantiation"); }

// T may be a property, argument or enum scope in QML, but not created; an
// attempt fails with `reason`.
template <typename T>
int registerUncreatableType(const QmlRegistration& registration, const char* typeName, const QString& reason) {
  return qmlRegisterUncreatableType<T>(registration.getUri().c_str(), registration.getMajorVersion(),
                                       registration.getMinorVersion(), typeName, reason);
}

template <typename T>
int registerUncreatableType(const QmlRegistration& registration, const char* typeName) {
  return registerUncreatableType<T>(registration, typeName, uncreatableReason());
}

// The engine gets the one instance of T from `factory`, and owns it.
template <typename T>
int registerSingleton(const QmlRegistration& registration, const char* typeName,
                      QObject* (*factory)(QQmlEngine*, QJSEngine*)) {
  return qmlRegisterSingletonType<T>(registration.getUri().c_str(), registration.getMajorVersion(),
                                     registration.getMinorVersion(), typeName, factory);
}

} // namespace qmlbridge

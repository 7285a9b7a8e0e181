/*
 * Builds nested QML module names: parent "de.altiplex" and name "sub" give "de.altiplex.sub", with
 * its own version.
 */
#include "app/common/QmlRegistration.h"

QmlRegistration QmlRegistration::standard() { return QmlRegistration("de.altiplex", 1, 0); }

QmlRegistration::QmlRegistration(const QmlRegistration& parent, const std::string& name, int major, int minor)
    : m_uri(parent.m_uri + "." + name), m_major(major), m_minor(minor) {}

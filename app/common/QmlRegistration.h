#pragma once
// A QML module name and version under which types are registered:
// standard() is "de.altiplex" 1.0; sub-modules are "<parent>.<name>".

#include <QtQml/qqml.h>

#include <string>

class QmlRegistration {
public:
  static QmlRegistration standard();
  QmlRegistration(const QmlRegistration& parent, const std::string& name, int major, int minor);

  const std::string& getUri() const { return m_uri; }
  int getMajorVersion() const { return m_major; }
  int getMinorVersion() const { return m_minor; }

  // Registers the creatable type T; returns its QML type id.
  template <typename T> int registerType(const char* typeName) const {
    return qmlRegisterType<T>(m_uri.c_str(), m_major, m_minor, typeName);
  }

private:
  QmlRegistration(std::string uri, int major, int minor) : m_uri(std::move(uri)), m_major(major), m_minor(minor) {}

  std::string m_uri;
  int m_major;
  int m_minor;
};

/*
 * Wraps a Version so that QML can read, write and compare it. The setters that take a whole
 * version end in the four-number set(), which emits changed() after the last component is written,
 * so a binding does not see a half-written version. The single-component setters go through
 * set(index, value). Writing an equal value emits nothing.
 */
#include "bridge/core/QmlVersion.h"

#include <QStringList>

#include <ostream>

namespace qmlbridge {

QmlVersion::QmlVersion(QObject* parent) : QObject(parent) {}

QmlVersion::QmlVersion(const Version& version) : QObject(nullptr), m_version(version) {}

QString QmlVersion::string() const {
  return QStringLiteral("%1.%2.%3.%4").arg(major()).arg(minor()).arg(patch()).arg(build());
}

void QmlVersion::clear() { set(0, 0, 0, 0); }

void QmlVersion::set(int major, int minor, int patch, int build) {
  const int values[] = {major, minor, patch, build};
  bool differed = false;
  for (int i = 0; i < 4; ++i) {
    if (m_version.get(i) != values[i]) {
      m_version.set(i, values[i]);
      differed = true;
    }
  }
  if (differed)
    emit changed();
}

void QmlVersion::set(QmlVersion* other) {
  if (other)
    set(other->major(), other->minor(), other->patch(), other->build());
}

void QmlVersion::set(const Version& other) { set(other.get(0), other.get(1), other.get(2), other.get(3)); }

void QmlVersion::set(int index, int value) {
  // The range test comes first, so get() is not asked for an index outside 0 to 3.
  if (index < 0 || index > 3 || m_version.get(index) == value)
    return;
  m_version.set(index, value);
  emit changed();
}

void QmlVersion::set(const QString& string) {
  // Parsed whole first, so that a binding sees one change to the new value
  // and never the zeros in between.
  int values[4] = {0, 0, 0, 0};
  const QStringList parts = string.split(QLatin1Char('.'));
  for (int i = 0; i < parts.size() && i < 4; ++i)
    values[i] = parts[i].toInt(nullptr, 10); // 0 when not a number
  set(values[0], values[1], values[2], values[3]);
}

int QmlVersion::compareWith(QmlVersion* other) const { return other ? m_version.compare(other->m_version) : 0; }

bool QmlVersion::isNewerThan(QmlVersion* other) const { return other && compareWith(other) > 0; }

bool QmlVersion::isOlderThan(QmlVersion* other) const { return other && compareWith(other) < 0; }

bool QmlVersion::isEqualWith(QmlVersion* other) const { return !other || compareWith(other) == 0; }

std::ostream& operator<<(std::ostream& out, const QmlVersion& version) {
  return out << version.string().toUtf8().constData();
}

} // namespace qmlbridge

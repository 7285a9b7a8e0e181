#pragma once
// The QML face ("Version") of the four-part version number: major, minor,
// patch and build, compared from the most significant. Every change of the
// value, by whichever setter, emits changed() once, so bindings follow.
//
// Threads: the GUI thread only.

#include "app/common/Version.h"

#include <QObject>
#include <QString>

#include <iosfwd>

// glibc's device-number macros would eat the property accessors.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

namespace qmlbridge {

class QmlVersion : public QObject {
  Q_OBJECT
  Q_PROPERTY(int major READ major WRITE setMajor NOTIFY changed)
  Q_PROPERTY(int minor READ minor WRITE setMinor NOTIFY changed)
  Q_PROPERTY(int patch READ patch WRITE setPatch NOTIFY changed)
  Q_PROPERTY(int build READ build WRITE setBuild NOTIFY changed)
  Q_PROPERTY(QString string READ string NOTIFY changed)
public:
  // 0.0.0.0; what QML creates.
  explicit QmlVersion(QObject* parent = nullptr);
  // A copy of `version`, without parent.
  explicit QmlVersion(const Version& version);

  int major() const { return m_version.get(0); }
  int minor() const { return m_version.get(1); }
  int patch() const { return m_version.get(2); }
  int build() const { return m_version.get(3); }
  void setMajor(int value) { set(0, value); }
  void setMinor(int value) { set(1, value); }
  void setPatch(int value) { set(2, value); }
  void setBuild(int value) { set(3, value); }

  // "major.minor.patch.build" in decimal, e.g. "2.5.0.2".
  QString string() const;
  const Version& version() const { return m_version; }

  Q_INVOKABLE void clear();
  Q_INVOKABLE void set(int major, int minor, int patch, int build);
  // Null: nothing.
  Q_INVOKABLE void set(qmlbridge::QmlVersion* other);
  void set(const Version& other);
  // Index 0 to 3; any other changes nothing.
  Q_INVOKABLE void set(int index, int value);
  // Dot-separated parts in order, from the most significant; a part that
  // is not a decimal number, or is missing, is 0; a fifth and later parts
  // are ignored.
  Q_INVOKABLE void set(const QString& string);

  // A null `other` counts as equal: 0, not newer, not older, equal.
  // Otherwise 0 when equal, else -(i+1) or i+1 for the first component i
  // that is smaller or larger here.
  Q_INVOKABLE int compareWith(qmlbridge::QmlVersion* other) const;
  Q_INVOKABLE bool isNewerThan(qmlbridge::QmlVersion* other) const;
  Q_INVOKABLE bool isOlderThan(qmlbridge::QmlVersion* other) const;
  Q_INVOKABLE bool isEqualWith(qmlbridge::QmlVersion* other) const;

signals:
  void changed();

private:
  Version m_version;
};

// The text form, as UTF-8.
std::ostream& operator<<(std::ostream& out, const QmlVersion& version);

} // namespace qmlbridge

#pragma once
// The user's HTTP proxy: on or off, host and port, kept in "proxy.cfg" of
// the per-user data folder and made the proxy of every Qt network request
// of the process. Saving and applying are separate steps: callers do both.
//
// Threads: the GUI thread only (apply() changes the whole process).

#include <QObject>
#include <QString>

#include <boost/filesystem/path.hpp>

namespace qmlbridge {

class ProxySettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QString hostName READ hostName WRITE setHostName NOTIFY hostNameChanged)
  Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)
public:
  explicit ProxySettings(QObject* parent = nullptr);

  bool active() const { return m_active; }
  void setActive(bool active);
  QString hostName() const { return m_hostName; }
  // Control characters, which no host name has, are dropped.
  void setHostName(const QString& hostName);
  int port() const { return m_port; }
  void setPort(int port);

  // "proxy.cfg" in the per-user data folder.
  static boost::filesystem::path defaultPath();

  // Reads what the file holds; values it lacks or cannot read stay as they
  // are. A missing or broken file is not an error worth reporting: the
  // defaults (off, no host, port 80) simply stay.
  Q_INVOKABLE void load();
  void load(const boost::filesystem::path& file);
  // Replaces the file whole: written beside it, then renamed over it, so a
  // failed write leaves the previous file. Failures are not reported.
  Q_INVOKABLE void save();
  void save(const boost::filesystem::path& file);
  // Makes these settings Qt's application proxy: an HTTP proxy when
  // active, otherwise none.
  Q_INVOKABLE void apply();

  // The port as a person typed it: a whole number from 1 to 65535 (blanks
  // around it allowed); an empty text is 0, no port; anything else is -1.
  static int parsePort(const QString& text);
  // Takes the switch, host and typed port of a form, then saves and applies
  // them. A refused port changes nothing and answers false.
  Q_INVOKABLE bool use(bool active, const QString& hostName, const QString& portText);

signals:
  void activeChanged();
  void hostNameChanged();
  void portChanged();

private:
  bool m_active = false;
  QString m_hostName;
  qint32 m_port = 80;
};

} // namespace qmlbridge

#pragma once
// A track type key and a track origin key of the track manager service, each
// with its display name translated in the service's context. The track
// manager owns them and resolves keys to them (TrackKeyResolver).
//
// Threads: the GUI thread only.

#include <QObject>
#include <QString>

#include <string>

namespace qmlbridge {

class TrackType : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
public:
  TrackType(const std::string& key, QObject* parent);

  // Translated at every read, so a language change needs only nameChanged().
  QString name() const;
  const std::string& typeString() const { return m_key; }

public slots:
  void languageUpdate() { emit nameChanged(); }

signals:
  void nameChanged();

private:
  const std::string m_key;
};

class TrackOrigin : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
public:
  TrackOrigin(const std::string& key, QObject* parent);

  QString name() const;
  const std::string& originString() const { return m_key; }

public slots:
  void languageUpdate() { emit nameChanged(); }

signals:
  void nameChanged();

private:
  const std::string m_key;
};

// Turns a type or origin key into the object that shows it; the track
// manager is the one, and a track asks it without knowing the manager.
class TrackKeyResolver {
public:
  virtual TrackType* resolveTrackType(const std::string& key) const = 0;
  virtual TrackOrigin* resolveTrackOrigin(const std::string& key) const = 0;

protected:
  ~TrackKeyResolver() = default;
};

} // namespace qmlbridge

#pragma once
// A saved working state of the interface: a display name, a date and the
// data parts that each keep one piece of state. Session keeps the current
// one, writes it as an XML file named after a random UUID in the user's
// sessions folder, loads such files again and lists the stored ones.
// SessionData is the base of the parts, SessionList the model of the list.
//
// Threads: the GUI thread only; reading, writing and listing are synchronous.

#include "bridge/core/WrapContainer.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QString>

#include <string>
#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qmlbridge {

class Session;

class SessionData : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString internalName READ internalName WRITE setInternalName NOTIFY internalNameChanged)
public:
  explicit SessionData(QObject* parent = nullptr);
  SessionData(const QString& internalName, QObject* parent);

  void attach(Session* session) { m_session = session; }
  void detach() { m_session = nullptr; }
  Session* session() const { return m_session; }
  // The attached session's viewer; null when detached or without one.
  QObject* getViewer() const;

  void reset() { onReset(); }
  // Takes the `data` element the reader stands on when its internalName is
  // this part's; otherwise leaves the reader where it is.
  bool load(QXmlStreamReader& reader);
  void save(QXmlStreamWriter& writer);

  QString internalName() const { return m_internalName; }
  void setInternalName(const QString& name);

signals:
  void internalNameChanged();

protected slots:
  virtual void onReset() {}
  // Must consume the element through its end tag.
  virtual void onLoad(QXmlStreamReader& reader);
  virtual void onSave(QXmlStreamWriter&) {}

private:
  Session* m_session = nullptr;
  QString m_internalName;
};

class Session : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
  Q_PROPERTY(QString fullFilePath READ fullFilePath NOTIFY fileNameChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(QString storageDir READ storageDir WRITE setStorageDir NOTIFY storageDirChanged)
  Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
  Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::SessionData> data READ data NOTIFY dataChanged)
  Q_PROPERTY(QAbstractListModel* sessionList READ sessionList CONSTANT)
  Q_CLASSINFO("DefaultProperty", "data")
public:
  enum State { Created = 0, ReadOnly = 1, Persistent = 2 };
  Q_ENUM(State)

  struct Info {
    std::string path;
    QString fileName;
    QString displayName;
    QDateTime date;
  };

  static const std::string Extension;

  explicit Session(QObject* parent = nullptr);

  State state() const { return m_state; }
  QString fileName() const { return m_fileName; }
  QString fullFilePath() const;
  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);
  QString storageDir() const { return m_storageDir; }
  void setStorageDir(const QString& dir);
  QString displayName() const { return m_displayName; }
  void setDisplayName(const QString& name);
  QDateTime date() const { return m_date; }
  void setDate(const QDateTime& date);
  QQmlListProperty<SessionData> data() { return m_data.property(); }
  QAbstractListModel* sessionList() const;
  const std::vector<SessionData*>& parts() const { return m_data.items; }
  void appendPart(SessionData* part);

  void classBegin() override {}
  void componentComplete() override;

  virtual QString getInitialName();
  Q_INVOKABLE QString uniqueFileName() const;
  std::string getBasePath() const;
  // Empty for an empty name. A name that would leave the base folder (a
  // separator, "." or "..") throws std::invalid_argument.
  std::string getFullFilePath(const std::string& name) const;
  std::vector<std::string> getStoredSessions() const;
  static bool getSessionInfo(const std::string& path, Info& info);

public slots:
  void reset();
  void load(const QString& fileName);
  void save(const QString& fileName);
  void save();
  void makeReadOnly();
  void refreshStoredSessions();

signals:
  void stateChanged();
  void fileNameChanged();
  void viewerChanged();
  void storageDirChanged();
  void displayNameChanged();
  void dateChanged();
  void dataChanged();

private:
  void setState(State state);
  void setFileName(const QString& name);
  // The file of a name, or empty with a warning when the name is refused.
  std::string checkedFilePath(const QString& name) const;

  State m_state = Created;
  QString m_fileName;
  QString m_storageDir;
  QString m_displayName;
  QDateTime m_date;
  QPointer<QObject> m_viewer;
  WrapContainer<std::vector<SessionData*>> m_data;
  class SessionList* m_sessionList;
};

class SessionList : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { PathRole = 257, FileNameRole, DisplayNameRole, DateRole };

  explicit SessionList(QObject* parent = nullptr);

  void update(std::vector<Session::Info>&& entries);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

private:
  std::vector<Session::Info> m_entries;
};

} // namespace qmlbridge

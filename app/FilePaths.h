#pragma once
// The one way file paths pass between the interface and the program: a path
// becomes a file URL and a file URL a path through QUrl, so that a path with
// "#", "%" or "?" stays the same path. The QML singleton "FilePaths".
//
// Threads: the GUI thread (it holds no state).

#include <QObject>
#include <QString>
#include <QUrl>

class FilePaths : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  // A local path as a file URL; a text that already is a file URL
  // ("file:...") is taken as that URL.
  Q_INVOKABLE static QUrl fileUrl(const QString& pathOrUrl);
  // The local path of a file URL; any other URL as its text.
  Q_INVOKABLE static QString localPath(const QUrl& url);
  // Whether something of that name is there already (a file, a folder, a
  // link even when broken): a typed target is replaced only when the
  // person says so.
  Q_INVOKABLE static bool exists(const QString& path);
};

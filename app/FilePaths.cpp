/*
 * Converts between local paths and file URLs through QUrl and tests whether a name is taken.
 */
#include "app/FilePaths.h"

#include <QFileInfo>

QUrl FilePaths::fileUrl(const QString& pathOrUrl) {
  if (pathOrUrl.startsWith(QLatin1String("file:")))
    return QUrl(pathOrUrl);
  return QUrl::fromLocalFile(pathOrUrl);
}

QString FilePaths::localPath(const QUrl& url) {
  return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

bool FilePaths::exists(const QString& path) {
  if (path.isEmpty())
    return false;
  const QFileInfo info(path);
  // exists() follows a link to its target, so a broken link needs the second test.
  return info.exists() || info.isSymLink();
}

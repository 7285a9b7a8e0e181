#include "app/FilePaths.h"

QUrl FilePaths::fileUrl(const QString& pathOrUrl) {
  if (pathOrUrl.startsWith(QLatin1String("file:")))
    return QUrl(pathOrUrl);
  return QUrl::fromLocalFile(pathOrUrl);
}

QString FilePaths::localPath(const QUrl& url) {
  return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

/*
 * Turns values from the interface and the desktop's settings into text, a yes or no, a pixel
 * rectangle or a folder. The functions share no state, and unusable input gives a plain fallback
 * (false, an empty rectangle, the home folder) instead of an error.
 */
#include "app/common/ViewerText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace viewertext {

std::string positionClipboardText(double latitude, double longitude, float height, double heading, double pitch) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::setprecision(15) << "CAMERA_POS     = (" << latitude << ", " << longitude << ", " << height << ")\n";
  out << std::setprecision(6) << "CAMERA_HEADING = " << heading << "\n";
  out << "CAMERA_PITCH   = " << pitch << "\n";
  return out.str();
}

bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
      return false;
  return true;
}

QRect screenshotRect(double x, double y, double width, double height, double itemWidth, double itemHeight) {
  // The limit keeps the casts below in range: x + width reaches at most 2e9, under the int maximum
  // of 2147483647.
  for (const double v : {x, y, width, height, itemWidth, itemHeight})
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
      return QRect();
  const int left = int(std::floor(x)), top = int(std::floor(y));
  const int right = int(std::ceil(x + width)), bottom = int(std::ceil(y + height));
  // QRect corners are inclusive, hence the - 1: x = 0.5 and width = 2 cover pixels 0 to 2.
  const QRect wanted(QPoint(left, top), QPoint(right - 1, bottom - 1));
  const QRect item(QPoint(0, 0), QPoint(int(itemWidth) - 1, int(itemHeight) - 1));
  // Checked before intersecting, because intersected() swaps the corners of a negative rectangle
  // and could return a real area.
  if (wanted.width() <= 0 || wanted.height() <= 0 || item.width() <= 0 || item.height() <= 0)
    return QRect();
  return wanted.intersected(item);
}

QString picturesFolder(const QString& home, const QString& configHome) {
  const QString config = configHome.isEmpty() ? home + QStringLiteral("/.config") : configHome;
  QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
  QString folder;
  if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
    while (!dirs.atEnd()) {
      const QString line = QString::fromUtf8(dirs.readLine()).trimmed();
      if (!line.startsWith(QStringLiteral("XDG_PICTURES_DIR=")))
        continue;
      QString value = line.mid(int(qstrlen("XDG_PICTURES_DIR=")));
      if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
      // Dropping the five characters of "$HOME" keeps the slash: "$HOME/Bilder" becomes
      // "/home/a/Bilder" for the home "/home/a".
      if (value == QStringLiteral("$HOME") || value.startsWith(QStringLiteral("$HOME/")))
        value = home + value.mid(5);
      // No break here: the last matching line wins.
      folder = value;
    }
  }
  // "$HOME/" alone is the home folder; a relative or missing one is none.
  if (folder.isEmpty() || QDir::isRelativePath(folder) || !QFileInfo(folder).isDir())
    return home;
  return QDir::cleanPath(folder);
}

} // namespace viewertext

#include "app/common/ViewerText.h"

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
  for (const double v : {x, y, width, height, itemWidth, itemHeight})
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
      return QRect();
  const int left = int(std::floor(x)), top = int(std::floor(y));
  const int right = int(std::ceil(x + width)), bottom = int(std::ceil(y + height));
  const QRect wanted(QPoint(left, top), QPoint(right - 1, bottom - 1));
  const QRect item(QPoint(0, 0), QPoint(int(itemWidth) - 1, int(itemHeight) - 1));
  if (wanted.width() <= 0 || wanted.height() <= 0 || item.width() <= 0 || item.height() <= 0)
    return QRect();
  return wanted.intersected(item);
}

} // namespace viewertext

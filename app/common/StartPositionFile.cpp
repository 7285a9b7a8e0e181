/*
 * Turns a camera position into two lines of text and back, with store and load adding only the
 * file access around format and parse.
 */
#include "app/common/StartPositionFile.h"

#include "app/common/WholeFile.h"

#include <QFile>
#include <QString>

#include <locale>
#include <sstream>

namespace startposition {

const char* const FileName = ".start-position";

namespace {
// Larger files are not ours; reading stops there.
constexpr qint64 MaxFileSize = 4096;
} // namespace

std::string format(const StartPosition& p) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << p.latitude << ' ' << p.longitude << ' ' << p.height << '\n' << p.heading << ' ' << p.pitch << '\n';
  return out.str();
}

bool parse(const std::string& text, StartPosition& position) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  // A failed extraction writes zero into its target, so the numbers land in a local first and
  // reach the caller only when all five were read.
  StartPosition read;
  in >> read.latitude >> read.longitude >> read.height >> read.heading >> read.pitch;
  if (in.fail())
    return false;
  position = read;
  return true;
}

bool store(const QString& path, const StartPosition& position) {
  const std::string text = format(position);
  return wholefile::replace(path, QByteArray(text.data(), static_cast<int>(text.size())));
}

bool load(const QString& path, StartPosition& position) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  // A longer file is cut, not refused: parse takes the first five numbers and ignores what
  // follows.
  const QByteArray bytes = file.read(MaxFileSize);
  return parse(bytes.toStdString(), position);
}

} // namespace startposition

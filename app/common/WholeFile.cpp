#include "app/common/WholeFile.h"

#include <QSaveFile>

namespace wholefile {

bool replace(const QString& path, const std::function<bool(QIODevice&)>& write, QString* error) {
  QSaveFile file(path);
  const auto fail = [&] {
    if (error)
      *error = file.errorString();
    file.cancelWriting();
    return false;
  };
  if (!file.open(QIODevice::WriteOnly))
    return fail();
  // QSaveFile commits buffered bytes that failed to reach the disk (a full
  // disk) as if the file were whole: the flush tells.
  if (!write(file) || !file.flush())
    return fail();
  if (!file.commit()) {
    if (error)
      *error = file.errorString();
    return false;
  }
  return true;
}

bool replace(const QString& path, const QByteArray& bytes, QString* error) {
  return replace(
      path, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); }, error);
}

} // namespace wholefile

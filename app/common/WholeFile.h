#pragma once
// Replaces a user's file as a whole: the bytes go to a temporary file beside
// it, which is renamed over the old one only once every byte reached the
// disk. A killed program or a full disk leaves the previous file as it was.

#include <QString>

#include <functional>

class QIODevice;

namespace wholefile {

// `write` fills the device and answers whether it succeeded. On failure the
// old file stays and `error` (when given) says why.
bool replace(const QString& path, const std::function<bool(QIODevice&)>& write, QString* error = nullptr);

// The same for bytes already made.
bool replace(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace wholefile

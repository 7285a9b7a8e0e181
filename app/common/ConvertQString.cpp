/*
 * Converts text through Qt's own parsers, one specialization for each supported type.
 */
#include "app/common/ConvertQString.h"

#include <QDateTime>

template <> boost::optional<double> convertQString<double>(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok)
    return boost::none;
  return value;
}

template <> boost::optional<QString> convertQString<QString>(const QString& text) { return text; }

template <> boost::optional<QDateTime> convertQString<QDateTime>(const QString& text) {
  return QDateTime::fromString(text, Qt::ISODate);
}

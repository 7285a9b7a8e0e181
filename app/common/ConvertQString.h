#pragma once
// Text to value for the XML readers: an empty optional when the text is no
// value of the type.

#include <boost/optional.hpp>

#include <QString>

class QDateTime;

template <typename T> boost::optional<T> convertQString(const QString& text);

// Engaged only when the text is a number.
template <> boost::optional<double> convertQString<double>(const QString& text);
// Always engaged.
template <> boost::optional<QString> convertQString<QString>(const QString& text);
// ISO 8601; always engaged, also with an invalid date-time.
template <> boost::optional<QDateTime> convertQString<QDateTime>(const QString& text);

#pragma once
// Engine texts are UTF-8; QML wants QString.

#include <QString>

#include <string>

namespace regionstext {

inline QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

} // namespace regionstext

#pragma once
// The bytes of the user settings file: an XML declaration line followed by
// the elements version, autoShowHint, display/pixelError,
// position/{format,digits,type} and identity, one after another, with no
// root element, no indentation and no line breaks. Reading takes what it
// finds; a value that is missing or does not parse stays empty.

#include <iosfwd>
#include <optional>
#include <string>

namespace qmlbridge {

struct SettingsFileContent {
  int version = 0; // 0 when missing or not a number
  std::optional<bool> autoShowHint;
  std::optional<float> pixelError;
  std::string positionFormat; // enumerator names; empty when missing
  std::optional<int> positionDigits;
  std::string positionType;
  std::string identity; // UTF-8; empty when missing
};

// Throws std::runtime_error when the bytes cannot be parsed as XML elements.
SettingsFileContent readSettingsFile(std::istream& in);
// Also throws when the file cannot be opened.
SettingsFileContent readSettingsFile(const std::string& path);
// Every value is written; an empty optional as the type's zero.
std::string writeSettingsFile(const SettingsFileContent& content);

} // namespace qmlbridge

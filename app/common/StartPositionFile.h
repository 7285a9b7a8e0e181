#pragma once
// The camera position the user stored to start from: ".start-position" in
// the per-user data folder, two text lines "latitude longitude height" and
// "heading pitch" (degrees, metres), a point as decimal separator.

#include <string>

class QString;

struct StartPosition {
  double latitude = 0;
  double longitude = 0;
  double height = 0;
  double heading = 0;
  double pitch = 0;
};

namespace startposition {

// The file's name inside the data folder.
extern const char* const FileName;

// The file's text, six significant digits per value, whatever the locale.
std::string format(const StartPosition& position);
// Five numbers separated by white space; false, with `position` untouched,
// when fewer could be read.
bool parse(const std::string& text, StartPosition& position);

// Replaces the file as a whole, so a failed write keeps the old one.
bool store(const QString& path, const StartPosition& position);
// False for a missing, short or malformed file.
bool load(const QString& path, StartPosition& position);

} // namespace startposition

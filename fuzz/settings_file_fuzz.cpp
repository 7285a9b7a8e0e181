// The user settings file. Reading never throws past the settings object or
// crashes; a file that parsed, written again from what was read, reads back
// the same values; and the settings take the stored identity as it is.

#include "FuzzSupport.h"

#include "app/common/GlobalConfig.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/GeoCoordinateString.h"
#include "bridge/core/Settings.h"
#include "bridge/core/SettingsFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// Texts the XML writer and reader carry over unchanged.
bool plainText(const std::string& text) {
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && std::string("{}-_.:&<>'\"").find(c) == std::string::npos)
      return false;
  }
  return true;
}

void require(bool condition) {
  if (!condition)
    std::abort();
}

} // namespace

// The program reads the file whole, however long; a megabyte holds nesting
// far deeper than a recursive reader survives. scripts/fuzz gives campaigns
// the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  bool parsed = true;
  qmlbridge::SettingsFileContent read;
  try {
    std::istringstream in(bytes);
    read = qmlbridge::readSettingsFile(in);
  } catch (const std::runtime_error&) {
    parsed = false;
  }

  if (parsed) {
    qmlbridge::SettingsFileContent full = read;
    full.autoShowHint = read.autoShowHint.value_or(true);
    full.pixelError = read.pixelError.value_or(1.5f);
    full.positionDigits = read.positionDigits.value_or(3);
    const bool plain = plainText(full.positionFormat) && plainText(full.positionType) && plainText(full.identity);
    if (plain) {
      std::istringstream in(qmlbridge::writeSettingsFile(full));
      qmlbridge::SettingsFileContent again;
      try {
        again = qmlbridge::readSettingsFile(in);
      } catch (const std::runtime_error&) {
        std::abort();
      }
      require(again.version == full.version);
      require(again.autoShowHint == full.autoShowHint);
      // Denormal numbers may not survive the text; everything else must.
      const int kind = std::fpclassify(*full.pixelError);
      if (kind == FP_NORMAL || kind == FP_ZERO)
        require(again.pixelError == full.pixelError);
      require(again.positionFormat == full.positionFormat);
      require(again.positionDigits == full.positionDigits);
      require(again.positionType == full.positionType);
      require(again.identity == full.identity);
    }
  }

  // The settings object over the same file: it never throws and always
  // ends with an identifier, the stored one when the file was usable.
  GlobalConfig::instance()->applicationDataPath = fuzzsupport::scratchFolder();
  fuzzsupport::writeScratchFile("settings.cfg", data, size);
  qmlbridge::Settings settings;
  require(!settings.clientId().isEmpty());
  if (parsed && read.version == 1 && !read.identity.empty() && plainText(read.identity))
    require(settings.clientId().toStdString() == read.identity);
  // The digits become the precision of the position read-out.
  require(qmlbridge::GeoCoordinateString::digitsInRange(settings.positionDigits()));
  qmlbridge::GeoCoordinate position;
  position.setLatLon(47.5, 11.25);
  qmlbridge::GeoCoordinateString readOut;
  readOut.setFormat(settings.positionFormat());
  readOut.setPositionDigits(settings.positionDigits());
  readOut.setPosition(&position);
  require(readOut.string().size() < 200);
  return 0;
}

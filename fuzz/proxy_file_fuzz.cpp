// The user's proxy file. Loading never throws, and what it took in comes
// back unchanged after the settings are saved and loaded again; what was
// saved is never set aside as broken.

#include "FuzzSupport.h"

#include "bridge/core/ProxySettings.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

// Texts the XML writer and reader carry over unchanged.
bool plainText(const QString& text) {
  for (const QChar c : text)
    if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == ':' || c == '_'))
      return false;
  return true;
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
  const std::string path = fuzzsupport::writeScratchFile("proxy.cfg", data, size);
  qmlbridge::ProxySettings loaded;
  loaded.load(path);

  const std::string copy = fuzzsupport::scratchFolder() + "/copy.cfg";
  loaded.save(copy);
  qmlbridge::ProxySettings again;
  again.setActive(!loaded.active());
  again.setPort(loaded.port() + 1);
  again.load(copy);
  // What was saved reads back: it is not set aside as broken.
  if (!boost::filesystem::exists(copy))
    std::abort();
  if (again.active() != loaded.active() || again.port() != loaded.port())
    std::abort();
  if (plainText(loaded.hostName()) && again.hostName() != loaded.hostName())
    std::abort();
  return 0;
}

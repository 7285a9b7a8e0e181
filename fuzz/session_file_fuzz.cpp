// A stored session file. Loading and listing never throw or crash, and a
// loaded session saved again reads back with the same name and date.

#include "FuzzSupport.h"

#include "app/common/GlobalConfig.h"
#include "bridge/core/Session.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  GlobalConfig::instance()->applicationDataPath = fuzzsupport::scratchFolder();
  boost::filesystem::create_directories(fuzzsupport::scratchFolder() + "/sessions");
  fuzzsupport::writeScratchFile("sessions/input.session", data, size);

  qmlbridge::SessionData part(QStringLiteral("geoCoordinate"), nullptr);
  qmlbridge::Session session;
  session.appendPart(&part);
  session.refreshStoredSessions();
  session.load(QStringLiteral("input"));
  if (session.state() != qmlbridge::Session::ReadOnly)
    return 0;
  qmlbridge::Session::Info info;
  if (!qmlbridge::Session::getSessionInfo(fuzzsupport::scratchFolder() + "/sessions/input.session", info))
    std::abort();

  const QString name = session.displayName();
  const QDateTime date = session.date();
  session.save(QStringLiteral("copy"));
  if (session.state() != qmlbridge::Session::Persistent)
    std::abort();
  qmlbridge::Session again;
  again.load(QStringLiteral("copy"));
  if (again.date() != date)
    std::abort();
  // Only texts an XML document can hold survive; line ends may be normalised.
  bool plain = true;
  for (const QChar c : name)
    plain = plain && (c.isLetterOrNumber() || c == ' ' || c == '&' || c == '<' || c == '>');
  if (plain && again.displayName() != name)
    std::abort();
  return 0;
}

// A partner user's documents through the readers of the partner module: the
// diary list, a day's diary details with its rides, and the favourites with
// their folders. Readers never refuse a document; each value they give must
// make an entry or a favourite whose fields read back as read.

#include "FuzzSupport.h"

#include "partner/DeepsearchXml.h"
#include "partner/DiaryEntry.h"
#include "partner/Favorite.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace pistora;

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  QDomDocument document;
  try {
    xml::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), document);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const QDomElement root = document.documentElement();

  for (const QDomElement& element : xml::elementsBelow(root, "snow:diary-info")) {
    const DiaryInfo info = DiaryInfo::readXml(element);
    DiaryEntry entry(1);
    entry.load(info);
    if (entry.day() != info.day || entry.id()->region() != info.region || !entry.id()->object().isEmpty())
      std::abort();
    entry.title();
  }

  const DiaryDetails details = DiaryDetails::readXml(xml::documentElement(document, "snow:diary"));
  DiaryEntry entry(1);
  entry.load(DiaryInfo::readXml(xml::firstChild(root, "snow:diary-info")));
  entry.loadDetails(details);
  if (static_cast<int>(entry.trackItemList().size()) != details.rides.size() ||
      entry.routeIds().size() != details.rides.size())
    std::abort();
  for (DiaryTrackItem* item : entry.trackItemList()) {
    if (item->id()->region() != entry.id()->region())
      std::abort();
    item->resolveShapes(nullptr);
    item->name();
  }

  for (const QDomElement& folder : xml::elementsBelow(root, "snow:favorites")) {
    const BasicDeepsearchId area(folder.attribute("region"), folder.attribute("area"), QString());
    for (const QDomElement& element : xml::elementsBelow(folder, "snow:favorite")) {
      const std::optional<FavoriteData> read = Favorite::readXml(element, area);
      if (!read)
        continue;
      Favorite favorite(1, area, *read);
      if (!favorite.areaId().sameAreaAs(area) || !favorite.referenceId().sameAreaAs(area) ||
          favorite.type() == Favorite::Unknown)
        std::abort();
      favorite.toggleRemoval();
      favorite.resolveShapes(nullptr);
      favorite.updateShapeRendering();
    }
  }
  return 0;
}

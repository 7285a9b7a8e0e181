/*
 * Turns the community service's JSON node lists into ServerTrack records, and uuids into text and
 * back. parseTracksNode passes each element to parseTrackNode and keeps those that come back with
 * a node id. Numbers and flags first become text through nodeText and then go through a strict
 * reader, so a number sent as 12 or as "12" reads the same. Nodes of another type are skipped
 * quietly, whereas a track with a bad value throws.
 */
#include "engine/server/ServerTrack.h"

#include "engine/server/XLContentReplies.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace pt = boost::posix_time;

namespace server_communication {

namespace {

// Every node value is read as text: numbers as their decimal text, null as "".
std::string nodeText(const Json::Value& value) {
  // A member missing from a node reads as null and so as empty text. That will do for a title, but
  // the number, flag and uuid readers refuse it.
  switch (value.type()) {
  case Json::nullValue:
    return std::string();
  case Json::stringValue:
    return value.asString();
  case Json::intValue:
  case Json::uintValue:
  case Json::realValue:
  case Json::booleanValue:
    return value.asString();
  default:
    throw std::invalid_argument("a node value is not a text");
  }
}

std::uint64_t decimalText(const std::string& text, std::uint64_t max) {
  // The largest 64-bit value has twenty digits; leading zeros count towards this limit too.
  if (text.empty() || text.size() > 20)
    throw std::invalid_argument("bad lexical cast: not a decimal number");
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      throw std::invalid_argument("bad lexical cast: not a decimal number");
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Checked before multiplying, so result can't wrap. With max 4294967295 and 429496729 read so
    // far, a 5 passes because (max - 5) / 10 is 429496729, but a 6 gives 429496728 and throws.
    if (result > (max - digit) / 10)
      throw std::invalid_argument("bad lexical cast: number out of range");
    result = result * 10 + digit;
  }
  return result;
}

std::uint32_t uint32Text(const Json::Value& value) {
  return static_cast<std::uint32_t>(decimalText(nodeText(value), 0xFFFFFFFFull));
}

// 0 or 1, after any zeros and one sign; a minus only before 0.
bool flagText(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size())
    throw std::invalid_argument("bad lexical cast: not a flag");
  // Stops at the last character, so "00" still leaves a "0" to compare. "+01" gives true and "-0"
  // false, while "-1" throws.
  while (i + 1 < text.size() && text[i] == '0')
    ++i;
  const std::string rest = text.substr(i);
  if (rest == "0")
    return false;
  if (rest == "1" && !negative)
    return true;
  throw std::invalid_argument("bad lexical cast: not a flag");
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::string uuidText(const boost::uuids::uuid& uuid) {
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    text += hex[uuid.data[i] >> 4];
    text += hex[uuid.data[i] & 15];
  }
  return text;
}

boost::uuids::uuid uuidFromText(const std::string& text) {
  if (text.size() != 36)
    throw std::invalid_argument("invalid uuid string");
  boost::uuids::uuid uuid{};
  std::size_t byte = 0;
  // The groups between the dashes have even lengths, so a pair of digits never straddles a dash, i
  // + 1 stays within the 36 characters and byte ends at 16.
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-')
        throw std::invalid_argument("invalid uuid string");
      ++i;
      continue;
    }
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0)
      throw std::invalid_argument("invalid uuid string");
    uuid.data[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return uuid;
}

ServerTrack parseTrackNode(const Json::Value& node) {
  ServerTrack track;
  // Returning the untouched record is what marks a node as skipped: its nid is still InvalidNID.
  if (!node.isObject() || !node["type"].isString())
    return track;
  const std::string type = node["type"].asString();
  if (type != "track" && type != "tour")
    return track;
  track.uuid = uuidFromText(nodeText(node["field_track_hash"]));
  const std::uint64_t nid = decimalText(nodeText(node["nid"]), ~std::uint64_t(0));
  track.gpxFid = uint32Text(node["gpx_fid"]);
  track.title = nodeText(node["title"]);
  track.text = nodeText(node["textkörper"]);
  track.type = nodeText(node["field_type"]);
  track.published = flagText(nodeText(node["status"]));
  const std::uint64_t changed = decimalText(nodeText(node["changed"]), ~std::uint64_t(0));
  const std::int32_t seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(changed));
  const Json::Value& images = node["images_fids"];
  // A missing or null list leaves imageFids empty; any other value that is not a list is refused.
  if (!images.isNull()) {
    if (!images.isArray())
      throw std::invalid_argument("\"images_fids\" is not a list");
    for (const Json::Value& fid : images)
      track.imageFids.push_back(uint32Text(fid));
  }
  const Json::Value& sharer = node["sharer_uid"];
  track.sharerUid = sharer.isNull() ? InvalidUID : uint32Text(sharer);
  track.changed = pt::ptime(boost::gregorian::date(1970, 1, 1)) + pt::seconds(seconds);
  // Set last: a record is only marked readable once every field was.
  track.nid = nid;
  return track;
}

std::vector<ServerTrack> parseTracksNode(const Json::Value& nodes) {
  std::vector<ServerTrack> tracks;
  if (!nodes.isArray())
    return tracks;
  for (const Json::Value& node : nodes) {
    // An exception from one node passes straight through, so the tracks read before it are lost
    // with the local list.
    ServerTrack track = parseTrackNode(node);
    if (track.nid != InvalidNID)
      tracks.push_back(std::move(track));
  }
  return tracks;
}

} // namespace server_communication

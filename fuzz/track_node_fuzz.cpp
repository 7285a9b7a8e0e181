// Node lists of the community service and the replies of its live-tracking
// service: the first byte picks the reader (node list, one group, a group
// list, position rows), the rest is the reply.

#include "FuzzSupport.h"

#include "engine/server/LiveTracking.h"
#include "engine/server/ServerTrack.h"
#include "engine/server/WebHelpers.h"
#include "engine/server/XLContentReplies.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace server_communication;

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const Json::Value reply = parseResponse(text);
  switch (data[0] % 4) {
  case 0: {
    ActionResponse response;
    Json::Value envelope;
    if (!checkForNoErrorJFM(response, envelope, reply) || !envelope.isObject())
      break;
    try {
      for (const ServerTrack& track : parseTracksNode(envelope["nodes"])) {
        // Only readable nodes are listed, and their uuid text reads back.
        if (track.nid == InvalidNID || uuidFromText(uuidText(track.uuid)) != track.uuid)
          std::abort();
      }
    } catch (const std::invalid_argument&) {
    }
    break;
  }
  case 1: {
    GroupActionResponse response;
    parseGroupJSON(response, reply);
    if (response.result != ActionOk && response.result != ActionInvalid)
      std::abort();
    if (response.group.members.count(InvalidUID))
      std::abort();
    ResponseBase refusal;
    if (!checkForNoErrorMLT(refusal, reply) && refusal.code != 401 && refusal.code != 520)
      std::abort();
    break;
  }
  case 2: {
    GroupsActionResponse response;
    parseGroupsJSON(response, reply);
    if (response.result == ActionInvalid && !response.groups.empty())
      std::abort();
    for (std::size_t i = 0; i < response.groups.size(); ++i) {
      if (response.groups[i].gid == InvalidGID || response.groups[i].members.empty())
        std::abort();
      if (i && !(response.groups[i - 1] < response.groups[i]))
        std::abort();
    }
    break;
  }
  case 3:
    try {
      for (const PositionRow& row : parsePositionRows(reply))
        if (row.timestamp.is_special() || row.addedAt.is_special())
          std::abort();
    } catch (const std::exception&) {
    }
    break;
  }
  return 0;
}

// Replies of the community service: the first byte picks the reader (the
// JSON envelope with the session object and the user list, the registration
// answer, the XML reset answer, the upload answer), the rest is the reply.

#include "FuzzSupport.h"

#include "engine/server/WebHelpers.h"
#include "engine/server/XLContentReplies.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

using namespace server_communication;

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
  case 0: {
    const Json::Value reply = parseResponse(text);
    ActionResponse response;
    Json::Value envelopeData;
    const bool ok = checkForNoErrorJFM(response, envelopeData, reply);
    if (ok && response.code >= 400)
      std::abort();
    if (response.result != ActionOk)
      std::abort();
    SessionFields fields;
    try {
      const LoginResult result = parseSessionObject(reply, fields);
      if (result != LoginSucceeded && result != LoginUnauthorized)
        std::abort();
      // A visitor's session is never kept.
      if (result == LoginSucceeded && fields.uid == InvalidUID && !fields.sessionId.empty())
        std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const Json::Exception&) {
    }
    std::map<std::uint32_t, std::string> names;
    try {
      if (envelopeData.isObject())
        mergeUserList(envelopeData["users"], names);
    } catch (const std::invalid_argument&) {
    } catch (const Json::Exception&) {
    }
    break;
  }
  case 1: {
    const RegistrationResult result = parseRegistrationReply(text);
    if (result < RegistrationSucceeded || result > RegistrationNameRejected)
      std::abort();
    break;
  }
  case 2:
    try {
      const ResetResult result = parseResetReply(text);
      if (result == ResetSucceeded && text.find("1") == std::string::npos)
        std::abort();
    } catch (const std::runtime_error&) {
    }
    break;
  case 3: {
    const boost::optional<std::uint32_t> fid = parseUploadReply(text);
    if (fid && (*fid == InvalidFID || text.find(std::to_string(*fid)) == std::string::npos))
      std::abort();
    break;
  }
  }
  return 0;
}

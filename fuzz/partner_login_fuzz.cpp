// The partner log-in's reply: a SOAP envelope whose CheckStdLoginResult
// holds the user's profile as JSON text, read without any transfer.
//
// Input: the reply.

#include "FuzzSupport.h"

#include "engine/server/VMLoginReply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace server_communication;

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  UserObject user;
  user.uid = 99;
  const LoginResult result = readPartnerLoginReply(std::string(reinterpret_cast<const char*>(data), size), user);
  // Only a profile that names error code 0 and no error text logs in.
  if (result == LoginSucceeded && (user.json.empty() || user.errorCode != 0 || !user.errorText.empty()))
    std::abort();
  if (result != LoginSucceeded && result != LoginFailed)
    std::abort();
  volatile std::size_t sink = user.json.size() + user.guid.size() + user.email.size();
  (void)sink;
  return 0;
}

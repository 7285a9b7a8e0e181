#pragma once
// The partner log-in's SOAP reply: the user's profile as JSON text inside
// CheckStdLoginResult. Kept apart from the transfer so that any bytes can be
// read without a server.

#include "engine/server/VMRecords.h"
#include "engine/server/XLContentTypes.h"

#include <string>

namespace server_communication {

// The profile of the reply in `user` (empty when the reply holds none) and
// LoginSucceeded only for a profile whose error code is 0 with no error
// text. Never throws.
LoginResult readPartnerLoginReply(const std::string& reply, UserObject& user);

} // namespace server_communication

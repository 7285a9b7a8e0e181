#pragma once
// Small libcurl steps the community client's source files share.

#include "engine/server/WebHelpers.h"

#include <curl/curl.h>

#include <string>

namespace server_communication {
namespace detail {

inline long httpStatus(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

inline void setBody(CURL* curl, const std::string& body) {
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
}

} // namespace detail
} // namespace server_communication

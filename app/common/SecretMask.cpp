#include "app/common/SecretMask.h"

#include <regex>

namespace {

const std::regex& secretValue() {
  static const std::regex re(R"re((token|sess_id|password)(=|%3[dD]))re", std::regex::icase);
  return re;
}

bool endsValue(std::string::const_iterator at, std::string::const_iterator end) {
  // "%7C" separates the tokens of a link in token form.
  if (*at == '%' && end - at >= 3 && at[1] == '7' && (at[2] == 'C' || at[2] == 'c'))
    return true;
  switch (*at) {
  case '&': case '#': case '|': case '\'': case '"': case ' ': case '\t':
  case '\r': case '\n': case ';': case ',':
    return true;
  default:
    return false;
  }
}

// "scheme://user:password@host": the password part.
const std::regex& userInfoPassword() {
  static const std::regex re(R"re(([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@\s:'"]*):([^/?#@\s'"]*)@)re");
  return re;
}

} // namespace

std::string maskSecrets(const std::string& text) {
  std::string masked;
  masked.reserve(text.size());
  auto begin = text.cbegin();
  std::smatch m;
  while (std::regex_search(begin, text.cend(), m, secretValue())) {
    masked.append(begin, m[0].second);
    auto value = m[0].second;
    while (value != text.cend() && !endsValue(value, text.cend()))
      ++value;
    if (value != m[0].second)
      masked += "***";
    begin = value;
  }
  masked.append(begin, text.cend());
  return std::regex_replace(masked, userInfoPassword(), "$1:***@");
}

#include "app/common/SecretMask.h"

#include <cctype>

// A scan by hand, character by character: a regular expression library that
// backtracks recurses once per character it matches, and a link of a few
// ten thousand characters on the command line overflowed the stack.

namespace {

bool endsValue(const std::string& text, std::size_t at) {
  // "%7C" separates the tokens of a link in token form.
  if (text[at] == '%' && text.size() - at >= 3 && text[at + 1] == '7' && (text[at + 2] == 'C' || text[at + 2] == 'c'))
    return true;
  switch (text[at]) {
  case '&': case '#': case '|': case '\'': case '"': case ' ': case '\t':
  case '\r': case '\n': case ';': case ',':
    return true;
  default:
    return false;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The length at `at` of the character `wanted` (a lower-case letter, a
// digit, '_', '-' or '='), given as it is (any case) or percent-encoded: a
// link's reader decodes "to%6Ben" to "token" and uses what follows as the
// token. 0 when something else stands there.
std::size_t characterAt(const std::string& text, std::size_t at, char wanted) {
  if (at >= text.size())
    return 0;
  if (std::tolower(static_cast<unsigned char>(text[at])) == wanted)
    return 1;
  if (text[at] != '%' || text.size() - at < 3)
    return 0;
  const int high = hexDigit(text[at + 1]);
  const int low = hexDigit(text[at + 2]);
  if (high < 0 || low < 0)
    return 0;
  return std::tolower(high * 16 + low) == wanted ? 3 : 0;
}

// The length of "token=", "sess_id=", "password=", "secret=" or "api_key="
// at `at` (any case, each character also percent-encoded), else 0.
std::size_t secretNameAt(const std::string& text, std::size_t at) {
  for (const char* name : {"token=", "sess_id=", "password=", "secret=", "api_key=", "apikey="}) {
    std::size_t length = 0;
    for (const char* wanted = name; *wanted; ++wanted) {
      const std::size_t one = characterAt(text, at + length, *wanted);
      if (one == 0) {
        length = 0;
        break;
      }
      length += one;
    }
    if (length > 0)
      return length;
  }
  return 0;
}

std::string maskValues(const std::string& text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t name = secretNameAt(text, at);
    if (name == 0) {
      masked += text[at++];
      continue;
    }
    masked.append(text, at, name);
    std::size_t value = at + name;
    while (value < text.size() && !endsValue(text, value))
      ++value;
    if (value != at + name)
      masked += "***";
    at = value;
  }
  return masked;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool schemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
}

// What ends a user or a password in "user:password@".
bool userInfoStop(char c) {
  return c == '/' || c == '?' || c == '#' || c == '@' || c == '\'' || c == '"' || blank(c);
}

// Ends of the user and of the password in "user:password@", where neither
// holds '/', '?', '#', '@', a blank or a quote and the user no ':'. `stop`
// is where the scan ended: the '@', or what ended it without one.
bool userInfoAfter(const std::string& text, std::size_t at, std::size_t& colon, std::size_t& atSign,
                   std::size_t& stop) {
  std::size_t i = at;
  while (i < text.size() && !userInfoStop(text[i]) && text[i] != ':')
    ++i;
  stop = i;
  if (i == text.size() || text[i] != ':')
    return false;
  colon = i++;
  while (i < text.size() && !userInfoStop(text[i]))
    ++i;
  stop = i;
  if (i == text.size() || text[i] != '@')
    return false;
  atSign = i;
  return true;
}

// "scheme://user:password@": the password becomes "***". The scheme is a
// letter and then letters, digits, '+', '.' or '-', the longest such run
// before "://".
std::string maskUserInfoPasswords(const std::string& text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t done = 0;
  std::size_t search = 0;
  for (;;) {
    const std::size_t separator = text.find("://", search);
    if (separator == std::string::npos)
      break;
    search = separator + 1;
    // The scheme may not begin before what was already written.
    std::size_t begin = separator;
    while (begin > done && schemeCharacter(text[begin - 1]))
      --begin;
    while (begin < separator && !std::isalpha(static_cast<unsigned char>(text[begin])))
      ++begin;
    std::size_t colon = 0;
    std::size_t atSign = 0;
    std::size_t stop = 0;
    if (begin == separator || !userInfoAfter(text, separator + 3, colon, atSign, stop))
      continue;
    masked.append(text, done, colon + 1 - done);
    masked += "***@";
    done = atSign + 1;
    search = done;
  }
  masked.append(text, done, std::string::npos);
  return masked;
}

// "user:password@host" without a scheme, as a word of its own or the value
// of an option ("--user=user:password@host"): the password becomes "***".
// A word begins the text or follows a blank or a quote. A word that does
// not match is passed over to where its scan stopped, since a later start
// within it stops there too: the mask stays linear.
std::string maskBareUserInfo(const std::string& text) {
  std::string masked;
  masked.reserve(text.size());
  std::size_t done = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (at > 0 && !blank(text[at - 1]) && text[at - 1] != '\'' && text[at - 1] != '"') {
      ++at;
      continue;
    }
    std::size_t colon = 0;
    std::size_t atSign = 0;
    std::size_t stop = 0;
    // A host must follow the '@'.
    if (!userInfoAfter(text, at, colon, atSign, stop) || atSign + 1 >= text.size() || userInfoStop(text[atSign + 1])) {
      at = stop + 1;
      continue;
    }
    masked.append(text, done, colon + 1 - done);
    masked += "***@";
    done = atSign + 1;
    at = done;
  }
  masked.append(text, done, std::string::npos);
  return masked;
}

} // namespace

std::string maskSecrets(const std::string& text) {
  return maskBareUserInfo(maskUserInfoPasswords(maskValues(text)));
}

namespace {

// Where an option's name ends: at '=' or at a blank ("--password hunter2"
// given as one argument by a quoting launcher); npos when it runs to the end.
std::size_t nameEnd(const std::string& argument) { return argument.find_first_of("= \t"); }

// Whether an argument is an option whose name says that its value is a
// secret: "--password", "-api-key", "--Session-Token" and the like.
bool secretOption(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-')
    return false;
  std::string name = argument.substr(0, nameEnd(argument));
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The short names of a password: "-p", "--pw".
  const std::string bare = name.substr(name.find_first_not_of('-') == std::string::npos ? name.size()
                                                                                         : name.find_first_not_of('-'));
  if (bare == "p" || bare == "pw")
    return true;
  for (const char* word : {"pass", "pwd", "token", "secret", "key", "sess", "credential", "auth", "cookie"})
    if (name.find(word) != std::string::npos)
      return true;
  return false;
}

// "-pPASS": the password given right after the short option, as getopt
// reads it. A word of lower-case letters and dashes after "-p" ("-pretty")
// is taken for an option name of its own.
bool attachedShortPassword(const std::string& argument) {
  if (argument.size() < 3 || argument[0] != '-' || argument[1] != 'p' || nameEnd(argument) != std::string::npos)
    return false;
  for (std::size_t i = 2; i < argument.size(); ++i) {
    const char c = argument[i];
    if (!(c >= 'a' && c <= 'z') && c != '-')
      return true;
  }
  return false;
}

} // namespace

std::vector<std::string> maskArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> masked;
  masked.reserve(arguments.size());
  bool valueFollows = false;
  for (const std::string& argument : arguments) {
    if (valueFollows) {
      masked.emplace_back("***");
      valueFollows = false;
      continue;
    }
    if (attachedShortPassword(argument)) {
      masked.emplace_back("-p***");
      continue;
    }
    if (!secretOption(argument)) {
      masked.push_back(maskSecrets(argument));
      continue;
    }
    const std::size_t end = nameEnd(argument);
    if (end == std::string::npos) {
      masked.push_back(argument);
      valueFollows = true;
    } else {
      masked.push_back(argument.substr(0, end + 1) + (end + 1 < argument.size() ? "***" : ""));
    }
  }
  return masked;
}

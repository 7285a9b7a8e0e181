#include "engine/foundation/framework/ServiceKey.h"

#include <cctype>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace {

// True for "<n><n characters>" with nothing else: a plain unqualified class.
bool isPlainSourceName(const std::string& name) {
  std::size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
    ++digits;
  if (digits == 0 || digits > 9)
    return false;
  const unsigned long length = std::stoul(name.substr(0, digits));
  return name.size() - digits == length;
}

} // namespace

std::string serviceTypeKey(const std::type_info& type) {
  std::string name = type.name();
  // g++ marks names of types with internal linkage with a leading '*'.
  if (!name.empty() && name[0] == '*')
    name.erase(0, 1);
  if (isPlainSourceName(name))
    return name;

  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  const std::string plain = (status == 0 && readable) ? std::string(readable.get()) : name;
  return std::to_string(plain.size()) + plain;
}

// The partner log-in's reply through the user profile reader. Any reply is
// read without crashing, and reading the same reply twice gives the same
// outcome and fields.

#include "FuzzSupport.h"

#include "partner/UserProfile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024)
    return 0;
  fuzzsupport::setUp();
  const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<int>(size));
  pistora::UserProfile first;
  pistora::UserProfile second;
  const bool ok = first.loadJson(reply);
  if (second.loadJson(reply) != ok)
    std::abort();
  if (ok && (first.id() != second.id() || first.token() != second.token() || first.fullName() != second.fullName()))
    std::abort();
  return 0;
}

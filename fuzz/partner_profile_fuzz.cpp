// The partner log-in's reply through the user profile reader. Any reply is
// read without crashing, and reading the same reply twice gives the same
// outcome and fields.

#include "FuzzSupport.h"

#include "partner/UserProfile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser loses the earlier value of a key that an object
// names twice when that value is an object or an array, as in
// {"user":{"id":5},"user":{"id":"2"}}: a leak wholly inside libQt5Core, with
// nothing of ours on its path (a bare fromJson of that text leaks the same).
// This target alone lets leak reports skip what fromJson allocates, and
// takes full stacks so that the frame is seen under its inlined helpers;
// every other leak is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:QJsonDocument::fromJson\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<int>(size));
  pistora::UserProfile first;
  pistora::UserProfile second;
  QString unreadable;
  const bool ok = first.loadJson(reply, &unreadable);
  if (second.loadJson(reply) != ok)
    std::abort();
  if (ok && (first.id() != second.id() || first.token() != second.token() || first.fullName() != second.fullName()))
    std::abort();
  // A profile read says nothing unreadable, and its texts stay within the
  // length a page lays out.
  if (ok && !unreadable.isEmpty())
    std::abort();
  for (const QString* text : {&first.firstName(), &first.lastName(), &first.email(), &first.address(), &first.city()})
    if (text->size() > pistora::UserProfile::kMaxTextLength)
      std::abort();
  return 0;
}

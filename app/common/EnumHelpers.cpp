/*
 * Translates between enum values and their key names through Qt's meta-object data, with the
 * caller's fallback when the lookup fails.
 */
#include "app/common/EnumHelpers.h"

#include <QMetaEnum>
#include <QMetaObject>

namespace {

bool findEnum(const QMetaObject& meta, const char* name, QMetaEnum& found) {
  const int index = meta.indexOfEnumerator(name);
  // An unknown enumerator name gives -1.
  if (index < 0)
    return false;
  found = meta.enumerator(index);
  return found.isValid();
}

} // namespace

std::string enumToString(const QMetaObject& meta, const char* enumeratorName, int value,
                         const std::string& fallback) {
  QMetaEnum e;
  if (!findEnum(meta, enumeratorName, e))
    return fallback;
  // Null when no key has this value.
  const char* key = e.valueToKey(value);
  return key ? std::string(key) : fallback;
}

int stringToEnum(const QMetaObject& meta, const char* enumeratorName, const std::string& key, int fallback) {
  QMetaEnum e;
  if (!findEnum(meta, enumeratorName, e))
    return fallback;
  bool ok = false;
  // A failed lookup returns -1, which could also be a real enum value, so the flag decides.
  const int value = e.keyToValue(key.c_str(), &ok);
  return ok ? value : fallback;
}

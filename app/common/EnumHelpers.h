#pragma once
// Qt enum values stored by their names (settings files).

#include <string>

struct QMetaObject;

// The key of `value` in the enumerator `enumeratorName` of `meta`, or `fallback`.
std::string enumToString(const QMetaObject& meta, const char* enumeratorName, int value,
                         const std::string& fallback);
// The value of `key` in that enumerator, or `fallback`.
int stringToEnum(const QMetaObject& meta, const char* enumeratorName, const std::string& key, int fallback);

#pragma once
// Setting descriptors: a key with its value type, an optional default and an
// optional validator. Components read their settings through these, never by
// spelling a key at the point of use. The global for key "A/B" is named
// SETTING_A_B.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/math/Vector.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace ini_parameters {

// Text to T with the lexical-cast rules: the whole text must be the value, no
// blanks around it; bool only in digit form ("0", "1", "+01", "-0").
// Raises an exception whose message is "bad lexical cast: source type value
// could not be interpreted as target" when the text does not fit.
template <typename T> T convert(const std::string& text);

template <> std::string convert<std::string>(const std::string& text);
template <> bool convert<bool>(const std::string& text);
template <> int convert<int>(const std::string& text);
template <> unsigned int convert<unsigned int>(const std::string& text);
template <> long long convert<long long>(const std::string& text);
template <> unsigned long long convert<unsigned long long>(const std::string& text);
template <> float convert<float>(const std::string& text);
template <> double convert<double>(const std::string& text);
template <> Vector2<double> convert<Vector2<double>>(const std::string& text);
template <> Vector3<float> convert<Vector3<float>>(const std::string& text);
template <> Vector3<double> convert<Vector3<double>>(const std::string& text);
template <> Vector4<float> convert<Vector4<float>>(const std::string& text);

// A value as text for storing: decimal for numbers, strings unchanged.
std::string toText(const std::string& value);
std::string toText(const char* value);
std::string toText(bool value);
std::string toText(int value);
std::string toText(unsigned int value);
std::string toText(long value);
std::string toText(unsigned long value);
std::string toText(long long value);
std::string toText(unsigned long long value);
std::string toText(float value);
std::string toText(double value);

[[noreturn]] void throwConversionError(const std::string& key, const std::string& reason);
[[noreturn]] void throwRangeError(const std::string& key);
[[noreturn]] void throwNoDefault(const std::string& key);

// Clamps into [min, max] (min wins when min > max) and always accepts.
struct MinMaxValidator {
  int min;
  int max;
  MinMaxValidator(int minimum, int maximum) : min(minimum), max(maximum) {}
  bool operator()(int& value) const {
    if (value > max)
      value = max;
    if (value < min)
      value = min;
    return true;
  }
};

template <typename T> class IniParameter {
public:
  // May change the value; false rejects it.
  using Validator = std::function<bool(T&)>;

  explicit IniParameter(std::string key) : m_key(std::move(key)) {}
  IniParameter(std::string key, T defaultValue)
      : m_key(std::move(key)), m_hasDefault(true), m_default(std::move(defaultValue)) {}
  IniParameter(std::string key, T defaultValue, Validator validator)
      : m_key(std::move(key)), m_validator(std::move(validator)), m_hasDefault(true),
        m_default(std::move(defaultValue)) {}
  virtual ~IniParameter() = default;

  virtual IniParameter clone() const { return *this; }
  virtual std::string getKey() const { return m_key; }

  // The text converted and passed through the validator.
  virtual T getValue(const std::string& text) const {
    T value{};
    try {
      value = convert<T>(text);
    } catch (const std::exception& e) {
      throwConversionError(m_key, e.what());
    }
    if (m_validator && !m_validator(value))
      throwRangeError(m_key);
    return value;
  }

  bool hasDefault() const { return m_hasDefault; }
  // Raises "no default value available for INI parameter '<key>'" without one.
  T getDefault() const {
    if (!m_hasDefault)
      throwNoDefault(m_key);
    return m_default;
  }

  // Same validator and default, key extended.
  IniParameter deriveSuffix(const std::string& suffix) const {
    IniParameter derived = clone();
    derived.m_key += suffix;
    return derived;
  }
  IniParameter deriveArrayIndex(unsigned long index) const { return deriveSuffix("_" + std::to_string(index)); }

private:
  std::string m_key;
  Validator m_validator;
  bool m_hasDefault = false;
  T m_default{};
};

} // namespace ini_parameters

// ---- INIFile reads and writes through descriptors ----

template <typename T> T INIFile::get(const ini_parameters::IniParameter<T>& parameter) const {
  std::string text;
  if (!findResolved(parameter.getKey(), text))
    return parameter.getDefault();
  return parameter.getValue(text);
}

template <typename T>
T INIFile::getWithDefault(const ini_parameters::IniParameter<T>& parameter, const T& fallback) const {
  std::string text;
  if (!findResolved(parameter.getKey(), text))
    return fallback;
  return parameter.getValue(text);
}

template <typename T> bool INIFile::hasGroup(const ini_parameters::IniParameter<T>& parameter) const {
  return hasParam(parameter.getKey() + "_0");
}

template <typename T>
std::vector<T> INIFile::getGroup(const ini_parameters::IniParameter<T>& parameter, unsigned int minimumCount) const {
  const std::vector<std::string> texts = getGroup<std::string>(parameter.getKey());
  const std::size_t n = std::max<std::size_t>(minimumCount, texts.size());
  std::vector<T> values;
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    values.push_back(i < texts.size() ? parameter.getValue(texts[i]) : parameter.getDefault());
  return values;
}

template <typename T>
std::vector<T> INIFile::getGroupWithDefault(const ini_parameters::IniParameter<T>& parameter, const T& fill,
                                            unsigned int minimumCount) const {
  const std::vector<std::string> texts = getGroup<std::string>(parameter.getKey());
  const std::size_t n = std::max<std::size_t>(minimumCount, texts.size());
  std::vector<T> values;
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    values.push_back(i < texts.size() ? parameter.getValue(texts[i]) : fill);
  return values;
}

template <typename T>
T INIFile::getGroupItem(const ini_parameters::IniParameter<T>& parameter, unsigned long index) const {
  const std::string name = parameter.getKey() + "_" + std::to_string(index);
  // The store's own key-based read: the descriptor's conversion and
  // validator do not apply to list items read this way.
  std::string text;
  if (!findResolved(name, text))
    return parameter.getDefault();
  return extract<T>(text);
}

template <typename T, typename V>
bool INIFile::set(const ini_parameters::IniParameter<T>& parameter, const V& value) {
  return setString(parameter.getKey(), ini_parameters::toText(value));
}

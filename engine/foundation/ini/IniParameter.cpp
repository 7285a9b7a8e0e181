/*
 * Converts setting text to typed values and back for the setting descriptors, and raises their
 * errors. Reading is strict: a failed conversion throws, IniParameter::getValue catches it and
 * passes the reason to throwConversionError, which adds the key. That differs from
 * INIFile::extract, where "12abc" read as int gives 12; here it is refused. Writing goes through
 * the toText overloads, chosen by the type of the value given to INIFile::set.
 */
#include "engine/foundation/ini/IniParameter.h"

#include "engine/foundation/math/VectorIO.h"

#include <boost/lexical_cast.hpp>

#include <locale>
#include <sstream>

namespace ini_parameters {

namespace {

// Gives the hand-written checks below the same exception type that lexical_cast throws, so callers
// see one kind of failure.
[[noreturn]] void badCast() { throw boost::bad_lexical_cast(typeid(std::string), typeid(void)); }

// A number outside the range of T is refused as well, for example "3000000000" for int.
template <typename T> T lexical(const std::string& text) { return boost::lexical_cast<T>(text); }

// "1e" and "2+" stop at the check on the last character; an empty text skips it and is refused by
// lexical_cast itself.
template <typename T> T floating(const std::string& text) {
  // A dangling exponent or sign is refused even where a stream would take it.
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'e' || last == 'E' || last == '+' || last == '-')
      badCast();
  }
  return boost::lexical_cast<T>(text);
}

template <typename V> V vector(const std::string& text) {
  V value{};
  std::istringstream in(text);
  // Keeps number parsing independent of the global locale, whose decimal mark could be a comma.
  in.imbue(std::locale::classic());
  in >> value; // restores the stream's state, so a short text is accepted
  // Any character the extraction leaves behind, even a blank, refuses the whole text.
  if (in.get() != std::char_traits<char>::eof())
    badCast();
  return value;
}

} // namespace

// Cannot fail: blanks and the empty text come back as they are.
template <> std::string convert<std::string>(const std::string& text) { return text; }
template <> bool convert<bool>(const std::string& text) { return lexical<bool>(text); }
template <> int convert<int>(const std::string& text) { return lexical<int>(text); }
template <> unsigned int convert<unsigned int>(const std::string& text) { return lexical<unsigned int>(text); }
template <> long long convert<long long>(const std::string& text) { return lexical<long long>(text); }
template <> unsigned long long convert<unsigned long long>(const std::string& text) {
  return lexical<unsigned long long>(text);
}
template <> float convert<float>(const std::string& text) { return floating<float>(text); }
template <> double convert<double>(const std::string& text) { return floating<double>(text); }
template <> Vector2<double> convert<Vector2<double>>(const std::string& text) { return vector<Vector2<double>>(text); }
template <> Vector3<float> convert<Vector3<float>>(const std::string& text) { return vector<Vector3<float>>(text); }
template <> Vector3<double> convert<Vector3<double>>(const std::string& text) { return vector<Vector3<double>>(text); }
template <> Vector4<float> convert<Vector4<float>>(const std::string& text) { return vector<Vector4<float>>(text); }

std::string toText(const std::string& value) { return value; }
// Without this overload a string literal would pick the bool one, because pointer to bool is a
// standard conversion and beats the one to std::string; "abc" would be stored as "1". Null is
// stored as empty text.
std::string toText(const char* value) { return value ? value : ""; }
// Digits, because convert<bool> refuses "true" and "false".
std::string toText(bool value) { return value ? "1" : "0"; }
std::string toText(int value) { return std::to_string(value); }
std::string toText(unsigned int value) { return std::to_string(value); }
std::string toText(long value) { return std::to_string(value); }
std::string toText(unsigned long value) { return std::to_string(value); }
std::string toText(long long value) { return std::to_string(value); }
std::string toText(unsigned long long value) { return std::to_string(value); }
// std::to_string would keep only six decimals and turn 1e-7 into "0.000000"; lexical_cast writes
// enough significant digits to keep small values.
std::string toText(float value) { return boost::lexical_cast<std::string>(value); }
std::string toText(double value) { return boost::lexical_cast<std::string>(value); }

void throwConversionError(const std::string& key, const std::string& reason) {
  throw std::runtime_error("value of '" + key + "' could not be converted to the correct type (" + reason + ")");
}

// Reached when a validator returns false; one that clamps and accepts, like MinMaxValidator, never
// leads here.
void throwRangeError(const std::string& key) { throw std::runtime_error("value of '" + key + "' out of valid range"); }

void throwNoDefault(const std::string& key) {
  throw std::runtime_error("no default value available for INI parameter '" + key + "'");
}

} // namespace ini_parameters

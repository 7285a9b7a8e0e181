#pragma once
// Conversions between ISO 8859-1, UTF-8 and UTF-32 code points.

#include <string>
#include <vector>

std::string convertLatin1toUTF8(const std::string& text);

// Code points above 255 are dropped without notice.
std::string convertUTF8ToLatin1(const std::string& text);

// Invalid input logs "Invalid UTF8 code point in '<text>'". A byte that
// cannot start a sequence ends the conversion (the result holds what came
// before); a sequence cut short is dropped and conversion goes on with the
// byte that broke it. Overlong forms and surrogates are not checked; a
// multi-byte form of 0 is dropped.
std::vector<unsigned int> convertUTF8ToUTF32(const std::string& text);

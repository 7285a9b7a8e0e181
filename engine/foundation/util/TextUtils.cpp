/*
 * Decodes and encodes text byte by byte, with no use of the locale. UTF-8 to Latin-1 runs through
 * the code point decoder, so a bad lead byte cuts its result short in the same way and leaves the
 * same log line.
 */
#include "engine/foundation/util/TextUtils.h"

#include "engine/foundation/util/Log.h"

std::string convertLatin1toUTF8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes cover 0x80 to 0xFF, the top two bits going into the first: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string convertUTF8ToLatin1(const std::string& text) {
  std::string out;
  for (unsigned int cp : convertUTF8ToUTF32(text))
    if (cp <= 0xFF)
      out.push_back(static_cast<char>(cp));
  return out;
}

std::vector<unsigned int> convertUTF8ToUTF32(const std::string& text) {
  std::vector<unsigned int> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (lead <= 0xBF || lead >= 0xFE) {
      LOG_ERROR("Invalid UTF8 code point in '" << text << "'");
      return out;
    }
    const int length = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : lead <= 0xF7 ? 4 : lead <= 0xFB ? 5 : 6;
    // The lead byte keeps 7 - length payload bits, moved above six bits for each byte that
    // follows. For 0xE2 0x82 0xAC the lead gives 2 << 12, then 2 << 6 and 0x2C are added: 0x20AC.
    unsigned int cp = (lead & ((1u << (7 - length)) - 1)) << (6 * (length - 1));
    ++i;
    bool complete = true;
    for (int shift = 6 * (length - 2); shift >= 0; shift -= 6) {
      if (i >= n || at(i) < 0x80 || at(i) > 0xBF) {
        LOG_ERROR("Invalid UTF8 code point in '" << text << "'");
        complete = false;
        break; // the breaking byte is looked at again as a lead byte
      }
      cp |= static_cast<unsigned int>(at(i) & 0x3F) << shift;
      ++i;
    }
    if (complete && cp != 0)
      out.push_back(cp);
  }
  return out;
}

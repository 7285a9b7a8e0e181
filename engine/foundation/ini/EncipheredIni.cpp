/*
 * Converts between INI text and enciphered file bytes in memory, in mirrored steps: encipher
 * prepends the identification line, compresses and scrambles, while decipher unscrambles, inflates
 * and checks that line. Both call the zlib functions directly, not the replaceable pointers in
 * INIFile.
 */
#include "engine/foundation/ini/EncipheredIni.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniCompression.h"
#include "engine/foundation/util/NdCrypt.h"

#include <memory>
#include <stdexcept>

namespace enciphered_ini {

// `id` must not contain a line feed, since decipher compares only the text before the first one.
std::string encipher(const std::string& text, const std::string& id) {
  const std::string plain = (id.empty() ? INIFile::magicIniID : id) + "\n" + text;
  if (plain.size() > UINT32_MAX - 64)
    throw std::runtime_error("INI text too large to encipher");
  unsigned int length = static_cast<unsigned int>(plain.size());
  // `length` goes in as the plain size and comes back as the packed size, which the next two steps
  // rely on.
  std::unique_ptr<unsigned char[]> packed(
      compressZLib(reinterpret_cast<const unsigned char*>(plain.data()), length));
  ndCrypt::encryptUCHAR_P_impl(packed.get(), length, kIniScrambleKey);
  return std::string(reinterpret_cast<const char*>(packed.get()), length);
}

std::string decipher(const std::string& bytes, const std::string& id) {
  if (bytes.size() < 4)
    throw std::runtime_error("file shorter than its header");
  if (bytes.size() > UINT32_MAX)
    throw std::runtime_error("file too large");
  // The scrambler works in place, so it gets a copy.
  std::string scrambled = bytes;
  auto* data = reinterpret_cast<unsigned char*>(&scrambled[0]);
  unsigned int length = static_cast<unsigned int>(scrambled.size());
  ndCrypt::encryptUCHAR_P_impl(data, length, kIniScrambleKey); // its own inverse
  std::unique_ptr<unsigned char[]> plain(decompressZLib(data, length));
  const std::string text(reinterpret_cast<const char*>(plain.get()), length);
  const std::size_t end = text.find('\n');
  if (text.substr(0, end) != (id.empty() ? INIFile::magicIniID : id))
    throw std::runtime_error("identification line does not match");
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

} // namespace enciphered_ini

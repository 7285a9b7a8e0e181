#pragma once
// Enciphered INI files: the text (identification line, line feed, INI lines)
// is compressed with compressZLib and the whole result scrambled with the
// scrambler's main byte routine seeded with the INI key.

#include <cstdint>
#include <string>

namespace enciphered_ini {

// Built into every copy of the engine: every enciphered INI file of every
// dataset uses it. It cannot be a setting, since it is needed to read the
// settings. It hides the files from casual reading and protects nothing.
constexpr std::uint32_t kIniScrambleKey = 0x5e3c7a91u;

// File bytes for the INI text `text`, with `id` (empty: "KORVANEVIS") as the
// first line. Scrambles whether or not the process has switched the
// scrambler table on, so a written file is always in the shipped form.
std::string encipher(const std::string& text, const std::string& id = std::string());

// The reverse: unscrambles and inflates the file bytes and returns the text
// after the identification line. Throws std::runtime_error when the bytes
// are not an enciphered INI file with that identification line.
std::string decipher(const std::string& bytes, const std::string& id = std::string());

} // namespace enciphered_ini

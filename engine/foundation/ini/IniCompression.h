#pragma once
// The compressed buffer of enciphered INI files: a 4-byte big-endian length
// of the zlib stream that follows, then one zlib stream (RFC 1950).

#include <stdexcept>
#include <string>

// zlib refused the data (damaged, truncated, or not a zlib stream at all).
class ZLibError : public std::runtime_error {
public:
  explicit ZLibError(const std::string& message) : std::runtime_error(message) {}
};

// Returns a new array (release with delete[]); `length` is read as the input
// size and set to the size of the whole buffer, header included.
unsigned char* compressZLib(const unsigned char* data, unsigned int& length);

// Inflates the stream after the four header bytes (which are not examined)
// up to `length`; returns a new array and sets `length` to its size. Throws
// ZLibError for a buffer shorter than the header, data zlib rejects, a
// stream that ends early, or output beyond 4 GiB - 1 bytes.
unsigned char* decompressZLib(const unsigned char* data, unsigned int& length);

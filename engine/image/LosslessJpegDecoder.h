#pragma once
// Decoder of lossless JPEG (T.81 Annex H: predictive coding with Huffman-
// coded differences) into unsigned 16-bit samples, for the collision height
// tiles. The callers know each tile's size from their own headers: a stream
// whose frame does not match it, or that is malformed or cut short, is
// refused with an error result and a message on standard error. The decoder
// never reads past the given bytes nor writes past width * height samples.

#include <cstddef>

enum LosslessJpegResult {
  LJPEG_OK = 0,
  LJPEG_EMPTY = 1,         // "Empty JPEG file": no scan follows the header
  LJPEG_NOT_JPEG = 2,      // no start-of-image marker
  LJPEG_BAD_HEADER = 3,    // malformed frame, scan, table or restart segment
  LJPEG_UNSUPPORTED = 4,   // valid but not handled (downsampling, odd restarts, PSV,
                           // frames over the decoders' size limit)
  LJPEG_CORRUPT = 5,       // bad entropy-coded data or restart marker
  LJPEG_TRUNCATED = 6,     // the stream ends before the image does
  LJPEG_SIZE_MISMATCH = 7, // the frame is not width x height
  LJPEG_BAD_ARGUMENT = 8   // null buffers or a zero size
};

extern "C" {

// Decodes the first scan of `data` (`length` bytes) into `samples`, which
// holds width * height values; only the first scan component is written.
// Must be called with the decoder lock held (threadsafe_decode_ljpeg does).
int decode_ljpeg(const unsigned char* data, size_t length, unsigned short* samples,
                 unsigned width, unsigned height);

} // extern "C"

// decode_ljpeg under the process-wide decoder lock.
int threadsafe_decode_ljpeg(const char* data, size_t length, unsigned short* samples,
                            unsigned width, unsigned height);

#pragma once
// Our decoder for Huffman-coded DCT JPEG (T.81 baseline, extended sequential
// and progressive; 8-bit grey or YCbCr) into scan lines of grey bytes or
// 4-byte RGB pixels. One decoder and its stream belong to one thread; any
// number of decoders may run in parallel. Progressive and multi-scan frames
// are collected in a store of coefficients that each thread keeps for its
// next decode (up to 16 MB).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The byte source of a decoder.
class jpeg_decoder_stream {
public:
  virtual ~jpeg_decoder_stream() = default;
  // Copies up to maxBytes; returns the count or -1 on error and sets
  // *endOfStream when no more data will follow.
  virtual int read(unsigned char* buffer, int maxBytes, bool* endOfStream) = 0;
  virtual void attach() {}
  virtual void detach() {}
};

// Reads from a caller-owned memory block.
class jpeg_decoder_mem_stream : public jpeg_decoder_stream {
public:
  jpeg_decoder_mem_stream() = default;
  jpeg_decoder_mem_stream(const unsigned char* data, unsigned size) { open(data, size); }
  void open(const unsigned char* data, unsigned size);
  int read(unsigned char* buffer, int maxBytes, bool* endOfStream) override;

private:
  const unsigned char* m_data = nullptr;
  unsigned m_size = 0;
  unsigned m_position = 0;
  bool m_endOfStream = false;
  bool m_error = false;
};

class jpeg_decoder {
public:
  enum Error {
    BAD_DHT_COUNTS = -200,
    BAD_DHT_INDEX = -201,
    BAD_DHT_MARKER = -202,
    BAD_DQT_MARKER = -203,
    BAD_DQT_TABLE = -204,
    BAD_PRECISION = -205,
    BAD_HEIGHT = -206,
    BAD_WIDTH = -207,
    TOO_MANY_COMPONENTS = -208,
    BAD_SOF_LENGTH = -209,
    BAD_VARIABLE_MARKER = -210,
    BAD_DRI_LENGTH = -211,
    BAD_SOS_LENGTH = -212,
    BAD_SOS_COMP_ID = -213,
    NO_ARITHMETIC_SUPPORT = -215,
    UNEXPECTED_MARKER = -216,
    NOT_JPEG = -217,
    UNSUPPORTED_MARKER = -218,
    BAD_DQT_LENGTH = -219,
    TOO_MANY_BLOCKS = -221,
    UNDEFINED_QUANT_TABLE = -222,
    UNDEFINED_HUFF_TABLE = -223,
    UNSUPPORTED_COLORSPACE = -225,
    UNSUPPORTED_SAMP_FACTORS = -226,
    DECODE_ERROR = -227,
    BAD_RESTART_MARKER = -228,
    ASSERTION_ERROR = -229,
    BAD_SOS_SPECTRAL = -230,
    BAD_SOS_SUCCESSIVE = -231,
    STREAM_READ = -232,
    NOTENOUGHMEM = -233,
    // A frame whose scans leave a component uncoded: decoding it would
    // produce a wrong image, so it is refused.
    INCOMPLETE_SCANS = -234
  };

  // The flag has no effect. Reads up to and including the frame header;
  // errors are recorded, not thrown.
  jpeg_decoder(jpeg_decoder_stream* stream, bool unused = false);
  ~jpeg_decoder();
  jpeg_decoder(const jpeg_decoder&) = delete;
  jpeg_decoder& operator=(const jpeg_decoder&) = delete;

  // 0 on success (again 0 at once after success), -1 on error. Progressive
  // and multi-scan images decode all their scans here.
  int begin();

  // Next output row: 0 with *scanLine and *length (width * bytes per pixel)
  // set; 1 after the last row; -1 after an earlier error or without a
  // successful begin; -227 when an error happens in this call. The row stays
  // valid until the next call.
  int decode(void** scanLine, unsigned* length);
  // The same row written straight into `row`, which holds `capacity` bytes
  // (at least width * bytes per pixel): saves a copy per row.
  int decode_into(unsigned char* row, unsigned capacity);

  int get_error_code() const { return m_errorCode; }
  int get_width() const { return m_width; }
  int get_height() const { return m_height; }
  int get_num_components() const { return m_componentCount; }
  // 1 for grey, 4 for colour (red, green, blue, 255); valid after begin.
  int get_bytes_per_pixel() const { return m_bytesPerPixel; }
  bool is_progressive() const { return m_progressive; }

  struct Impl;

private:
  std::unique_ptr<Impl> m_impl;
  int m_errorCode = 0;
  int m_width = 0;
  int m_height = 0;
  int m_componentCount = 0;
  int m_bytesPerPixel = 0;
  bool m_progressive = false;
  bool m_ready = false;
};

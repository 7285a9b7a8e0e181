/*
 * Decodes a Huffman-coded lossless JPEG held in memory into 16-bit samples, one per pixel, taken
 * from the first component of the scan. The C entry point builds a decoder object for each call,
 * which reads the frame header, the scan header and the tables, prepares its rows and bit buffer,
 * and then decodes row by row from prediction plus coded difference. That order is fixed, because
 * each step uses fields set by the one before. Errors deep inside write a message and throw a
 * small result object, which the entry point turns into a return code. A second entry point does
 * the same under a process-wide lock.
 */
#include "engine/image/LosslessJpegDecoder.h"

#include "engine/image/ImageLimits.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Taken only by threadsafe_decode_ljpeg. The decoding state itself lives in a local object, and
// the other file-level data is constant.
std::mutex ljpegmutex;

// EXTEND in table form: a value below extendTest[s] gets extendOffset[s].
const int extendTest[17] = {0,      0x0001, 0x0002, 0x0004, 0x0008, 0x0010,
                            0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400,
                            0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
// Entry s is 1 - 2^s, and the matching test value is 2^(s-1). For s = 3 the bits 010 give 2, which
// is below 4, so the difference is 2 - 7 = -5; the bits 101 stay 5.
const int extendOffset[17] = {0,      -1,     -3,     -7,     -15,    -31,
                              -63,    -127,   -255,   -511,   -1023,  -2047,
                              -4095,  -8191,  -16383, -32767, -65535};
// bmask[n] keeps the low n bits, for n from 0 to 16.
const uint32_t bmask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                            0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                            0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Ends a decode with a result; the message has already been written.
struct Stop {
  int result;
};

void message(const char* text) { std::fputs(text, stderr); }

// Does not return, so callers need no code after it. The exception must be caught in decode_ljpeg,
// before it reaches a C caller.
[[noreturn]] void fail(int result, const char* text) {
  message(text);
  throw Stop{result};
}

// bits and huffval come straight from the file; the decoding data below them is derived by
// buildTable when the scan is set up, so it is stale after a new DHT until then.
struct HuffmanTable {
  bool defined = false;
  // bits[i] is the number of codes of length i; entry 0 stands for no length and is kept at 0.
  uint8_t bits[17] = {};
  uint8_t huffval[256] = {};
  // Decoding data (T.81 Annex C and F.2.2.3).
  int32_t mincode[17] = {};
  // Largest code of each length, or -1 where there is none, so that any code compares greater and
  // the search moves on to the next length.
  int32_t maxcode[18] = {};
  // Index in huffval of the first symbol with a code of this length.
  int32_t valptr[17] = {};
  uint8_t numbits[256] = {}; // code length for codes of up to 8 bits, else 0
  uint8_t value[256] = {};
};

struct FrameComponent {
  int id = 0;
  int h = 0;
  int v = 0;
};

// Reads the caller's bytes in place, so they must outlive the object. An object serves one decode:
// the pending marker and the tables are not reset by a second call.
class LosslessDecoder {
public:
  LosslessDecoder(const unsigned char* data, size_t length) : m_data(data), m_length(length) {}

  int decode(unsigned short* samples, unsigned width, unsigned height) {
    readFileHeader();
    // An image without a scan is reported by return value, not by exception, and leaves the
    // samples untouched.
    if (!readScanHeader()) {
      message("Empty JPEG file\n");
      return LJPEG_EMPTY;
    }
    // Rows are later written using the frame's own size, so this exact match is what keeps the
    // writes inside the caller's width * height samples.
    if (m_width != width || m_height != height)
      fail(LJPEG_SIZE_MISMATCH, "Error: JPEG frame size does not match the height tile.\n");
    decoderStructInit();
    huffDecoderInit();
    decodeImage(samples);
    return LJPEG_OK;
  }

private:
  // --- bytes ----------------------------------------------------------------

  int getJpegChar() {
    // Header and marker reading goes through this check, so a short file ends in LJPEG_TRUNCATED
    // and not in a read past the buffer.
    if (m_pos >= m_length) fail(LJPEG_TRUNCATED, "Corrupt JPEG data: premature end of data\n");
    return m_data[m_pos++];
  }

  int get2bytes() {
    // The high byte is read in its own statement because the operands of | have no fixed order of
    // evaluation. Bytes 01 02 give 258.
    const int high = getJpegChar();
    return (high << 8) | getJpegChar();
  }

  void skipVariable() {
    const int length = get2bytes();
    // The length counts its own two bytes, so anything below 2 is impossible and would make the
    // subtraction below wrap.
    if (length < 2) fail(LJPEG_BAD_HEADER, "Bogus marker length\n");
    const size_t skip = static_cast<size_t>(length) - 2;
    // Compares with the bytes that remain instead of adding to m_pos. m_pos does not pass
    // m_length, so the difference cannot wrap.
    if (skip > m_length - m_pos) fail(LJPEG_TRUNCATED, "Corrupt JPEG data: premature end of data\n");
    m_pos += skip;
  }

  // Returns the code after FF and leaves m_pos just behind it. Bytes before the FF are skipped,
  // repeated FF bytes count as fill, and FF 00 is stuffed data, so the search goes on: FF 00 FF FF
  // C4 yields C4.
  int nextMarker() {
    for (;;) {
      int c = getJpegChar();
      while (c != 0xFF) c = getJpegChar();
      do {
        c = getJpegChar();
      } while (c == 0xFF);
      if (c != 0) return c;
    }
  }

  // --- segments -------------------------------------------------------------

  void getDht() {
    // One segment may define several tables, each taking 17 bytes plus its symbols; the loop runs
    // until the length is used up.
    int length = get2bytes() - 2;
    while (length > 0) {
      const int index = getJpegChar();
      // An index with this bit set is at least 16, so the range test below refuses it as well;
      // this line only adds a more precise message.
      if (index & 0x10) message("Huffman table for lossless JPEG is not defined.\n");
      if (index < 0 || index > 3) {
        char text[64];
        std::snprintf(text, sizeof text, "Bogus DHT index %d", index);
        fail(LJPEG_BAD_HEADER, text);
      }
      HuffmanTable& table = m_tables[index];
      table.bits[0] = 0;
      int count = 0;
      for (int i = 1; i <= 16; ++i) {
        table.bits[i] = static_cast<uint8_t>(getJpegChar());
        count += table.bits[i];
      }
      // Sixteen counts of up to 255 can add up to far more than huffval holds, so the sum is
      // checked before a symbol is stored.
      if (count > 256) fail(LJPEG_BAD_HEADER, "Bogus DHT counts");
      for (int i = 0; i < count; ++i) table.huffval[i] = static_cast<uint8_t>(getJpegChar());
      table.defined = true;
      length -= 1 + 16 + count;
    }
  }

  void getDri() {
    if (get2bytes() != 4) fail(LJPEG_BAD_HEADER, "Bogus length in DRI");
    // Counted in coded units, which here are pixels since only 1x1 sampling is accepted. Zero
    // turns restarts off.
    m_restartInterval = get2bytes();
  }

  void getSof() {
    const int length = get2bytes();
    m_precision = getJpegChar();
    m_height = static_cast<unsigned>(get2bytes());
    m_width = static_cast<unsigned>(get2bytes());
    const int count = getJpegChar();
    // A height of zero would mean that the number of lines follows later in a DNL segment, which
    // is not handled.
    if (m_height == 0 || m_width == 0 || count == 0)
      fail(LJPEG_BAD_HEADER, "Empty JPEG image (DNL not supported)");
    if (m_precision < 2 || m_precision > 16)
      fail(LJPEG_BAD_HEADER, "Unsupported JPEG data precision");
    // Tested before anything is allocated from the size.
    if (!imagelimits::fitsDecodeLimit(m_width, m_height)) {
      char text[80];
      std::snprintf(text, sizeof text, "Error: JPEG frame larger than %u samples on a side.\n",
                    imagelimits::kMaxDecodeDimension);
      fail(LJPEG_UNSUPPORTED, text);
    }
    // Two bytes of length, one of precision, four of size and one count make 8, then three per
    // component: 17 for three components.
    if (length != 8 + count * 3) fail(LJPEG_BAD_HEADER, "Bogus SOF length");
    m_components.assign(static_cast<size_t>(count), FrameComponent());
    for (FrameComponent& comp : m_components) {
      comp.id = getJpegChar();
      const int sampling = getJpegChar();
      comp.h = (sampling >> 4) & 0x0F;
      comp.v = sampling & 0x0F;
      getJpegChar(); // quantisation table: none in lossless coding
    }
  }

  // Handles table segments up to the next frame, scan or image marker.
  int processTables() {
    for (;;) {
      const int c = nextMarker();
      switch (c) {
      // These markers are handed back with m_pos at the start of their segment, so the caller
      // reads the length itself. C4 is missing here because it defines tables, and CC because it
      // is skipped by its length.
      case 0xC0: case 0xC1: case 0xC2: case 0xC3:
      case 0xC5: case 0xC6: case 0xC7: case 0xC8:
      case 0xC9: case 0xCA: case 0xCB:
      case 0xCD: case 0xCE: case 0xCF:
      case 0xD8: case 0xD9: case 0xDA:
        return c;
      case 0xC4:
        getDht();
        break;
      case 0xDB:
        // Keep searching for markers inside the segment's bytes.
        message("Not a lossless JPEG file.\n");
        break;
      case 0xDD:
        getDri();
        break;
      // These markers stand alone without a length field, so nothing may be skipped after them.
      case 0x01:
      case 0xD0: case 0xD1: case 0xD2: case 0xD3:
      case 0xD4: case 0xD5: case 0xD6: case 0xD7: {
        char text[64];
        std::snprintf(text, sizeof text, "Warning: unexpected marker 0x%02x", c);
        message(text);
        break;
      }
      default:
        skipVariable();
      }
    }
  }

  void readFileHeader() {
    // The length test comes first, so the two byte reads stay within the data.
    if (m_length < 2 || m_data[0] != 0xFF || m_data[1] != 0xD8)
      fail(LJPEG_NOT_JPEG, "Not a JPEG file\n");
    m_pos = 2;
    m_restartInterval = 0;
    const int c = processTables();
    // All three frame types share one header layout. The type is not kept: the scan is decoded as
    // lossless data in each case.
    if (c == 0xC0 || c == 0xC1 || c == 0xC3) {
      getSof();
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "Unsupported SOF marker type 0x%02x", c);
      message(text);
      // The frame stays empty; the scan header then names no known component.
      if (c == 0xDA || c == 0xD9) m_pendingMarker = c;
    }
  }

  // False when no scan follows.
  bool readScanHeader() {
    // A scan or end marker met while looking for the frame has already been consumed, so it is
    // taken from m_pendingMarker and not searched for again.
    const int c = m_pendingMarker >= 0 ? m_pendingMarker : processTables();
    if (c != 0xDA) {
      if (c != 0xD9) {
        char text[64];
        std::snprintf(text, sizeof text, "Unexpected marker 0x%02x", c);
        message(text);
      }
      return false;
    }
    const int length = get2bytes();
    const int count = getJpegChar();
    // Two bytes of length, one count, two per component and three closing bytes: a scan with one
    // component has length 8.
    if (count < 1 || count > 4 || length != 6 + 2 * count) fail(LJPEG_BAD_HEADER, "Bogus SOS length");
    m_scan.clear();
    for (int i = 0; i < count; ++i) {
      const int id = getJpegChar();
      const int tables = getJpegChar();
      int found = -1;
      // Matched by identifier and not by position; the first component with that identifier wins.
      // The order of the scan list sets the order of the samples within a pixel.
      for (size_t k = 0; k < m_components.size(); ++k)
        if (m_components[k].id == id) {
          found = static_cast<int>(k);
          break;
        }
      if (found < 0) fail(LJPEG_BAD_HEADER, "Invalid component number in SOS");
      // Only the high half of the table byte is used, the DC table number; differences are coded
      // with that table alone.
      m_scan.push_back({found, (tables >> 4) & 0x0F});
    }
    // The predictor number, stored where DCT scans keep the start of their spectral range.
    m_psv = getJpegChar();
    getJpegChar(); // spectral end: unused in lossless coding
    m_pointTransform = getJpegChar() & 0x0F;
    return true;
  }

  // --- decoder set-up -------------------------------------------------------

  void decoderStructInit() {
    // With 1x1 sampling throughout, each pixel carries exactly one sample per scan component,
    // which the row indexing relies on.
    for (const FrameComponent& comp : m_components)
      if (comp.h != 1 || comp.v != 1) fail(LJPEG_UNSUPPORTED, "Error: Downsampling is not supported.\n");
    if (m_psv > 7) fail(LJPEG_UNSUPPORTED, "Warning: Undefined PSV\n");
    // Keeps the shift count precision - transform - 1 in decodeFirstRow from going negative.
    if (m_pointTransform >= m_precision) fail(LJPEG_BAD_HEADER, "Bogus point transform\n");
    // Rows are interleaved: sample c of column col sits at col * components + c.
    const size_t rowSamples = static_cast<size_t>(m_width) * m_scan.size();
    try {
      m_row1.assign(rowSamples, 0);
      m_row2.assign(rowSamples, 0);
    } catch (const std::bad_alloc&) {
      fail(LJPEG_UNSUPPORTED, m_row1.empty() ? "Not enough memory for mcuROW1\n"
                                             : "Not enough memory for mcuROW2\n");
    }
  }

  // Derives the codes from the counts alone. With two codes of length 2 and two of length 3, the
  // codes are 00, 01, 100 and 101.
  static void buildTable(HuffmanTable& t) {
    // Annex C: code sizes and codes in symbol order.
    int huffsize[257];
    uint16_t huffcode[257];
    int k = 0;
    for (int length = 1; length <= 16; ++length)
      for (int i = 0; i < t.bits[length] && k < 256; ++i) huffsize[k++] = length;
    // The zero ends the loop below; the array has 257 entries so that it fits even after 256
    // symbols.
    huffsize[k] = 0;
    const int lastk = k;
    int code = 0;
    int si = huffsize[0];
    k = 0;
    while (huffsize[k]) {
      while (huffsize[k] == si) huffcode[k++] = static_cast<uint16_t>(code++);
      // Moving to the next length appends a zero bit to the next free code: after 00 and 01 the
      // counter is 2 and becomes 4, binary 100. Lengths without codes only shift.
      code <<= 1;
      ++si;
    }
    // F.2.2.3 decoding data.
    int p = 0;
    // For the four codes above, length 2 gets valptr 0, mincode 0 and maxcode 1, and length 3 gets
    // valptr 2, mincode 4 and maxcode 5.
    for (int length = 1; length <= 16; ++length) {
      if (t.bits[length]) {
        t.valptr[length] = p;
        t.mincode[length] = huffcode[p];
        p += t.bits[length];
        t.maxcode[length] = huffcode[p - 1];
      } else {
        t.maxcode[length] = -1;
      }
    }
    t.maxcode[17] = 0xFFFFF;
    // Codes of up to 8 bits in one lookup.
    std::memset(t.numbits, 0, sizeof t.numbits);
    // A short code fills every entry that begins with its bits. Code 101 of length 3 starts at 5
    // << 5 = 160 and fills 32 entries, 160 to 191.
    for (int i = 0; i < lastk; ++i) {
      const int size = huffsize[i];
      // Sizes are in ascending order, so no shorter code can follow.
      if (size > 8) break;
      const int first = huffcode[i] << (8 - size);
      const int fill = 1 << (8 - size);
      if (first + fill > 256) break; // a table whose codes overflow their length
      for (int j = 0; j < fill; ++j) {
        t.numbits[first + j] = static_cast<uint8_t>(size);
        t.value[first + j] = t.huffval[i];
      }
    }
  }

  void huffDecoderInit() {
    m_bitsLeft = 0;
    m_getBuffer = 0;
    m_padBits = 0;
    for (const auto& sc : m_scan) {
      // The table number comes from four bits and can reach 15, so it is checked before it indexes
      // the four tables.
      if (sc.dcTable > 3 || !m_tables[sc.dcTable].defined)
        fail(LJPEG_BAD_HEADER, "Error: Use of undefined Huffman table\n");
      // Components sharing a table cause it to be built again, with the same result.
      buildTable(m_tables[sc.dcTable]);
    }
    if (m_restartInterval) {
      // A restart interval that is not whole rows would restart inside a
      // row, which this row-wise decoder cannot follow.
      if (m_restartInterval % m_width != 0)
        fail(LJPEG_UNSUPPORTED, "Error: Restart interval is not a multiple of the row length.\n");
      // For a width of 100, an interval of 300 means a restart after every 3 rows.
      m_restartRows = m_restartInterval / m_width;
    } else {
      m_restartRows = 0;
    }
    m_restartRowsToGo = m_restartRows;
    m_nextRestartNum = 0;
  }

  // --- bits -----------------------------------------------------------------

  // Appends bytes while at most 56 bits are held. Stuffed FF 00 gives FF.
  // At a marker, filling stops once n bits are held, and zero bytes stand in
  // for missing data otherwise: a code read ahead near the end of the data
  // may look past it. Those stand-in bits are counted, and a difference that
  // really uses them means the data ended early.
  void fillBitBuffer(int n) {
    // Up to 56 held bits leave room for one more byte in the 64-bit buffer.
    while (m_bitsLeft <= 56) {
      // A lone FF as the last byte counts as the end, since the byte that would tell data from a
      // marker is absent. Here no zero bits stand in: too few bits end the decode at once.
      if (m_pos >= m_length || (m_data[m_pos] == 0xFF && m_pos + 1 >= m_length)) {
        if (m_bitsLeft >= n) return;
        fail(LJPEG_TRUNCATED, "Corrupt JPEG data: premature end of data\n");
      }
      const int c = m_data[m_pos];
      if (c == 0xFF) {
        // m_pos stays on the FF, so processRestart can still find the marker.
        if (m_data[m_pos + 1] != 0) {
          if (m_bitsLeft >= n) return;
          m_getBuffer <<= 8;
          m_bitsLeft += 8;
          m_padBits += 8;
          continue;
        }
        // Steps over the stuffed zero too; c keeps the value FF and is stored below.
        m_pos += 2;
      } else {
        ++m_pos;
      }
      m_getBuffer = (m_getBuffer << 8) | static_cast<uint64_t>(c);
      m_bitsLeft += 8;
    }
  }

  inline int getBits(int n) {
    if (m_bitsLeft < n) fillBitBuffer(n);
    m_bitsLeft -= n;
    // Used bits are not cleared from the buffer; the mask removes them. With 10 bits held and n =
    // 3, the shift is 7 and the mask keeps three bits.
    return static_cast<int>((m_getBuffer >> m_bitsLeft) & bmask[n]);
  }

  inline int peek8() {
    if (m_bitsLeft < 8) fillBitBuffer(8);
    // Looks without consuming; huffDecode then takes off only the length of the code it found.
    return static_cast<int>((m_getBuffer >> (m_bitsLeft - 8)) & 0xFF);
  }

  inline void checkRealBits() {
    if (m_bitsLeft < m_padBits) fail(LJPEG_TRUNCATED, "Corrupt JPEG data: premature end of data\n");
  }

  int huffDecode(const HuffmanTable& t) {
    const int code8 = peek8();
    if (t.numbits[code8]) {
      m_bitsLeft -= t.numbits[code8];
      return t.value[code8];
    }
    // No short code matched, so all eight bits are consumed and the code grows one bit at a time
    // until it is no larger than the largest code of its length.
    m_bitsLeft -= 8;
    int32_t code = code8;
    int length = 8;
    while (code > t.maxcode[length]) {
      if (length == 16) fail(LJPEG_CORRUPT, "Corrupt JPEG data: bad Huffman code");
      code = (code << 1) | getBits(1);
      ++length;
    }
    // The distance from the first code of this length is also the distance between their symbols:
    // with valptr 20 and mincode 0x1F0, code 0x1F2 selects huffval[22].
    const int index = t.valptr[length] + code - t.mincode[length];
    if (index < 0 || index > 255) fail(LJPEG_CORRUPT, "Corrupt JPEG data: bad Huffman code");
    return t.huffval[index];
  }

  // One difference: its category, then that many bits, extended.
  int decodeDifference(const HuffmanTable& t) {
    const int s = huffDecode(t);
    if (s == 0 || s == 16) {
      checkRealBits();
      return s == 0 ? 0 : 32768; // T.81: no extra bits follow category 16
    }
    // The extension tables and bit masks end at 16, so larger symbols must be refused before they
    // are used as an index.
    if (s > 16) fail(LJPEG_CORRUPT, "Corrupt JPEG data: bad difference category\n");
    int d = getBits(s);
    if (d < extendTest[s]) d += extendOffset[s];
    // Checked once after both the code and its extra bits are taken, which covers the whole
    // difference.
    checkRealBits();
    return d;
  }

  // --- rows -----------------------------------------------------------------

  void processRestart() {
    // Drops the padding bits before the marker. Nothing of the next interval is lost, because
    // filling stops at a marker.
    m_bitsLeft = 0;
    m_getBuffer = 0;
    m_padBits = 0;
    int c;
    do {
      do {
        c = getJpegChar();
      } while (c != 0xFF);
      do {
        c = getJpegChar();
      } while (c == 0xFF);
    } while (c == 0);
    // Restart markers count D0 to D7 and begin again at D0. A different number means that data was
    // lost or repeated.
    if (c != 0xD0 + m_nextRestartNum) fail(LJPEG_CORRUPT, "Error: Corrupt JPEG data.  Exiting...\n");
    m_restartRowsToGo = m_restartRows;
    m_nextRestartNum = (m_nextRestartNum + 1) & 7;
  }

  // Samples wrap like the signed 16-bit arithmetic of the reconstruction.
  static inline int16_t wrap(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

  void decodeFirstRow(std::vector<int16_t>& row) {
    const size_t comps = m_scan.size();
    // Without neighbours the prediction is the middle of the sample range: 14 bits and no point
    // transform give 8192.
    const int start = 1 << (m_precision - m_pointTransform - 1);
    for (size_t c = 0; c < comps; ++c)
      row[c] = wrap(start + decodeDifference(m_tables[m_scan[c].dcTable]));
    // The rest of the row is predicted from the sample of the same component to the left, whatever
    // predictor the scan names.
    for (unsigned col = 1; col < m_width; ++col)
      for (size_t c = 0; c < comps; ++c) {
        const size_t i = col * comps + c;
        row[i] = wrap(row[i - comps] + decodeDifference(m_tables[m_scan[c].dcTable]));
      }
  }

  void decodeRow(const std::vector<int16_t>& prev, std::vector<int16_t>& row) {
    const size_t comps = m_scan.size();
    // The first column has no left neighbour, so it is predicted from the sample above, also
    // regardless of the predictor.
    for (size_t c = 0; c < comps; ++c)
      row[c] = wrap(prev[c] + decodeDifference(m_tables[m_scan[c].dcTable]));
    for (unsigned col = 1; col < m_width; ++col)
      for (size_t c = 0; c < comps; ++c) {
        const size_t i = col * comps + c;
        // Left, above and above-left. They are widened to int so that the sums below cannot
        // overflow.
        const int ra = row[i - comps];
        const int rb = prev[i];
        const int rc = prev[i - comps];
        int prediction;
        // With ra 100, rb 104 and rc 101, predictor 4 gives 103, 5 gives 100 + (3 >> 1) = 101, 6
        // gives 104 + (-1 >> 1) = 103 and 7 gives 102.
        switch (m_psv) {
        case 1: prediction = ra; break;
        case 2: prediction = rb; break;
        case 3: prediction = rc; break;
        case 4: prediction = ra + rb - rc; break;
        case 5: prediction = ra + ((rb - rc) >> 1); break;
        case 6: prediction = rb + ((ra - rc) >> 1); break;
        case 7: prediction = (ra + rb) >> 1; break;
        default: prediction = 0; break;
        }
        row[i] = wrap(prediction + decodeDifference(m_tables[m_scan[c].dcTable]));
      }
  }

  // Writes the first scan component of each pixel. The others still have to be decoded, as their
  // bits lie between those of the first. The cast restores the unsigned value: a stored -32768
  // comes out as 32768.
  void pmPutRow(const std::vector<int16_t>& row, unsigned short* out) {
    const size_t comps = m_scan.size();
    for (unsigned col = 0; col < m_width; ++col)
      out[col] = static_cast<unsigned short>(row[col * comps]);
  }

  void decodeImage(unsigned short* samples) {
    // Two rows are enough, since predictions reach back one row only; the pointers swap after each
    // row and the older row is overwritten.
    std::vector<int16_t>* previous = &m_row1;
    std::vector<int16_t>* current = &m_row2;
    decodeFirstRow(*previous);
    if (m_restartRows) --m_restartRowsToGo;
    pmPutRow(*previous, samples);
    for (unsigned row = 1; row < m_height; ++row) {
      unsigned short* out = samples + static_cast<size_t>(row) * m_width;
      if (m_restartRows) {
        // The marker is read just before the row that needs it, so none is expected after the last
        // row. With an interval of 2 rows, restarts come before rows 2, 4 and so on.
        if (m_restartRowsToGo == 0) {
          processRestart();
          // Prediction starts afresh after a restart, so the row above must not be used.
          decodeFirstRow(*current);
          // processRestart has set the counter to a full interval, and this row already uses one
          // of its rows.
          --m_restartRowsToGo;
          pmPutRow(*current, out);
          std::swap(previous, current);
          continue;
        }
        --m_restartRowsToGo;
      }
      decodeRow(*previous, *current);
      pmPutRow(*current, out);
      std::swap(previous, current);
    }
  }

  struct ScanComponent {
    int frameIndex;
    int dcTable;
  };

  const unsigned char* m_data;
  size_t m_length;
  size_t m_pos = 0;
  // The low m_bitsLeft bits are still unread, with the next bit to read at their top; anything
  // above them is already used.
  uint64_t m_getBuffer = 0;
  int m_bitsLeft = 0;
  int m_padBits = 0; // stand-in zero bits at the low end of the buffer

  int m_precision = 0;
  unsigned m_width = 0;
  unsigned m_height = 0;
  std::vector<FrameComponent> m_components;
  std::vector<ScanComponent> m_scan;
  int m_psv = 0;
  int m_pointTransform = 0;
  unsigned m_restartInterval = 0;
  unsigned m_restartRows = 0;
  unsigned m_restartRowsToGo = 0;
  int m_nextRestartNum = 0;
  int m_pendingMarker = -1; // a scan or end marker met where the frame was due
  HuffmanTable m_tables[4];
  std::vector<int16_t> m_row1;
  std::vector<int16_t> m_row2;
};

} // namespace

extern "C" int decode_ljpeg(const unsigned char* data, size_t length, unsigned short* samples,
                            unsigned width, unsigned height) {
  // Bad arguments return at once, without a message and with the samples untouched.
  if (!data || !samples || length == 0 || width == 0 || height == 0) return LJPEG_BAD_ARGUMENT;
  try {
    LosslessDecoder decoder(data, length);
    return decoder.decode(samples, width, height);
  } catch (const Stop& stop) {
    // Rows decoded before the error stay in the caller's buffer, so samples may be partly written
    // when the result is not LJPEG_OK.
    return stop.result;
  } catch (const std::bad_alloc&) {
    message("Can't malloc HuffmanTable\n");
    return LJPEG_UNSUPPORTED;
  }
}

int threadsafe_decode_ljpeg(const char* data, size_t length, unsigned short* samples,
                            unsigned width, unsigned height) {
  // Held for the whole decode and released on every return, so calls through this function run one
  // after another. Direct calls to decode_ljpeg do not wait for it.
  std::lock_guard<std::mutex> lock(ljpegmutex);
  return decode_ljpeg(reinterpret_cast<const unsigned char*>(data), length, samples, width,
                      height);
}

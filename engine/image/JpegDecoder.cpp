#include "engine/image/JpegDecoder.h"

#include "engine/image/ImageLimits.h"
#include "engine/image/JpegColor.h"
#include "engine/image/JpegIdct.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Memory stream

void jpeg_decoder_mem_stream::open(const unsigned char* data, unsigned size) {
  m_data = data;
  m_size = size;
  m_position = 0;
  m_endOfStream = false;
  m_error = false;
}

int jpeg_decoder_mem_stream::read(unsigned char* buffer, int maxBytes, bool* endOfStream) {
  if (!m_data || m_size == 0 || m_error) return -1;
  if (m_endOfStream) {
    *endOfStream = true;
    return 0;
  }
  if (maxBytes <= 0) return 0;
  const unsigned remaining = m_size - m_position;
  const unsigned count = std::min(static_cast<unsigned>(maxBytes), remaining);
  std::memcpy(buffer, m_data + m_position, count);
  m_position += count;
  if (remaining <= static_cast<unsigned>(maxBytes)) {
    m_endOfStream = true;
    *endOfStream = true;
  }
  return static_cast<int>(count);
}

// ---------------------------------------------------------------------------
// Decoder

namespace {

// Zig-zag position -> natural position; 16 spare entries so that a run past
// the block end indexes harmlessly before it is rejected.
const uint8_t kNaturalOrder[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int kInputSize = 4096;
constexpr int kInputSpare = 128;
constexpr int kMaxAllocations = 100;
constexpr int kMaxBlocksPerMcuRow = 6144;
constexpr int kMaxDimension = static_cast<int>(imagelimits::kMaxDecodeDimension);
constexpr int kFastBits = 9;

enum ScanType { SCAN_GREY, SCAN_H1V1, SCAN_H2V1, SCAN_H1V2, SCAN_H2V2 };

struct DecodeStop {
  int code;
};

[[noreturn]] void stop(int code) { throw DecodeStop{code}; }

// The coefficients of every block of a progressive or multi-scan frame: by
// far the decoder's largest memory, and it must start out zero. A decoder
// lives for one picture, so each thread keeps its last store for the next
// decode instead of faulting in and zeroing fresh pages every time. Reading
// the rows out clears each block it transforms, so a store read to the end
// comes back zero and needs no clearing at all.
struct CoefficientStore {
  std::unique_ptr<int16_t[]> data;
  size_t capacity = 0; // coefficients
  size_t zeroed = 0;   // leading coefficients known to be zero
};

// A thread keeps at most 16 MB (a 2048x2048 4:2:0 frame needs 12 MB);
// larger stores go back to the heap.
constexpr size_t kMaxKeptStoreCoefficients = size_t(8) << 20;

thread_local CoefficientStore s_keptStore;

// A store of at least `count` coefficients whose first `count` are zero.
CoefficientStore takeStore(size_t count) {
  CoefficientStore store = std::move(s_keptStore);
  s_keptStore = CoefficientStore();
  if (store.capacity < count) {
    store.data.reset();
    store.data.reset(new (std::nothrow) int16_t[count]);
    if (!store.data) stop(jpeg_decoder::NOTENOUGHMEM);
    store.capacity = count;
    store.zeroed = 0;
  }
  if (store.zeroed < count) {
    std::memset(store.data.get() + store.zeroed, 0, (count - store.zeroed) * sizeof(int16_t));
    store.zeroed = count;
  }
  return store;
}

// Keeps the larger of the thread's store and this one.
void keepStore(CoefficientStore&& store) {
  if (!store.data || store.capacity > kMaxKeptStoreCoefficients ||
      store.capacity <= s_keptStore.capacity)
    return;
  s_keptStore = std::move(store);
}

inline int extend(int value, int size) {
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

struct HuffTable {
  bool defined = false;
  // Whether the decoding data below is that of counts and symbols; a DHT
  // that redefines the table clears it.
  bool built = false;
  uint8_t counts[17] = {};
  uint8_t symbols[256] = {};
  // Decoding data, built when a scan first uses the definition.
  uint16_t fast[1 << kFastBits] = {}; // (length << 8) | symbol, 0 = longer code
  // value << 8 | run << 4 | total bits; an end of block has no value.
  int16_t fastAc[1 << kFastBits] = {};
  int32_t maxCode[18] = {};
  int32_t valueOffset[17] = {};
};

struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  int quantTable = 0;
  // Scan bindings.
  int dcTable = 0;
  int acTable = 4;
  int lastDc = 0;
  // Geometry.
  int blocksPerLine = 0;   // own block grid (non-interleaved scans)
  int blocksPerColumn = 0;
  int storeBlocksW = 0;    // padded to whole MCUs
  int storeBlocksH = 0;
  int16_t* store = nullptr; // whole-image coefficients (buffered modes)
  uint8_t* plane = nullptr; // samples of one MCU row
  int planeStride = 0;
  bool quantLatched = false;
  bool coded = false;
  alignas(32) int32_t quant[64] = {}; // natural order
};

} // namespace

struct jpeg_decoder::Impl {
  jpeg_decoder_stream* stream = nullptr;
  bool attached = false;

  // Memory: every block is recorded and released together.
  std::vector<std::unique_ptr<unsigned char[]>> allocations;

  // Input.
  unsigned char* input = nullptr;
  int inPos = 0;
  int inEnd = 0;
  bool endOfStream = false;
  bool patternHigh = true; // next synthetic byte is FF

  // Bits of entropy-coded data, most significant first.
  uint64_t bitBuffer = 0;
  int bitCount = 0;
  bool markerReached = false;

  // Frame.
  int width = 0;
  int height = 0;
  int componentCount = 0;
  bool progressive = false;
  Component comps[4];
  bool adobeSeen = false;
  int adobeTransform = 0;
  bool rgbComponents = false; // three components that are R, G, B already

  uint16_t quantTables[4][64] = {}; // zig-zag order
  bool quantDefined[4] = {};
  HuffTable* huff[8] = {};

  int restartInterval = 0;
  int restartsLeft = 0;
  int nextRestart = 0;

  // Current scan.
  int scanCount = 0;
  int scanComps[4] = {};
  int spectralStart = 0;
  int spectralEnd = 63;
  int approxHigh = 0;
  int approxLow = 0;
  int eobRun = 0;

  // MCU geometry.
  ScanType scanType = SCAN_GREY;
  int maxH = 1;
  int maxV = 1;
  int mcuWidth = 8;
  int mcuHeight = 8;
  int mcusPerRow = 0;
  int mcusPerColumn = 0;
  int blocksPerMcu = 0;
  int bytesPerPixel = 0;

  // Streaming (single interleaved sequential scan) or buffered (all scans
  // into the stores first).
  bool buffered = false;
  CoefficientStore store;
  size_t storeZeroedWhenRead = 0; // what store.zeroed becomes once every row is out
  int16_t* mcuRowCoefs = nullptr;
  uint8_t* mcuRowLastPos = nullptr;
  int mcuRow = 0;
  int linesLeftInMcu = 0;
  int lineInMcu = 0;
  int linesLeft = 0;
  uint8_t* lineBuffer = nullptr;

  ~Impl() = default;

  // --- memory -------------------------------------------------------------

  template <typename T> T* alloc(size_t count) {
    if (static_cast<int>(allocations.size()) >= kMaxAllocations) stop(TOO_MANY_BLOCKS);
    const size_t bytes = std::max<size_t>(count * sizeof(T), 1);
    unsigned char* block = new (std::nothrow) unsigned char[bytes]();
    if (!block) stop(NOTENOUGHMEM);
    allocations.emplace_back(block);
    return reinterpret_cast<T*>(block);
  }

  void freeAll() {
    keepStore(std::move(store));
    store = CoefficientStore();
    allocations.clear();
    input = nullptr;
    for (auto& h : huff) h = nullptr;
    for (auto& c : comps) {
      c.store = nullptr;
      c.plane = nullptr;
    }
    mcuRowCoefs = nullptr;
    mcuRowLastPos = nullptr;
    lineBuffer = nullptr;
  }

  // --- input --------------------------------------------------------------

  // Keeps unread bytes and appends up to kInputSize from the stream; once
  // the stream has ended, an endless FF D9 pattern follows the data so that
  // any reader runs into an end-of-image marker.
  void fillInput() {
    const int keep = inEnd - inPos;
    if (keep > 0 && inPos > 0) std::memmove(input, input + inPos, keep);
    inPos = 0;
    inEnd = keep;
    while (!endOfStream && inEnd < kInputSize) {
      int got = stream->read(input + inEnd, kInputSize - inEnd, &endOfStream);
      if (got < 0) stop(STREAM_READ);
      // A stream that has nothing more to give has ended.
      if (got == 0) endOfStream = true;
      inEnd += got;
    }
    if (endOfStream) {
      while (inEnd < keep + kInputSpare && inEnd < kInputSize + kInputSpare) {
        input[inEnd++] = patternHigh ? 0xFF : 0xD9;
        patternHigh = !patternHigh;
      }
    }
  }

  inline int getByte() {
    if (inPos >= inEnd) fillInput();
    return input[inPos++];
  }

  int get16() {
    int high = getByte();
    return (high << 8) | getByte();
  }

  // --- markers ------------------------------------------------------------

  void locateSoi() {
    int last = getByte();
    int current = getByte();
    if (last == 0xFF && current == 0xD8) return;
    bool found = false;
    for (int i = 0; i < 511; ++i) {
      last = current;
      current = getByte();
      if (last == 0xFF && current == 0xD8) {
        found = true;
        break;
      }
    }
    if (!found) stop(NOT_JPEG);
    if (inPos >= inEnd) fillInput();
    if (input[inPos] != 0xFF) stop(NOT_JPEG);
  }

  int nextMarker() {
    for (;;) {
      int c;
      do {
        c = getByte();
      } while (c != 0xFF);
      do {
        c = getByte();
      } while (c == 0xFF);
      if (c != 0) return c;
    }
  }

  int processMarkers() {
    for (;;) {
      const int c = nextMarker();
      switch (c) {
      case 0x01:
      case 0xC8:
      case 0xD0: case 0xD1: case 0xD2: case 0xD3:
      case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        stop(UNEXPECTED_MARKER);
      case 0xC4:
        readDht();
        break;
      case 0xCC:
        stop(NO_ARITHMETIC_SUPPORT);
      case 0xDB:
        readDqt();
        break;
      case 0xDD:
        readDri();
        break;
      case 0xC0: case 0xC1: case 0xC2: case 0xC3:
      case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB:
      case 0xCD: case 0xCE: case 0xCF:
      case 0xD8: case 0xD9: case 0xDA:
        return c;
      case 0xEE:
        readApp14();
        break;
      default:
        skipVariable();
      }
    }
  }

  // An Adobe segment says whether three components are YCbCr or plain RGB.
  void readApp14() {
    int length = get16();
    if (length < 2) stop(BAD_VARIABLE_MARKER);
    length -= 2;
    unsigned char data[12];
    int kept = 0;
    for (; length > 0; --length) {
      const int c = getByte();
      if (kept < 12) data[kept++] = static_cast<unsigned char>(c);
    }
    if (kept == 12 && std::memcmp(data, "Adobe", 5) == 0) {
      adobeSeen = true;
      adobeTransform = data[11];
    }
  }

  void skipVariable() {
    int length = get16();
    if (length < 2) stop(BAD_VARIABLE_MARKER);
    for (length -= 2; length > 0; --length) getByte();
  }

  void readDht() {
    int left = get16();
    if (left < 2) stop(BAD_VARIABLE_MARKER);
    left -= 2;
    while (left > 0) {
      if (left < 17) stop(BAD_DHT_MARKER);
      const int indexByte = getByte();
      const int index = (indexByte >> 4) * 4 + (indexByte & 0x0F);
      if ((indexByte & 0x0F) > 3 || index > 7) stop(BAD_DHT_INDEX);
      uint8_t counts[17] = {};
      int total = 0;
      for (int i = 1; i <= 16; ++i) {
        counts[i] = static_cast<uint8_t>(getByte());
        total += counts[i];
      }
      if (total > 255) stop(BAD_DHT_COUNTS);
      if (left < 17 + total) stop(BAD_DHT_MARKER);
      if (!huff[index]) huff[index] = alloc<HuffTable>(1);
      HuffTable& table = *huff[index];
      std::memcpy(table.counts, counts, sizeof counts);
      std::memset(table.symbols, 0, sizeof table.symbols);
      for (int i = 0; i < total; ++i) table.symbols[i] = static_cast<uint8_t>(getByte());
      table.defined = true;
      table.built = false;
      left -= 17 + total;
    }
  }

  void readDqt() {
    int left = get16();
    if (left < 2) stop(BAD_DQT_MARKER);
    left -= 2;
    while (left > 0) {
      const int info = getByte();
      const int id = info & 0x0F;
      if (id > 3) stop(BAD_DQT_TABLE);
      const bool wide = (info >> 4) != 0;
      if (left < (wide ? 129 : 65)) stop(BAD_DQT_LENGTH);
      for (int i = 0; i < 64; ++i)
        quantTables[id][i] = static_cast<uint16_t>(wide ? get16() : getByte());
      quantDefined[id] = true;
      left -= wide ? 129 : 65;
    }
  }

  void readDri() {
    if (get16() != 4) stop(BAD_DRI_LENGTH);
    restartInterval = get16();
  }

  void readSof() {
    const int length = get16();
    if (getByte() != 8) stop(BAD_PRECISION);
    height = get16();
    if (height < 1 || height > kMaxDimension) stop(BAD_HEIGHT);
    width = get16();
    if (width < 1 || width > kMaxDimension) stop(BAD_WIDTH);
    componentCount = getByte();
    if (componentCount > 4) stop(TOO_MANY_COMPONENTS);
    if (length != 8 + 3 * componentCount) stop(BAD_SOF_LENGTH);
    for (int i = 0; i < componentCount; ++i) {
      comps[i].id = getByte();
      const int sampling = getByte();
      comps[i].h = sampling >> 4;
      comps[i].v = sampling & 0x0F;
      comps[i].quantTable = getByte();
    }
  }

  void readSos() {
    const int length = get16();
    scanCount = getByte();
    if (scanCount < 1 || scanCount > 4 || length != 6 + 2 * scanCount) stop(BAD_SOS_LENGTH);
    for (int i = 0; i < scanCount; ++i) {
      const int id = getByte();
      const int tables = getByte();
      int found = -1;
      for (int c = 0; c < componentCount; ++c)
        if (comps[c].id == id) {
          found = c;
          break;
        }
      if (found < 0) stop(BAD_SOS_COMP_ID);
      scanComps[i] = found;
      comps[found].dcTable = tables >> 4;
      comps[found].acTable = (tables & 0x0F) + 4;
    }
    spectralStart = getByte();
    spectralEnd = getByte();
    const int approx = getByte();
    approxHigh = approx >> 4;
    approxLow = approx & 0x0F;
    if (!progressive) {
      spectralStart = 0;
      spectralEnd = 63;
    }
  }

  // --- Huffman ------------------------------------------------------------

  static void buildTable(HuffTable& t) {
    std::memset(t.fast, 0, sizeof t.fast);
    std::memset(t.fastAc, 0, sizeof t.fastAc);
    int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
      t.valueOffset[length] = k - code;
      const int count = t.counts[length];
      if (count) {
        for (int i = 0; i < count; ++i, ++k, ++code) {
          // Codes that do not fit their length belong to a bad table and
          // stay unreachable.
          if (code >= (1 << length)) continue;
          if (length <= kFastBits) {
            const int shift = kFastBits - length;
            const int first = code << shift;
            for (int j = 0; j < (1 << shift); ++j)
              t.fast[first + j] = static_cast<uint16_t>((length << 8) | t.symbols[k]);
          }
        }
        t.maxCode[length] = (code - 1) << (16 - length) | ((1 << (16 - length)) - 1);
      } else {
        t.maxCode[length] = -1;
      }
      code <<= 1;
    }
    t.maxCode[17] = 0x7FFFFFFF;
    // Run/size pairs whose value bits fit in the fast window too.
    for (int i = 0; i < (1 << kFastBits); ++i) {
      const uint16_t entry = t.fast[i];
      if (!entry) continue;
      const int length = entry >> 8;
      const int rs = entry & 0xFF;
      const int run = rs >> 4;
      const int size = rs & 0x0F;
      // An end of block (run 0, no value bits) is entered as its code length
      // alone; the sequential decoder alone reads this table.
      if (rs == 0) {
        t.fastAc[i] = static_cast<int16_t>(length);
        continue;
      }
      if (size == 0 || length + size > kFastBits) continue;
      const int bits = (i >> (kFastBits - length - size)) & ((1 << size) - 1);
      const int value = extend(bits, size);
      if (value < -128 || value > 127) continue;
      t.fastAc[i] = static_cast<int16_t>(value * 256 + run * 16 + length + size);
    }
  }

  // --- bits ---------------------------------------------------------------

  void primeBits() {
    bitBuffer = 0;
    bitCount = 0;
    markerReached = false;
    refill();
  }

  // Appends bytes while at most 56 bits are held. Stuffed FF 00 gives FF; at
  // a marker the reader stops consuming and supplies 1-bits.
  void refill() {
    if (bitCount > 56) return;
    // Whole words while no FF byte is near: most of the data.
    if (!markerReached && inEnd - inPos >= 8) {
      uint64_t word;
      std::memcpy(&word, input + inPos, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      const uint64_t inverted = ~word;
      const bool hasFF =
          ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
      if (!hasFF) {
        const int bytes = (64 - bitCount) >> 3;
        const uint64_t chunk = bytes == 8 ? word : word >> (64 - 8 * bytes);
        bitBuffer |= chunk << (64 - bitCount - 8 * bytes);
        bitCount += 8 * bytes;
        inPos += bytes;
        return;
      }
    }
    while (bitCount <= 56) {
      unsigned b;
      if (markerReached) {
        b = 0xFF;
      } else {
        if (inEnd - inPos < 2) fillInput();
        b = input[inPos];
        if (b == 0xFF) {
          if (input[inPos + 1] == 0x00)
            inPos += 2;
          else
            markerReached = true;
        } else {
          ++inPos;
        }
      }
      bitBuffer |= static_cast<uint64_t>(b) << (56 - bitCount);
      bitCount += 8;
    }
  }

  // The bit buffer held in locals while one block is decoded: kept in the
  // decoder, every symbol would wait for the last one's store and reload.
  // Anything else that reads bits runs after put().
  struct Bits {
    Impl& d;
    uint64_t buffer;
    int count;

    explicit Bits(Impl& decoder) : d(decoder), buffer(decoder.bitBuffer), count(decoder.bitCount) {}

    void put() {
      d.bitBuffer = buffer;
      d.bitCount = count;
    }

    inline void ensure(int n) {
      if (count < n) {
        put();
        d.refill();
        buffer = d.bitBuffer;
        count = d.bitCount;
      }
    }

    inline unsigned peek(int n) const { return static_cast<unsigned>(buffer >> (64 - n)); }

    inline void drop(int n) {
      buffer <<= n;
      count -= n;
    }

    inline int get(int n) {
      if (n == 0) return 0;
      ensure(n);
      const int v = static_cast<int>(peek(n));
      drop(n);
      return v;
    }

    inline int bit() {
      ensure(1);
      const int v = static_cast<int>(buffer >> 63);
      drop(1);
      return v;
    }

    // Needs 16 bits in the buffer.
    inline int symbol(const HuffTable& t) {
      const uint16_t entry = t.fast[peek(kFastBits)];
      if (entry) {
        drop(entry >> 8);
        return entry & 0xFF;
      }
      const int32_t code16 = static_cast<int32_t>(peek(16));
      int length = kFastBits + 1;
      while (code16 > t.maxCode[length]) ++length;
      if (length > 16) stop(DECODE_ERROR);
      const int code = code16 >> (16 - length);
      const int index = code + t.valueOffset[length];
      drop(length);
      if (index < 0 || index > 255) stop(DECODE_ERROR);
      return t.symbols[index];
    }

    // A DC difference (sequential, or a progressive first scan).
    inline int dcDifference(const HuffTable& t) {
      ensure(32);
      const int s = symbol(t);
      if (!s) return 0;
      if (s > 15) stop(DECODE_ERROR);
      return extend(get(s), s);
    }
  };

  // --- restarts -----------------------------------------------------------

  void processRestart() {
    int c = 0;
    int budget = 1536;
    for (; budget > 0; --budget) {
      c = getByte();
      if (c == 0xFF) break;
    }
    if (budget == 0) stop(BAD_RESTART_MARKER);
    do {
      c = getByte();
    } while (c == 0xFF);
    if (c != 0xD0 + nextRestart) stop(BAD_RESTART_MARKER);
    for (auto& comp : comps) comp.lastDc = 0;
    eobRun = 0;
    restartsLeft = restartInterval;
    nextRestart = (nextRestart + 1) & 7;
    primeBits();
  }

  inline void beforeMcu() {
    if (restartInterval) {
      if (restartsLeft == 0) processRestart();
      --restartsLeft;
    }
  }

  // --- block decoding -----------------------------------------------------

  // Sequential block (T.81 F.2.2) into `block` (natural order, raw values).
  // Returns one past the last zig-zag position written.
  int decodeSequentialBlock(Component& comp, int16_t* block) {
    const HuffTable& ac = *huff[comp.acTable];
    Bits b(*this);
    comp.lastDc += b.dcDifference(*huff[comp.dcTable]);
    block[0] = static_cast<int16_t>(comp.lastDc);
    int k = 1;
    int last = 1;
    while (k < 64) {
      b.ensure(32);
      const int fastValue = ac.fastAc[b.peek(kFastBits)];
      if (fastValue) {
        b.drop(fastValue & 15);
        // An end of block is the one entry without a value.
        if ((fastValue >> 8) == 0) break;
        k += (fastValue >> 4) & 15;
        if (k > 63) stop(DECODE_ERROR);
        block[kNaturalOrder[k]] = static_cast<int16_t>(fastValue >> 8);
        last = ++k;
        continue;
      }
      const int rs = b.symbol(ac);
      const int run = rs >> 4;
      const int size = rs & 15;
      if (size == 0) {
        if (run != 15) break;
        if (k >= 49) stop(DECODE_ERROR);
        k += 16;
        continue;
      }
      k += run;
      if (k > 63) stop(DECODE_ERROR);
      block[kNaturalOrder[k]] = static_cast<int16_t>(extend(b.get(size), size));
      last = ++k;
    }
    b.put();
    return last;
  }

  int16_t* storeBlock(Component& comp, int bx, int by) {
    if (bx < 0 || by < 0 || bx >= comp.storeBlocksW || by >= comp.storeBlocksH)
      stop(ASSERTION_ERROR);
    return comp.store + (static_cast<size_t>(by) * comp.storeBlocksW + bx) * 64;
  }

  void decodeDcFirst(Component& comp, int16_t* block) {
    Bits b(*this);
    comp.lastDc += b.dcDifference(*huff[comp.dcTable]);
    b.put();
    block[0] = static_cast<int16_t>(static_cast<unsigned>(comp.lastDc) << approxLow);
  }

  void decodeDcRefine(int16_t* block) {
    Bits b(*this);
    if (b.bit()) block[0] = static_cast<int16_t>(block[0] | (1 << approxLow));
    b.put();
  }

  void decodeAcFirst(Component& comp, int16_t* block) {
    if (eobRun) {
      --eobRun;
      return;
    }
    const HuffTable& ac = *huff[comp.acTable];
    Bits b(*this);
    for (int k = spectralStart; k <= spectralEnd;) {
      b.ensure(32);
      const int rs = b.symbol(ac);
      const int run = rs >> 4;
      const int size = rs & 15;
      if (size) {
        k += run;
        if (k > 63) stop(DECODE_ERROR);
        const int value = extend(b.get(size), size);
        block[kNaturalOrder[k]] =
            static_cast<int16_t>(static_cast<unsigned>(value) << approxLow);
        ++k;
      } else if (run < 15) {
        eobRun = (1 << run) - 1;
        if (run) eobRun += b.get(run);
        break;
      } else {
        k += 16;
        if (k > 64) stop(DECODE_ERROR);
      }
    }
    b.put();
  }

  static inline void refineNonZero(Bits& b, int16_t& coef, int plus, int minus) {
    if (b.bit() && (coef & plus) == 0)
      coef = static_cast<int16_t>(coef + (coef >= 0 ? plus : minus));
  }

  void decodeAcRefine(Component& comp, int16_t* block) {
    const int plus = 1 << approxLow;
    const int minus = -(1 << approxLow);
    // Locals: the refills between coefficients would reload members.
    const int end = spectralEnd;
    Bits b(*this);
    int k = spectralStart;
    if (eobRun == 0) {
      const HuffTable& ac = *huff[comp.acTable];
      for (; k <= end; ++k) {
        b.ensure(32);
        const int rs = b.symbol(ac);
        int run = rs >> 4;
        int size = rs & 15;
        int value = 0;
        if (size) {
          if (size != 1) stop(DECODE_ERROR);
          value = b.bit() ? plus : minus;
        } else if (run != 15) {
          eobRun = 1 << run;
          if (run) eobRun += b.get(run);
          break;
        }
        while (k <= end) {
          int16_t& coef = block[kNaturalOrder[k]];
          if (coef != 0) {
            refineNonZero(b, coef, plus, minus);
          } else {
            if (--run < 0) break;
          }
          ++k;
        }
        // k is at most 64 here; the spare order entries keep it in the block.
        if (value) block[kNaturalOrder[k]] = static_cast<int16_t>(value);
      }
    }
    if (eobRun > 0) {
      for (; k <= end; ++k) {
        int16_t& coef = block[kNaturalOrder[k]];
        if (coef != 0) refineNonZero(b, coef, plus, minus);
      }
      --eobRun;
    }
    b.put();
  }

  // --- frame and scans ----------------------------------------------------

  void setupFrame() {
    if (componentCount != 1 && componentCount != 3) stop(UNSUPPORTED_COLORSPACE);
    if (componentCount == 1) {
      // A grey frame's MCU is one block whatever its sampling factors say.
      comps[0].h = comps[0].v = 1;
      scanType = SCAN_GREY;
      maxH = maxV = 1;
      mcuWidth = mcuHeight = 8;
      blocksPerMcu = 1;
      bytesPerPixel = 1;
    } else {
      for (int c = 1; c < 3; ++c)
        if (comps[c].h != 1 || comps[c].v != 1) stop(UNSUPPORTED_SAMP_FACTORS);
      const int h = comps[0].h;
      const int v = comps[0].v;
      if (h == 1 && v == 1)
        scanType = SCAN_H1V1;
      else if (h == 2 && v == 1)
        scanType = SCAN_H2V1;
      else if (h == 1 && v == 2)
        scanType = SCAN_H1V2;
      else if (h == 2 && v == 2)
        scanType = SCAN_H2V2;
      else
        stop(UNSUPPORTED_SAMP_FACTORS);
      maxH = h;
      maxV = v;
      mcuWidth = 8 * h;
      mcuHeight = 8 * v;
      blocksPerMcu = h * v + 2;
      // Adobe transform 0, or without an Adobe segment the component names
      // R, G, B, mean the samples are colours already.
      rgbComponents = adobeSeen ? adobeTransform == 0
                                : comps[0].id == 'R' && comps[1].id == 'G' && comps[2].id == 'B';
      bytesPerPixel = 4;
    }
    mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    mcusPerColumn = (height + mcuHeight - 1) / mcuHeight;
    if (blocksPerMcu * mcusPerRow > kMaxBlocksPerMcuRow) stop(ASSERTION_ERROR);

    for (int c = 0; c < componentCount; ++c) {
      Component& comp = comps[c];
      const int samplesW = (width * comp.h + maxH - 1) / maxH;
      const int samplesH = (height * comp.v + maxV - 1) / maxV;
      comp.blocksPerLine = (samplesW + 7) / 8;
      comp.blocksPerColumn = (samplesH + 7) / 8;
      comp.storeBlocksW = mcusPerRow * comp.h;
      comp.storeBlocksH = mcusPerColumn * comp.v;
      comp.planeStride = comp.storeBlocksW * 8;
      comp.plane = alloc<uint8_t>(static_cast<size_t>(comp.planeStride) * comp.v * 8);
    }
    const int paddedWidth = (width + 15) & ~15;
    if (componentCount == 3)
      lineBuffer = alloc<uint8_t>(static_cast<size_t>(paddedWidth) * bytesPerPixel);

    linesLeft = height;
  }

  void allocateStores() {
    size_t total = 0;
    for (int c = 0; c < componentCount; ++c)
      total += static_cast<size_t>(comps[c].storeBlocksW) * comps[c].storeBlocksH * 64;
    store = takeStore(total);
    // Dirty from here until the last row has been read out.
    storeZeroedWhenRead = store.zeroed;
    store.zeroed = 0;
    int16_t* next = store.data.get();
    for (int c = 0; c < componentCount; ++c) {
      Component& comp = comps[c];
      comp.store = next;
      next += static_cast<size_t>(comp.storeBlocksW) * comp.storeBlocksH * 64;
    }
  }

  // Reads markers up to the next scan and checks it. False at end of image.
  bool prepareScan() {
    const int marker = processMarkers();
    if (marker == 0xD9) return false;
    if (marker != 0xDA) stop(UNEXPECTED_MARKER);
    readSos();
    if (progressive) {
      if (spectralEnd < spectralStart || spectralEnd > 63) stop(BAD_SOS_SPECTRAL);
      if (spectralStart == 0 && spectralEnd != 0) stop(BAD_SOS_SPECTRAL);
      if (spectralStart > 0 && scanCount != 1) stop(BAD_SOS_SPECTRAL);
      if (approxHigh != 0 && approxLow != approxHigh - 1) stop(BAD_SOS_SUCCESSIVE);
    }
    for (int i = 0; i < scanCount; ++i) {
      Component& comp = comps[scanComps[i]];
      const bool needsDc = spectralStart == 0;
      const bool needsAc = spectralEnd > 0;
      if (needsDc && (comp.dcTable > 3 || !huff[comp.dcTable] || !huff[comp.dcTable]->defined))
        stop(UNDEFINED_HUFF_TABLE);
      if (needsAc && (comp.acTable > 7 || !huff[comp.acTable] || !huff[comp.acTable]->defined))
        stop(UNDEFINED_HUFF_TABLE);
    }
    for (auto* table : huff)
      if (table && table->defined && !table->built) {
        buildTable(*table);
        table->built = true;
      }
    for (int i = 0; i < scanCount; ++i) {
      Component& comp = comps[scanComps[i]];
      if (comp.quantTable > 3 || !quantDefined[comp.quantTable]) stop(UNDEFINED_QUANT_TABLE);
      // The table in force at a component's first scan is the one it keeps.
      if (!comp.quantLatched) {
        for (int k = 0; k < 64; ++k)
          comp.quant[kNaturalOrder[k]] = quantTables[comp.quantTable][k];
        comp.quantLatched = true;
      }
      comp.coded = true;
    }
    for (auto& comp : comps) comp.lastDc = 0;
    eobRun = 0;
    if (restartInterval) {
      restartsLeft = restartInterval;
      nextRestart = 0;
    }
    primeBits();
    return true;
  }

  void decodeBlockIntoStore(Component& comp, int bx, int by) {
    int16_t* block = storeBlock(comp, bx, by);
    if (!progressive) {
      decodeSequentialBlock(comp, block);
    } else if (spectralStart == 0) {
      if (approxHigh == 0)
        decodeDcFirst(comp, block);
      else
        decodeDcRefine(block);
    } else if (approxHigh == 0) {
      decodeAcFirst(comp, block);
    } else {
      decodeAcRefine(comp, block);
    }
  }

  // One whole scan into the stores.
  void decodeScanIntoStores() {
    if (scanCount == 1) {
      Component& comp = comps[scanComps[0]];
      for (int by = 0; by < comp.blocksPerColumn; ++by)
        for (int bx = 0; bx < comp.blocksPerLine; ++bx) {
          beforeMcu();
          decodeBlockIntoStore(comp, bx, by);
        }
      return;
    }
    for (int my = 0; my < mcusPerColumn; ++my)
      for (int mx = 0; mx < mcusPerRow; ++mx) {
        beforeMcu();
        for (int i = 0; i < scanCount; ++i) {
          Component& comp = comps[scanComps[i]];
          for (int v = 0; v < comp.v; ++v)
            for (int h = 0; h < comp.h; ++h)
              decodeBlockIntoStore(comp, mx * comp.h + h, my * comp.v + v);
        }
      }
  }

  void decodeAllScans() {
    allocateStores();
    do {
      decodeScanIntoStores();
    } while (prepareScan());
    for (int c = 0; c < componentCount; ++c)
      if (!comps[c].coded) stop(INCOMPLETE_SCANS);
  }

  void begin() {
    setupFrame();
    if (!prepareScan()) stop(UNEXPECTED_MARKER);
    bool allInterleaved = true;
    for (int c = 0; c < componentCount; ++c) allInterleaved = allInterleaved && comps[c].coded;
    if (progressive || !allInterleaved) {
      // Progressive scans, and sequential frames coded in several scans,
      // are collected whole before any row comes out.
      buffered = true;
      decodeAllScans();
    } else {
      mcuRowCoefs = alloc<int16_t>(static_cast<size_t>(blocksPerMcu) * mcusPerRow * 64);
      mcuRowLastPos = alloc<uint8_t>(static_cast<size_t>(blocksPerMcu) * mcusPerRow);
    }
  }

  // --- rows ---------------------------------------------------------------

  void decodeMcuRowSequential() {
    int16_t* block = mcuRowCoefs;
    uint8_t* lastPos = mcuRowLastPos;
    for (int mx = 0; mx < mcusPerRow; ++mx) {
      beforeMcu();
      for (int i = 0; i < scanCount; ++i) {
        Component& comp = comps[scanComps[i]];
        for (int n = comp.h * comp.v; n > 0; --n, block += 64, ++lastPos)
          *lastPos = static_cast<uint8_t>(decodeSequentialBlock(comp, block));
      }
    }
    block = mcuRowCoefs;
    lastPos = mcuRowLastPos;
    for (int mx = 0; mx < mcusPerRow; ++mx) {
      for (int i = 0; i < scanCount; ++i) {
        Component& comp = comps[scanComps[i]];
        for (int v = 0; v < comp.v; ++v)
          for (int h = 0; h < comp.h; ++h, block += 64, ++lastPos) {
            uint8_t* out = comp.plane + v * 8 * comp.planeStride + (mx * comp.h + h) * 8;
            if (*lastPos <= 1) {
              jpeg_idct::idctDcOnly(block[0], comp.quant[0], out, comp.planeStride);
              block[0] = 0;
            } else {
              jpeg_idct::idct8x8Clear(block, comp.quant, out, comp.planeStride);
            }
          }
      }
    }
  }

  // Clears the blocks as it goes: the rows come out in order, so after the
  // last one the whole store is zero again.
  void loadMcuRowFromStores() {
    for (int c = 0; c < componentCount; ++c) {
      Component& comp = comps[c];
      for (int v = 0; v < comp.v; ++v) {
        const int by = mcuRow * comp.v + v;
        for (int bx = 0; bx < comp.storeBlocksW; ++bx) {
          int16_t* block = storeBlock(comp, bx, by);
          uint8_t* out = comp.plane + v * 8 * comp.planeStride + bx * 8;
          jpeg_idct::idct8x8Clear(block, comp.quant, out, comp.planeStride);
        }
      }
    }
    if (mcuRow == mcusPerColumn - 1) store.zeroed = storeZeroedWhenRead;
  }

  // Writes the line into `out` when given, else returns it from the
  // decoder's own buffer.
  const uint8_t* convertLine(int line, uint8_t* out) {
    const Component& y = comps[0];
    const uint8_t* yRow = y.plane + static_cast<size_t>(line) * y.planeStride;
    if (scanType == SCAN_GREY) {
      if (out) std::memcpy(out, yRow, static_cast<size_t>(width));
      return out ? out : yRow;
    }
    const int chromaLine = (scanType == SCAN_H1V2 || scanType == SCAN_H2V2) ? line >> 1 : line;
    const uint8_t* cbRow = comps[1].plane + static_cast<size_t>(chromaLine) * comps[1].planeStride;
    const uint8_t* crRow = comps[2].plane + static_cast<size_t>(chromaLine) * comps[2].planeStride;
    uint8_t* target = out ? out : lineBuffer;
    const bool halfChroma = scanType == SCAN_H2V1 || scanType == SCAN_H2V2;
    if (rgbComponents)
      jpeg_color::rgbToRgbx(yRow, cbRow, crRow, target, width, halfChroma);
    else
      jpeg_color::ycbcrToRgbx(yRow, cbRow, crRow, target, width, halfChroma);
    return target;
  }

  // 0 with a row, 1 at the end.
  int nextRow(void** scanLine, unsigned* length, uint8_t* out) {
    if (linesLeft == 0) return 1;
    if (linesLeftInMcu == 0) {
      if (buffered) {
        loadMcuRowFromStores();
      } else {
        decodeMcuRowSequential();
        if (mcuRow == mcusPerColumn - 1) processMarkers();
      }
      ++mcuRow;
      linesLeftInMcu = mcuHeight;
      lineInMcu = 0;
    }
    const uint8_t* row = convertLine(lineInMcu, out);
    ++lineInMcu;
    --linesLeftInMcu;
    --linesLeft;
    *scanLine = const_cast<uint8_t*>(row);
    *length = static_cast<unsigned>(width * bytesPerPixel);
    return 0;
  }
};

jpeg_decoder::jpeg_decoder(jpeg_decoder_stream* stream, bool) : m_impl(new Impl) {
  Impl& d = *m_impl;
  d.stream = stream;
  if (!stream) {
    m_errorCode = STREAM_READ;
    return;
  }
  stream->attach();
  d.attached = true;
  try {
    d.input = d.alloc<unsigned char>(kInputSize + kInputSpare);
    d.fillInput();
    d.locateSoi();
    const int marker = d.processMarkers();
    if (marker == 0xC0 || marker == 0xC1)
      d.progressive = false;
    else if (marker == 0xC2)
      d.progressive = true;
    else if (marker == 0xC9)
      stop(NO_ARITHMETIC_SUPPORT);
    else
      stop(UNSUPPORTED_MARKER);
    d.readSof();
    m_width = d.width;
    m_height = d.height;
    m_componentCount = d.componentCount;
    m_progressive = d.progressive;
  } catch (const DecodeStop& e) {
    m_errorCode = e.code;
    d.freeAll();
    stream->detach();
    d.attached = false;
  }
}

jpeg_decoder::~jpeg_decoder() {
  m_impl->freeAll();
  if (m_impl->attached) m_impl->stream->detach();
}

int jpeg_decoder::begin() {
  if (m_errorCode) return -1;
  if (m_ready) return 0;
  Impl& d = *m_impl;
  try {
    d.begin();
    m_bytesPerPixel = d.bytesPerPixel;
    m_ready = true;
    return 0;
  } catch (const DecodeStop& e) {
    m_errorCode = e.code;
  } catch (const std::bad_alloc&) {
    m_errorCode = NOTENOUGHMEM;
  }
  d.freeAll();
  if (d.attached) d.stream->detach();
  d.attached = false;
  return -1;
}

int jpeg_decoder::decode(void** scanLine, unsigned* length) {
  if (m_errorCode || !m_ready) return -1;
  Impl& d = *m_impl;
  try {
    return d.nextRow(scanLine, length, nullptr);
  } catch (const DecodeStop& e) {
    m_errorCode = e.code;
  }
  d.freeAll();
  if (d.attached) d.stream->detach();
  d.attached = false;
  return DECODE_ERROR;
}

int jpeg_decoder::decode_into(unsigned char* row, unsigned capacity) {
  if (m_errorCode || !m_ready) return -1;
  if (!row || capacity < static_cast<unsigned>(m_width * m_bytesPerPixel)) return -1;
  Impl& d = *m_impl;
  try {
    void* line = nullptr;
    unsigned length = 0;
    return d.nextRow(&line, &length, row);
  } catch (const DecodeStop& e) {
    m_errorCode = e.code;
  }
  d.freeAll();
  if (d.attached) d.stream->detach();
  d.attached = false;
  return DECODE_ERROR;
}

// Images of every encoding the codec writes, and lossless JPEG height tiles
// from a small encoder of our own (the engine only decodes them).

#include "Seeds.h"

#include <array>
#include <cstdlib>

namespace seeds {

// Even channels ramp from left to right and odd ones from top to bottom; channel 2 also gets 40 on
// every other 4 by 4 square. Sums above 255 wrap, so 295 becomes 39. The maximum with 1 avoids a
// division by zero for a single column or row. Pixels are written without gaps between rows.
void fillImage(ImageBuffer& image, unsigned width, unsigned height, eStorageFormat format) {
  image.init(width, height, format);
  const unsigned bytes = image.bytesPerPixel();
  unsigned char* p = image.pixels();
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      for (unsigned c = 0; c < bytes; ++c)
        *p++ = static_cast<unsigned char>((x * 255 / std::max(1u, width - 1)) * (c % 2 == 0) +
                                          (y * 255 / std::max(1u, height - 1)) * (c % 2 == 1) +
                                          ((x / 4 + y / 4) % 2 ? 40 : 0) * (c == 2));
}

Bytes encodeImage(const ImageBuffer& image, ImageCodec::ImageEncoding encoding) {
  // The buffer starts at the capacity the codec asks for and is cut to the length really written
  // once encoding has succeeded.
  Bytes stream(ImageCodec::saveStreamCapacity(image));
  ImageCodec codec;
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
  codec.setImageBuffer(const_cast<ImageBuffer*>(&image));
  if (!codec.encode())
    fail("the image codec cannot encode " + std::to_string(int(encoding)));
  stream.resize(codec.getStreamLength());
  return stream;
}

namespace {

struct Picture {
  const char* name;
  unsigned width, height;
  eStorageFormat format;
};

const Picture kPictures[] = {
    {"rgb_16x16", 16, 16, STORAGE_I888},
    {"grey_33x17", 33, 17, STORAGE_8},
    {"rgba_8x8", 8, 8, STORAGE_I8888},
};

void codecSeeds(SeedSet& seeds) {
  for (const Picture& picture : kPictures) {
    ImageBuffer image;
    fillImage(image, picture.width, picture.height, picture.format);
    seeds.add("jpeg", picture.name, encodeImage(image, ImageCodec::IMAGE_JPEG));
    seeds.add("png", picture.name, encodeImage(image, ImageCodec::IMAGE_PNG));
    // Both JPEG 2000 forms go to one target, so the prefix keeps their names apart.
    seeds.add("jpeg2000", std::string("jpc_") + picture.name, encodeImage(image, ImageCodec::IMAGE_JPC));
    seeds.add("jpeg2000", std::string("jp2_") + picture.name, encodeImage(image, ImageCodec::IMAGE_JP2));
  }
  // The dispatcher takes the encoding + 1 in front of the stream.
  ImageBuffer image;
  // Both sides are multiples of 4, so the formats that compress 4 by 4 blocks get whole blocks,
  // three by two.
  fillImage(image, 12, 8, STORAGE_I888);
  for (ImageCodec::ImageEncoding encoding :
       {ImageCodec::IMAGE_RAW, ImageCodec::IMAGE_JPEG, ImageCodec::IMAGE_JPC, ImageCodec::IMAGE_JP2,
        ImageCodec::IMAGE_S3TC, ImageCodec::IMAGE_PNG, ImageCodec::IMAGE_DXT1,
        ImageCodec::IMAGE_DXT3, ImageCodec::IMAGE_DXT5}) {
    Bytes stream = encodeImage(image, encoding);
    stream.insert(stream.begin(), static_cast<unsigned char>(encoding + 1));
    seeds.add("image_codec", ImageCodec::codecInfo[encoding].tag, stream);
  }
}

// ---- lossless JPEG (predictive, Huffman-coded differences)

// Difference categories 0 to 16 with code lengths from 2 to 16 bits.
const std::uint8_t kBits[16] = {0, 1, 3, 3, 2, 0, 0, 0, 4, 0, 0, 2, 0, 0, 0, 2};

// Gathers bits, highest first, and appends them to the output as full bytes. Up to seven bits can
// be waiting, so pad() has to run before anything else is appended to the same output, or they
// would end up behind it.
class BitWriter {
public:
  explicit BitWriter(Bytes& out) : m_out(out) {}
  void bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_byte = (m_byte << 1) | ((value >> i) & 1);
      if (++m_count == 8) {
        m_out.push_back(static_cast<unsigned char>(m_byte));
        // In JPEG data 0xFF begins a marker. The zero after it tells the decoder that it is an
        // ordinary byte.
        if (m_byte == 0xFF)
          m_out.push_back(0); // stuffed
        m_byte = 0;
        m_count = 0;
      }
    }
  }
  // Fills the open byte with ones: three waiting bits get five more. On a byte boundary nothing is
  // written.
  void pad() {
    while (m_count)
      bits(1, 1);
  }

private:
  // The same vector into which losslessJpeg writes its markers directly.
  Bytes& m_out;
  std::uint32_t m_byte = 0;
  int m_count = 0;
};

void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// 16-bit samples, one component, predictor 1 (left) as the format defines
// it: the first row predicts from the left, the first column from above.
Bytes losslessJpeg(const std::vector<std::uint16_t>& samples, unsigned width, unsigned height,
                   unsigned restartInterval) {
  std::array<std::pair<std::uint16_t, int>, 17> codes{};
  // Canonical Huffman codes: they count up within a length and are doubled at the next. Category 0
  // gets 00, categories 1 to 3 get 010, 011 and 100, and category 4 gets 1010. A decoder rebuilds
  // the same codes from the counts alone.
  int code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < kBits[length - 1]; ++i, ++k, ++code)
      codes[k] = {static_cast<std::uint16_t>(code), length};
    code <<= 1;
  }
  Bytes out = {0xFF, 0xD8};
  out.insert(out.end(), {0xFF, 0xC3});
  // The length counts its own two bytes: 2 + 1 + 2 + 2 + 1 + 3 for a single component.
  put16(out, 11);
  out.push_back(16);
  put16(out, height);
  put16(out, width);
  out.insert(out.end(), {1, 1, 0x11, 0});
  out.insert(out.end(), {0xFF, 0xC4});
  // Two length bytes, one for the table's class and number, 16 counts and 17 values.
  put16(out, 2 + 1 + 16 + 17);
  out.push_back(0x00);
  out.insert(out.end(), kBits, kBits + 16);
  // Values in rising order make the k-th code stand for category k, on which the lookup by
  // category below relies.
  for (int v = 0; v <= 16; ++v)
    out.push_back(static_cast<unsigned char>(v));
  if (restartInterval) {
    out.insert(out.end(), {0xFF, 0xDD});
    put16(out, 4);
    put16(out, restartInterval);
  }
  out.insert(out.end(), {0xFF, 0xDA});
  put16(out, 8);
  out.insert(out.end(), {1, 1, 0x00, 1, 0, 0});

  BitWriter writer(out);
  unsigned restartMarker = 0;
  for (unsigned i = 0; i < width * height; ++i) {
    const unsigned x = i % width, y = i / width;
    bool restartStart = false;
    // Pending bits are flushed before the marker, whose number runs from 0 to 7 and starts again.
    // An 8x4 tile with interval 8 gets markers ahead of samples 8, 16 and 24.
    if (restartInterval && i && i % restartInterval == 0) {
      writer.pad();
      out.insert(out.end(), {0xFF, static_cast<unsigned char>(0xD0 + restartMarker++ % 8)});
      restartStart = true;
    }
    // At the start and after each restart there is no neighbour to use, so half the 16-bit range,
    // 32768, stands in. In the restart tile this applies to the first sample of every row.
    int prediction;
    if ((y == 0 && x == 0) || restartStart)
      prediction = 1 << 15;
    else if (y == 0)
      prediction = samples[i - 1];
    else if (x == 0)
      prediction = samples[i - width];
    else
      prediction = samples[i - 1];
    // Differences are taken modulo 65536 and brought into -32768 to 32767. Sample 65000 after 100
    // gives 64900, which becomes -636, and the decoder wraps it back.
    int diff = (int(samples[i]) - prediction) & 0xFFFF;
    if (diff >= 0x8000)
      diff -= 0x10000;
    // The category is the number of bits in the magnitude: 37 needs 6, zero needs none, and -32768
    // needs 16.
    int category = 0;
    for (int magnitude = std::abs(diff); magnitude; magnitude >>= 1)
      ++category;
    writer.bits(codes[category].first, codes[category].second);
    // The extra bits pick the value within its category. Negative ones are stored one lower: in
    // category 2, 3 is written as 11 and -3 as 00. Category 16 holds the single value -32768 and
    // needs no extra bits.
    if (category && category < 16)
      writer.bits(static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << category) - 1),
                  category);
  }
  // The last byte has to be complete before the end marker is appended.
  writer.pad();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

void losslessSeeds(SeedSet& seeds) {
  struct Tile {
    const char* name;
    unsigned width, height, restart;
  };
  const Tile tiles[] = {{"gradient_8x8", 8, 8, 0}, {"ridges_16x4", 16, 4, 0},
                        {"restarts_8x4", 8, 4, 8}, {"single", 1, 1, 0}};
  for (const Tile& tile : tiles) {
    std::vector<std::uint16_t> samples(tile.width * tile.height);
    // A slope of 37 per column with steps of 2000 that repeat every three rows. The largest value
    // here is 5555 in the 16-wide tile, far from overflow.
    for (unsigned i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::uint16_t>(1000 + 37 * (i % tile.width) + ((i / tile.width) % 3) * 2000);
    // Width and height stand in front of the stream with the low byte first, the reverse of the
    // order inside the JPEG.
    Bytes input = {static_cast<unsigned char>(tile.width), static_cast<unsigned char>(tile.width >> 8),
                   static_cast<unsigned char>(tile.height), static_cast<unsigned char>(tile.height >> 8)};
    const Bytes stream = losslessJpeg(samples, tile.width, tile.height, tile.restart);
    input.insert(input.end(), stream.begin(), stream.end());
    seeds.add("lossless_jpeg", tile.name, input);
  }
}

} // namespace

void imageSeeds(SeedSet& seeds) {
  codecSeeds(seeds);
  losslessSeeds(seeds);
}

} // namespace seeds

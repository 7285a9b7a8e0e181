// Font files: the first bytes of the packaged DejaVu and Liberation files
// (cut short, so FreeType meets tables that end early), and small TrueType
// fonts of our own with a handful of outline glyphs.

#include "Seeds.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace seeds {

namespace {

// Big-endian, as TrueType stores everything.
void u16(std::string& out, unsigned value) {
  // Bits above the lower 16 are dropped, so negative values can be passed as 0x10000 minus their
  // magnitude: 0x10000 - 200 is written as FF 38, which reads back as -200.
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}
void u32(std::string& out, std::uint32_t value) {
  u16(out, value >> 16);
  u16(out, value & 0xFFFF);
}

struct Point {
  int x, y;
};

// A simple glyph of closed polygons (on-curve points only).
std::string glyph(const std::vector<std::vector<Point>>& contours) {
  std::string out;
  // A glyph without contours has no bytes at all. In the font it shows as two equal neighbouring
  // loca offsets, the mark of a glyph without an outline.
  if (contours.empty())
    return out;
  // The limits start at about a million either way, beyond the coordinates used here, so the first
  // point replaces all four.
  int xMin = 1 << 20, yMin = 1 << 20, xMax = -(1 << 20), yMax = -(1 << 20);
  for (const auto& contour : contours)
    for (const Point& p : contour)
      xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y), xMax = std::max(xMax, p.x),
      yMax = std::max(yMax, p.y);
  u16(out, static_cast<unsigned>(contours.size()));
  u16(out, static_cast<unsigned>(xMin) & 0xFFFF), u16(out, static_cast<unsigned>(yMin) & 0xFFFF);
  u16(out, static_cast<unsigned>(xMax) & 0xFFFF), u16(out, static_cast<unsigned>(yMax) & 0xFFFF);
  // For each contour the format wants the index of its last point, counted over the whole glyph:
  // two contours of four points give 3 and 7.
  unsigned last = 0;
  std::vector<Point> points;
  for (const auto& contour : contours) {
    last += static_cast<unsigned>(contour.size());
    u16(out, last - 1);
    points.insert(points.end(), contour.begin(), contour.end());
  }
  u16(out, 0); // no instructions
  for (std::size_t i = 0; i < points.size(); ++i)
    out += '\x01'; // on curve, 16-bit deltas
  // Coordinates are stored as differences, first all x and then all y. The difference carries over
  // from one contour to the next: the frame's inner contour starts at x 100 after 450, so -350 is
  // written as FE A2.
  Point previous{0, 0};
  for (const Point& p : points)
    u16(out, static_cast<unsigned>(p.x - previous.x) & 0xFFFF), previous.x = p.x;
  for (const Point& p : points)
    u16(out, static_cast<unsigned>(p.y - previous.y) & 0xFFFF), previous.y = p.y;
  // The loca table stores half offsets, so a glyph of odd length would leave the next one at an
  // offset it cannot express.
  if (out.size() % 2)
    out += '\0';
  return out;
}

// Right for ASCII alone, since the high byte is zero throughout.
std::string utf16be(const std::string& ascii) {
  std::string out;
  for (char c : ascii)
    out += '\0', out += c;
  return out;
}

// A TrueType font of glyphs .notdef (a frame), space, 'A' (a block), 'B'
// (a triangle) and 'C' (the frame again, so it matches .notdef).
std::string trueTypeFont(const std::string& family, bool bold, bool italic) {
  // The outer contour runs clockwise and the inner one counter-clockwise. With the nonzero filling
  // rule of TrueType the inner one becomes a hole; with equal directions the frame would be a
  // solid block.
  const std::vector<Point> frameOuter{{50, 0}, {50, 700}, {450, 700}, {450, 0}};
  const std::vector<Point> frameInner{{100, 50}, {400, 50}, {400, 650}, {100, 650}};
  const std::vector<std::string> glyphs = {
      glyph({frameOuter, frameInner}),
      glyph({}),
      glyph({{{0, 0}, {0, 700}, {600, 700}, {600, 0}}}),
      glyph({{{0, 0}, {300, 700}, {600, 0}}}),
      glyph({frameOuter, frameInner}),
  };
  const unsigned count = static_cast<unsigned>(glyphs.size());

  // The map keeps the tags sorted, as the table records need them, and its references stay valid
  // while further tables are added.
  std::map<std::string, std::string> tables;
  std::string& glyf = tables["glyf"];
  std::string& loca = tables["loca"];
  // Offsets are halved, and one more than the number of glyphs is stored so that the last glyph
  // has an end. The glyphs take 56, 0, 34, 30 and 56 bytes, which gives 0, 28, 28, 45, 60 and 88.
  for (const std::string& g : glyphs) {
    u16(loca, static_cast<unsigned>(glyf.size() / 2));
    glyf += g;
  }
  u16(loca, static_cast<unsigned>(glyf.size() / 2));

  std::string& head = tables["head"];
  u32(head, 0x00010000), u32(head, 0x00010000), u32(head, 0), u32(head, 0x5F0F3CF5);
  u16(head, 0x000B), u16(head, 1000);
  head.append(16, '\0'); // created, modified
  u16(head, 0), u16(head, 0), u16(head, 600), u16(head, 700);
  // Bit 0 marks bold and bit 1 italic, so bold italic is 3.
  u16(head, (bold ? 1u : 0u) | (italic ? 2u : 0u));
  // The third value selects the short loca format with halved offsets; it has to change together
  // with the way loca is filled.
  u16(head, 8), u16(head, 2), u16(head, 0), u16(head, 0);

  std::string& hhea = tables["hhea"];
  u32(hhea, 0x00010000), u16(hhea, 800), u16(hhea, 0x10000 - 200), u16(hhea, 0);
  u16(hhea, 650), u16(hhea, 0), u16(hhea, 0), u16(hhea, 600);
  u16(hhea, 1), u16(hhea, 0), u16(hhea, 0);
  hhea.append(8, '\0');
  // The last field is the number of full entries in hmtx. It equals the glyph count, so that table
  // needs an advance and bearing pair for every glyph.
  u16(hhea, 0), u16(hhea, count);

  std::string& hmtx = tables["hmtx"];
  // In glyph order. A new glyph needs a new advance here, because the table's length comes from
  // this array and the announced count from the glyphs.
  const unsigned advances[] = {500, 250, 650, 650, 500};
  for (unsigned advance : advances)
    u16(hmtx, advance), u16(hmtx, 0);

  std::string& maxp = tables["maxp"];
  // The largest glyph, the frame, has 8 points in 2 contours. Both limits must grow with any
  // larger glyph.
  u32(maxp, 0x00010000), u16(maxp, count), u16(maxp, 8), u16(maxp, 2);
  u16(maxp, 0), u16(maxp, 0), u16(maxp, 2);
  maxp.append(18, '\0');

  // Format 4: space, 'A' to 'C', and the closing segment.
  std::string& cmap = tables["cmap"];
  u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, 1), u32(cmap, 12);
  const unsigned starts[] = {0x20, 0x41, 0xFFFF}, ends[] = {0x20, 0x43, 0xFFFF};
  // A glyph number is the character plus the delta, modulo 65536: 0x20 becomes 1, 0x41 to 0x43
  // become 2 to 4, and 0xFFFF becomes 0, which is .notdef.
  const unsigned deltas[] = {(1u - 0x20u) & 0xFFFF, (2u - 0x41u) & 0xFFFF, 1};
  // The length of 40 bytes is 16 fixed ones and 8 for each of the three segments.
  u16(cmap, 4), u16(cmap, 16 + 8 * 3), u16(cmap, 0);
  // Derived from three segments: twice the count is 6, twice the largest power of two within it is
  // 4, its exponent is 1, and 6 - 4 leaves 2. A further segment changes these by hand.
  u16(cmap, 6), u16(cmap, 4), u16(cmap, 1), u16(cmap, 2);
  for (unsigned e : ends)
    u16(cmap, e);
  u16(cmap, 0);
  for (unsigned s : starts)
    u16(cmap, s);
  for (unsigned d : deltas)
    u16(cmap, d);
  // Zero range offsets mean that the delta alone gives the glyph.
  for (int i = 0; i < 3; ++i)
    u16(cmap, 0);

  std::string& name = tables["name"];
  const std::string familyName = utf16be(family);
  const std::string styleName = utf16be(bold ? (italic ? "Bold Italic" : "Bold")
                                             : (italic ? "Italic" : "Regular"));
  // The strings begin after the 6-byte header and two records of 12 bytes, at 30.
  u16(name, 0), u16(name, 2), u16(name, 6 + 2 * 12);
  u16(name, 3), u16(name, 1), u16(name, 0x409), u16(name, 1);
  u16(name, static_cast<unsigned>(familyName.size())), u16(name, 0);
  u16(name, 3), u16(name, 1), u16(name, 0x409), u16(name, 2);
  u16(name, static_cast<unsigned>(styleName.size()));
  // The style name follows the family name directly, so its offset is the family's length in
  // bytes: 18 for "Seed Sans", two per letter.
  u16(name, static_cast<unsigned>(familyName.size()));
  name += familyName + styleName;

  std::string& post = tables["post"];
  // The angle is a 16.16 fixed-point number: 0xFFF40000 is -12 degrees. Format 3 carries no glyph
  // names.
  u32(post, 0x00030000), u32(post, italic ? 0xFFF40000u : 0), u16(post, 0x10000 - 100);
  u16(post, 50);
  post.append(20, '\0');

  // Offset table and table records, tables in tag order, 4-byte aligned.
  std::string font;
  const unsigned tableCount = static_cast<unsigned>(tables.size());
  // The search fields 128 and 3 belong to eight tables, the largest power of two within nine. They
  // hold for 8 to 15 tables.
  u32(font, 0x00010000), u16(font, tableCount), u16(font, 128), u16(font, 3);
  u16(font, tableCount * 16 - 128);
  // With nine tables the data begins at 156. This sum is a multiple of 4 for any count, so
  // aligning within the data also aligns within the file.
  std::uint32_t offset = 12 + 16 * tableCount;
  std::string data;
  for (const auto& table : tables) {
    font += table.first;
    u32(font, 0); // checksums are not checked
    u32(font, offset + static_cast<std::uint32_t>(data.size()));
    u32(font, static_cast<std::uint32_t>(table.second.size()));
    data += table.second;
    // The record above keeps the length without padding. The outer modulo turns a padding of 4
    // into 0 when the size already fits.
    data.append((4 - data.size() % 4) % 4, '\0');
  }
  return font + data;
}

// Returns what could be read: fewer bytes for a short file, and an empty string for one that
// cannot be opened.
std::string firstBytes(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

} // namespace

void fontSeeds(SeedSet& seeds) {
  const std::string target = "font_load";
  seeds.add(target, "generated_regular.ttf", trueTypeFont("Seed Sans", false, false));
  seeds.add(target, "generated_bold_italic.ttf", trueTypeFont("Seed Sans", true, true));
  seeds.add(target, "empty", std::string());
  seeds.add(target, "text.ttf", std::string("this is not a font\n"));
  // The explicit length of 12 keeps the zeros, which would otherwise end the string after "OTTO".
  seeds.add(target, "otto_header", std::string("OTTO\0\0\0\0\0\0\0\0", 12));

  const char* const packaged[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
  for (const char* path : packaged)
    for (const std::size_t count : {std::size_t(256), std::size_t(4096)}) {
      const std::string bytes = firstBytes(path, count);
      if (bytes.empty())
        continue; // the font package is missing: scripts/deps installs it
      std::string name = path;
      // Keeps the file name and adds the length, as in "DejaVuSans.ttf.256", so the two cuts of
      // one font have different names.
      name = name.substr(name.rfind('/') + 1) + "." + std::to_string(count);
      seeds.add(target, name, bytes);
    }
}

} // namespace seeds

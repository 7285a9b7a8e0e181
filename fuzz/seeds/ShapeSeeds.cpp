// Shape collections written by the shape builder's writer: tables of
// contents of both versions, and whole collections (TOC, index and data)
// with point and line records, empty records and repeated ids, and stamped
// collections whose files come from one build or from two.

#include "Seeds.h"

#include "FuzzSupport.h"

#include "ShapeCollectionWriter.h"

#include <ogr_geometry.h>
#include <zlib.h>

#include <cstdint>

namespace seeds {

namespace {

using shapebuilder::FieldValues;
using shptoc::ShapeTemplate;

std::string wkbOf(const OGRGeometry& g) {
  std::string wkb(static_cast<std::size_t>(g.WkbSize()), '\0');
  g.exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&wkb[0]), wkbVariantOldOgc);
  return wkb;
}

// The bytes framed as the data server zips an answer: "Zip", the inflated
// size (u32, little-endian), a zlib stream.
std::string zipped(const std::string& plain) {
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  std::string out(8 + length, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[8]), &length, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION);
  out.resize(8 + length);
  const char magic[4] = {0x70, 0x69, 0x5A, static_cast<char>(0xFF)};
  for (int i = 0; i < 4; ++i) {
    out[i] = magic[i];
    out[4 + i] = static_cast<char>((static_cast<std::uint32_t>(plain.size()) >> (8 * i)) & 0xFF);
  }
  return out;
}

shapebuilder::ShapeCollection alps(bool twoLanguages) {
  shapebuilder::ShapeCollection c;
  c.toc().setSpatialReference("+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +units=m +no_defs");
  ShapeTemplate& points = c.toc().shapeTemplates()[0];
  points.fieldDefs() = {{"NAME", {ShapeTemplate::String, 64, 0}},
                        {"SIZE", {ShapeTemplate::Integer, 4, 0}},
                        {"HEIGHT", {ShapeTemplate::Real, 12, 3}}};
  points.setGeometryType(0x80000001u);
  ShapeTemplate& lines = c.toc().shapeTemplates()[1];
  lines.fieldDefs() = {{"NAME", {ShapeTemplate::String, 64, 0}}, {"COLOR", {ShapeTemplate::String, 7, 0}}};
  lines.setGeometryType(0x80000002u);

  OGRPoint hut(650000, 5200000, 1850);
  OGRLineString lift;
  lift.addPoint(650100, 5200100, 1500);
  lift.addPoint(650400, 5200600, 2100);
  lift.addPoint(650800, 5201000, 2450);
  const std::vector<std::string> keys = twoLanguages ? std::vector<std::string>{"DE", "EN"}
                                                     : std::vector<std::string>{""};
  for (const std::string& key : keys) {
    c.addShape(key, {"Food", "Huts"}, "Hut", 0x10001, 0,
               shapebuilder::encodeRecord(points, {{"NAME", std::string("Hut")}, {"SIZE", 3}, {"HEIGHT", 1850.5}},
                                          wkbOf(hut)));
    c.addShape(key, {"Lifts", "Chair lifts"}, "Chair", 0x10002, 1,
               shapebuilder::encodeRecord(lines, {{"NAME", std::string("Chair")}, {"COLOR", std::string("#ff0000")}},
                                          wkbOf(lift)));
    c.addShape(key, {}, "No geometry", 0x10003, 0, shapebuilder::encodeRecord(points, {}, ""));
  }
  if (twoLanguages)
    c.addShape("EN", {"Only English"}, "Pub", 0x10004, 0,
               shapebuilder::encodeRecord(points, {{"NAME", std::string("Pub")}}, wkbOf(hut)));
  return c;
}

std::string collectionInput(const shapebuilder::ShapeCollection& c, unsigned version,
                            const std::vector<shapebuilder::IndexEntry>& extra = {}) {
  std::vector<shapebuilder::IndexEntry> entries;
  const std::string data = shapebuilder::encodeData(c.records(), entries);
  entries.insert(entries.end(), extra.begin(), extra.end());
  return fuzzsupport::frame({{"c.toc", shapebuilder::encodeToc(c.toc(), version)},
                             {"c.idx", shapebuilder::encodeIndex(entries)},
                             {"c.dat", data}});
}

// A collection marked with a build's stamp, as the builder writes it; with
// `tocStamp` other than `stamp`, a table of another build beside them (a
// rebuild in place cut short between its renames).
std::string stampedInput(const shapebuilder::ShapeCollection& c, std::uint32_t stamp, std::uint32_t tocStamp) {
  std::vector<shapebuilder::IndexEntry> entries;
  const std::string data = shapebuilder::encodeData(c.records(), entries, stamp);
  shptoc::TocFile toc = c.toc();
  toc.setHeaderWord(tocStamp);
  return fuzzsupport::frame({{"c.toc", shapebuilder::encodeToc(toc, 1)},
                             {"c.idx", shapebuilder::encodeIndex(entries, stamp)},
                             {"c.dat", data}});
}

} // namespace

void shapeSeeds(SeedSet& seeds) {
  const shapebuilder::ShapeCollection one = alps(false), two = alps(true);
  seeds.add("shape_toc", "toc1", shapebuilder::encodeToc(one.toc(), 1));
  seeds.add("shape_toc", "toc2", shapebuilder::encodeToc(two.toc(), 2));
  seeds.add("shape_toc", "toc1-empty", shapebuilder::encodeToc(shptoc::TocFile(), 1));
  seeds.add("shape_toc", "toc2-empty", shapebuilder::encodeToc(shptoc::TocFile(), 2));
  // As the data server sends it.
  seeds.add("shape_toc", "toc2-zipped", zipped(shapebuilder::encodeToc(two.toc(), 2)));

  seeds.add("shape_data", "toc1", collectionInput(one, 1));
  seeds.add("shape_data", "toc2", collectionInput(two, 2));
  // An empty record, a repeated id and a record past the end of the data.
  seeds.add("shape_data", "odd-index",
            collectionInput(one, 1, {{0x10001, 4, 0}, {0x10002, 4, 9}, {0x10009, 60000, 40}}));

  seeds.add("shape_data", "stamped", stampedInput(one, 0x5EED0001, 0x5EED0001));
  seeds.add("shape_data", "mixed-builds", stampedInput(one, 0x5EED0001, 0x5EED0002));
  // A data file cut short, its stamp intact.
  {
    std::vector<shapebuilder::IndexEntry> entries;
    const std::string data = shapebuilder::encodeData(one.records(), entries, 0x5EED0001);
    shptoc::TocFile toc = one.toc();
    toc.setHeaderWord(0x5EED0001);
    seeds.add("shape_data", "cut-short",
              fuzzsupport::frame({{"c.toc", shapebuilder::encodeToc(toc, 1)},
                                  {"c.idx", shapebuilder::encodeIndex(entries, 0x5EED0001)},
                                  {"c.dat", data.substr(0, data.size() - 5)}}));
  }
  // A rebuild cut short: the old table, the new index and data, and the old
  // ones kept beside them under the old table's stamp.
  {
    std::vector<shapebuilder::IndexEntry> oldEntries, newEntries;
    const std::string oldData = shapebuilder::encodeData(one.records(), oldEntries, 0x5EED0001);
    const std::string newData = shapebuilder::encodeData(two.records(), newEntries, 0x5EED0002);
    shptoc::TocFile toc = one.toc();
    toc.setHeaderWord(0x5EED0001);
    seeds.add("shape_data", "kept-by-a-rebuild",
              fuzzsupport::frame({{"c.toc", shapebuilder::encodeToc(toc, 1)},
                                  {"c.idx", shapebuilder::encodeIndex(newEntries, 0x5EED0002)},
                                  {"c.dat", newData},
                                  {".c.5eed0001.idx", shapebuilder::encodeIndex(oldEntries, 0x5EED0001)},
                                  {".c.5eed0001.dat", oldData}}));
  }

  seeds.add("toc_shapefile", "toc1", collectionInput(one, 1));
  seeds.add("toc_shapefile", "toc2", collectionInput(two, 2));
  shapebuilder::ShapeCollection geographic = alps(false);
  geographic.toc().setSpatialReference("+proj=longlat +datum=WGS84 +no_defs");
  seeds.add("toc_shapefile", "longlat", collectionInput(geographic, 1));
  shapebuilder::ShapeCollection unreadable = alps(false);
  unreadable.toc().setSpatialReference("+proj=nonsense");
  seeds.add("toc_shapefile", "bad-reference", collectionInput(unreadable, 1));
}

} // namespace seeds

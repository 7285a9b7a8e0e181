// Local shape data: the index and data files of a collection ("c.idx",
// "c.dat", framed as FuzzSupport.h describes), their build stamps against the
// table's (unstamped files pass whatever the table's header word), and every
// record they deliver
// decoded against each template of the collection's TOC ("c.toc", when it
// reads) into an OGR feature with a geometry of the template's type.

#include "FuzzSupport.h"
#include "ShapeProbe.h"

#include "engine/shapes/shptoc/CollectionStamp.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace {

// The ids the index names, in file order (at most 256).
std::set<std::uint32_t> indexIds(const std::vector<fuzzsupport::File>& files) {
  std::set<std::uint32_t> ids;
  for (const auto& f : files) {
    if (f.name != "c.idx")
      continue;
    fuzzsupport::Cursor cursor(reinterpret_cast<const std::uint8_t*>(f.bytes.data()), f.bytes.size());
    cursor.skip(8);
    while (cursor.restSize() >= 12 && ids.size() < 256) {
      ids.insert(cursor.u32());
      cursor.skip(8);
    }
  }
  return ids;
}

void decode(const shptoc::TocFile& toc, const std::string& record) {
  for (const auto& t : toc.getShapeTemplates()) {
    OGRFeatureDefn* defn = new OGRFeatureDefn("shapes");
    defn->Reference();
    for (const auto& field : t.second.getFieldDefs())
      defn->AddFieldDefn(field.get());
    {
      OGRFeature feature(defn);
      const auto type = static_cast<OGRwkbGeometryType>(t.second.getGeometryType());
      if (OGRGeometry* g = OGRGeometryFactory::createGeometry(type))
        feature.SetGeometryDirectly(g);
      try {
        t.second.restoreFeatureData(&feature, record);
        if (const OGRGeometry* g = feature.GetGeometryRef()) {
          OGREnvelope e;
          g->getEnvelope(&e);
        }
      } catch (const std::exception&) {
      }
    }
    defn->Release();
  }
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::writeFramedFiles(data, size);
  const std::vector<fuzzsupport::File> files = fuzzsupport::unframe(data, size);
  const std::string folder = fuzzsupport::scratchFolder() + "/";

  shptoc::TocFile toc;
  try {
    toc.read(folder + "c.toc");
    fuzzsupport::probeToc(toc);
  } catch (const std::runtime_error&) {
    toc.clear();
  }
  // Whether the files come from one build: a table that belongs with its
  // index and data has their stamp. A missing file is left to the loader.
  const std::optional<std::uint32_t> indexStamp = shptoc::indexStamp(folder + "c.idx");
  const std::optional<std::uint32_t> dataStamp = shptoc::dataStamp(folder + "c.dat");
  const auto present = [&files](const std::string& name) {
    return std::any_of(files.begin(), files.end(), [&](const fuzzsupport::File& f) { return f.name == name; });
  };
  const bool bothPresent = present("c.idx") && present("c.dat");
  // Files without stamps belong together whatever the table's header word.
  const bool together = !bothPresent || (!indexStamp && !dataStamp) ||
                        (indexStamp == toc.getHeaderWord() && dataStamp == toc.getHeaderWord());
  if (shptoc::filesBelongTogether(toc.getHeaderWord(), folder + "c.idx", folder + "c.dat") != together)
    __builtin_trap();
  // The index and data the table loads with: its own, or those a rebuild
  // kept for it ("." + name + "." + header word), when either belongs.
  const auto partners = shptoc::partnersOf(toc.getHeaderWord(), folder + "c.idx", folder + "c.dat");
  if (partners && partners->first != folder + "c.idx" &&
      (!shptoc::filesBelongTogether(toc.getHeaderWord(), partners->first, partners->second) ||
       partners->first != shptoc::keptPath(folder + "c.idx", toc.getHeaderWord())))
    __builtin_trap();
  shptoc::LocalShapeDataLoader loader;
  try {
    loader.load(folder + "c.idx", folder + "c.dat");
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::set<std::uint32_t> ids = indexIds(files);
  // Every entry whose record runs past the data's end, and no other, fails
  // to read: counted where the index is small enough to ask it all.
  if (loader.indexSize() <= 64) {
    std::size_t failing = 0, known = 0;
    for (std::uint32_t id : ids) {
      try {
        loader.getData(id);
        ++known;
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()) == "error reading from data stream") {
          ++failing;
          ++known;
        }
      }
    }
    if (known == loader.indexSize() && failing != loader.recordsBeyondEnd())
      __builtin_trap();
  }
  const std::vector<std::uint32_t> listed = fuzzsupport::probeToc(toc);
  ids.insert(listed.begin(), listed.end());
  loader.setCallback([&toc](unsigned, std::string record) { decode(toc, record); });
  for (std::uint32_t id : ids) {
    try {
      loader.enqueueRequest(id, 1.0f);
    } catch (const std::runtime_error&) {
    }
  }
  // The same files read from the stream instead of held whole: every id
  // gives the same record or the same refusal, in any order.
  shptoc::LocalShapeDataLoader streamed(0);
  try {
    streamed.load(folder + "c.idx", folder + "c.dat");
  } catch (const std::runtime_error&) {
    __builtin_trap();
  }
  const auto read = [](shptoc::LocalShapeDataLoader& from, std::uint32_t id) {
    try {
      return "+" + from.getData(id);
    } catch (const std::runtime_error& e) {
      return std::string("-") + e.what();
    }
  };
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    if (read(loader, *it) != read(streamed, *it))
      __builtin_trap();
  return 0;
}

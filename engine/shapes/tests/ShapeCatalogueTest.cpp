// The catalogue of the shape database: shapes by identifier across
// collection keys, the collections of the keys, requests, renderables,
// groups, and what clearing keeps.

#include "engine/foundation/ini/INIFile.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

// Each test keeps the returned settings in a local declared before the catalogue built from them,
// so they are destroyed after it.
INIFile catalogueSettings(const std::string& text) {
  INIFile ini;
  std::istringstream in(text);
  ini.loadINI(in);
  return ini;
}

// Each call makes a new shapefile and a new table of contents, so comparing the toc pointer is
// enough to tell which collection a key was given.
ShapeCatalogue::Collection newCollection(int zone) {
  ShapeCatalogue::Collection collection;
  collection.shapefile = std::make_shared<shptoc::TocShapefile>();
  collection.toc = std::make_shared<shptoc::TocFile>();
  collection.utmZone = zone;
  return collection;
}

// The upper 16 bits of an identifier are its key and the lower 16 its place below that key:
// kSecondKey | 5 is 0x00020005, place 5 of key 2.
constexpr std::uint32_t kFirstKey = 0x00010000u;
constexpr std::uint32_t kSecondKey = 0x00020000u;

} // namespace

TEST(ShapeCatalogueTest, ShapesOfEveryKeyKeepTheirOwnPlaces) {
  // The setting makes Huts an aggregate, on which the filing under Huts and North below depends.
  const INIFile ini = catalogueSettings("NO_ENTRY_0=Huts\n");
  ShapeCatalogue catalogue(ini);
  // Place 5 is used under three keys, so a mix-up of keys would return another shape's path;
  // 0xFFFF is the highest place a key has.
  const std::uint32_t ids[] = {5, kFirstKey | 5, kSecondKey | 5, kSecondKey | 0xFFFF};
  for (std::uint32_t id : ids)
    catalogue.file(id, "Shape " + std::to_string(id), {"Peaks"});
  const ShapeCatalogue::Filed hut = catalogue.file(kFirstKey | 7, "Hut", {"Huts", "North"});

  EXPECT_EQ((std::vector<ShapeCatalogue::ShapeId>{5, kFirstKey | 5, kSecondKey | 5, kSecondKey | 0xFFFF}),
            catalogue.listed());
  for (std::uint32_t id : ids) {
    SCOPED_TRACE(id);
    ASSERT_NE(nullptr, catalogue.entryOf(id));
    EXPECT_EQ("/Peaks/Shape " + std::to_string(id), catalogue.entryOf(id)->getPath());
    EXPECT_EQ(1u, catalogue.filingsOf(id));
  }
  // An aggregating path files the shape under the aggregate, unlisted.
  EXPECT_EQ("/Huts", hut.entry->getPath());
  EXPECT_EQ(hut.entry, catalogue.entryOf(kFirstKey | 7));
  // Three kinds of unknown identifier: a free place under key 0, a free place just below a filed
  // one under key 2, and a key that was never used.
  EXPECT_EQ(nullptr, catalogue.entryOf(6));
  EXPECT_EQ(nullptr, catalogue.entryOf(kSecondKey | 4));
  EXPECT_EQ(nullptr, catalogue.entryOf(0x00300000u));

  // Beyond 32 bits there is no place: nothing is kept, nothing is found.
  const ShapeCatalogue::ShapeId wide = (ShapeCatalogue::ShapeId(1) << 40) | 5;
  catalogue.fileUnder(wide, hut.entry, true);
  catalogue.keepObject(wide, nullptr);
  catalogue.keepClassName(wide, "peak");
  std::string className;
  EXPECT_FALSE(catalogue.className(wide, className));
  EXPECT_EQ(nullptr, catalogue.entryOf(wide));
  EXPECT_EQ(4u, catalogue.listed().size());

  // Classes are kept per shape, an empty one too.
  catalogue.keepClassName(kFirstKey | 5, "");
  // The return value tells an empty class from no class at all, which the text alone could not.
  EXPECT_TRUE(catalogue.className(kFirstKey | 5, className));
  EXPECT_EQ("", className);
  EXPECT_FALSE(catalogue.className(5, className));
}

// Classes are kept per shape whatever their number: the first few hundred
// beside the shape's slot, later ones apart; a shape's new class replaces
// its old one either way, and clearing forgets them all.
TEST(ShapeCatalogueTest, EveryShapeKeepsItsLatestClassAmongHundredsOfClasses) {
  const INIFile ini = catalogueSettings("");
  ShapeCatalogue catalogue(ini);
  constexpr std::uint32_t kShapes = 600;
  // Within a round each shape has a class of its own, since 7 and 600 share no factor. Round 1
  // shifts the numbers by 300 and round 2 by 600, which is no shift at all: shape 1 has class 7,
  // then 307, then 7 again.
  const auto classOf = [](std::uint32_t shape, int round) {
    return "class " + std::to_string((shape * 7 + round * 300) % kShapes);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (std::uint32_t shape = 1; shape <= kShapes; ++shape)
      catalogue.keepClassName(shape, classOf(shape, round));
    // Reading starts only when all shapes of the round are written, so a write that disturbs
    // another shape's class is noticed.
    for (std::uint32_t shape = 1; shape <= kShapes; ++shape) {
      std::string className;
      ASSERT_TRUE(catalogue.className(shape, className)) << shape;
      EXPECT_EQ(classOf(shape, round), className) << shape;
      EXPECT_EQ(classOf(shape, round), catalogue.lookUpObject(shape, shape, false).className) << shape;
    }
  }
  std::string className;
  EXPECT_FALSE(catalogue.className(kShapes + 1, className));
  catalogue.clearShapes();
  for (std::uint32_t shape = 1; shape <= kShapes; ++shape)
    EXPECT_FALSE(catalogue.className(shape, className)) << shape;
  // A name already used before clearing must work again for a new shape, without leaning on
  // anything that was cleared.
  catalogue.keepClassName(9, "class 599");
  ASSERT_TRUE(catalogue.className(9, className));
  EXPECT_EQ("class 599", className);
}

// Identifiers that each open a key of their own at its highest place, as a
// table of contents may list them: what is kept grows with the shapes, not
// with the places below each one (once 65,536 slots a key, megabytes a
// shape).
TEST(ShapeCatalogueTest, ShapesSpreadOverEveryKeyKeepOnlyTheirOwnSlots) {
  const INIFile ini = catalogueSettings("");
  ShapeCatalogue catalogue(ini);
  // With 65,536 slots for each key this would come to about 1.3 billion slots; 20,000 are
  // expected.
  constexpr std::uint32_t kKeys = 20000;
  for (std::uint32_t key = 1; key <= kKeys; ++key) {
    const std::uint32_t id = key << 16 | 0xFFFFu;
    catalogue.file(id, "Shape", {"Spread"});
    EXPECT_TRUE(catalogue.markRequested(id));
  }
  EXPECT_EQ(catalogue.slotCount(), kKeys);
  EXPECT_EQ(catalogue.listed().size(), kKeys);
  EXPECT_EQ(catalogue.requestedIds().size(), kKeys);
  EXPECT_EQ(catalogue.filingsOf(7u << 16 | 0xFFFFu), 1u);
  // Asking about the free neighbouring place answers 0 and, as the next check shows, opens no slot
  // for it.
  EXPECT_EQ(catalogue.filingsOf(7u << 16 | 0xFFFEu), 0u);
  EXPECT_EQ(catalogue.slotCount(), kKeys);
  catalogue.clearShapes();
  EXPECT_EQ(catalogue.slotCount(), 0u);
}

TEST(ShapeCatalogueTest, AKeyKeepsItsCollectionAndAnUnknownKeyTakesTheCurrentOne) {
  const INIFile ini = catalogueSettings("");
  ShapeCatalogue catalogue(ini);
  const ShapeCatalogue::Collection network = newCollection(-1), local = newCollection(32), other = newCollection(33);

  catalogue.setCurrent(network);
  // Only the key of the identifier counts here: assigned through place 1, the collection is found
  // through place 9.
  catalogue.assignKey(kFirstKey | 1, local);
  EXPECT_EQ(local.toc, catalogue.select(kFirstKey | 9).toc);
  EXPECT_EQ(32, catalogue.current().utmZone);
  // Key 2 is new: it is given the current collection (local now) for good.
  EXPECT_EQ(local.toc, catalogue.select(kSecondKey | 1).toc);
  // Another current collection does not change key 2, which keeps what it was given at its first
  // use.
  catalogue.setCurrent(other);
  EXPECT_EQ(local.toc, catalogue.select(kSecondKey | 3).toc);
  catalogue.assignKey(3, network);

  // Key 0 alone was assigned the network collection and stays; keys 1 and 2 hold the local one and
  // are forgotten.
  catalogue.forgetCollectionsBut(network.toc.get());
  catalogue.setCurrent(other);
  // The order of these two selections matters. Selecting key 0 also makes its collection current
  // in place of the one just set, so the forgotten key 1 is then given the network collection.
  EXPECT_EQ(network.toc, catalogue.select(3).toc);
  EXPECT_EQ(network.toc, catalogue.select(kFirstKey | 1).toc) << "a forgotten key takes the current collection";

  catalogue.forgetCollections();
  // The current collection is forgotten as well, so a select has nothing to give and returns one
  // with a null toc.
  EXPECT_EQ(nullptr, catalogue.current().toc);
  EXPECT_EQ(nullptr, catalogue.select(3).toc);
}

TEST(ShapeCatalogueTest, RequestsRenderablesGroupsAndWhatClearingKeeps) {
  const INIFile ini = catalogueSettings("");
  ShapeCatalogue catalogue(ini);
  const ShapeCatalogue::Collection local = newCollection(32);
  catalogue.assignKey(kFirstKey, local);
  // The identifiers are filed out of numerical order, so the later checks can tell the order of
  // filing from the order of identifiers.
  for (std::uint32_t id : {kFirstKey | 3, kFirstKey | 1, 2u})
    catalogue.file(id, "Lift", {"Lifts"});
  catalogue.file(kFirstKey | 1, "Lift again", {"Views"});

  // True is returned for the first mark only, so the caller learns whether the request is new.
  EXPECT_TRUE(catalogue.markRequested(kFirstKey | 1));
  EXPECT_FALSE(catalogue.markRequested(kFirstKey | 1));
  EXPECT_TRUE(catalogue.wasRequested(kFirstKey | 1));
  EXPECT_FALSE(catalogue.wasRequested(kFirstKey | 3));
  catalogue.markReceived(2);
  EXPECT_EQ((std::set<std::uint32_t>{2}), catalogue.receivedIds());
  EXPECT_EQ((std::set<std::uint32_t>{kFirstKey | 1}), catalogue.requestedIds());
  // Filing a shape a second time raises its count, and entryOf then answers with the latest entry.
  EXPECT_EQ(2u, catalogue.filingsOf(kFirstKey | 1));
  EXPECT_EQ("/Views/Lift again", catalogue.entryOf(kFirstKey | 1)->getPath());

  // The first of a group owns the renderable the others hang below.
  EXPECT_EQ(kFirstKey | 3, catalogue.representative(77, kFirstKey | 3));
  EXPECT_EQ(kFirstKey | 3, catalogue.representative(77, kFirstKey | 1));
  // A renderable is adopted only where there is none yet, and the previous one is returned: 0
  // means that 40 was taken, 40 means that 41 was turned down.
  EXPECT_EQ(0u, catalogue.adoptRenderable(kFirstKey | 3, 40));
  EXPECT_EQ(40u, catalogue.adoptRenderable(kFirstKey | 3, 41));
  EXPECT_EQ(40u, catalogue.renderableOf(kFirstKey | 3));
  // Shape 2 gets the higher renderable number. The list 50, 40 returned by clearShapes is
  // therefore ordered by shape and not by renderable.
  catalogue.setRenderable(2, 50);
  catalogue.linkRenderable(40, kFirstKey | 3);
  catalogue.linkRenderable(41, kFirstKey | 1);
  catalogue.unlinkRenderables({41});
  // The second argument is the answer for a renderable without a link, so 41 gives 99 once it is
  // unlinked.
  EXPECT_EQ(kFirstKey | 3, catalogue.shapeOfRenderable(40, 0));
  EXPECT_EQ(99u, catalogue.shapeOfRenderable(41, 99));
  catalogue.unlist(kFirstKey | 1);
  // The order is that of filing, not of number. Unlisting also removes the entry of a shape that
  // was filed twice.
  EXPECT_EQ((std::vector<ShapeCatalogue::ShapeId>{kFirstKey | 3, 2}), catalogue.listed());
  EXPECT_EQ(nullptr, catalogue.entryOf(kFirstKey | 1));

  // Clearing hands back every renderable, by identifier, and keeps the
  // collections.
  EXPECT_EQ((std::vector<ShapeRenderableID>{50, 40}), catalogue.clearShapes());
  EXPECT_TRUE(catalogue.listed().empty());
  EXPECT_TRUE(catalogue.requestedIds().empty());
  EXPECT_EQ(nullptr, catalogue.entryOf(2));
  EXPECT_EQ(0u, catalogue.renderableOf(kFirstKey | 3));
  EXPECT_EQ(99u, catalogue.shapeOfRenderable(40, 99));
  EXPECT_TRUE(catalogue.tree().getRoot()->getChildren().empty());
  // Group 77 has lost its representative too, so the shape that asks first now takes that role.
  EXPECT_EQ(kFirstKey | 1, catalogue.representative(77, kFirstKey | 1));
  EXPECT_EQ(local.toc, catalogue.select(kFirstKey | 8).toc);
}

TEST(ShapeCatalogueTest, ReadersMeetFilingFromAnotherThread) {
  const INIFile ini = catalogueSettings("");
  ShapeCatalogue catalogue(ini);
  constexpr std::uint32_t kShapes = 3000;
  // A shape is filed before it is marked as requested, so a reader may find it listed for a moment
  // without its mark.
  std::thread filer([&catalogue] {
    for (std::uint32_t id = 0; id < kShapes; ++id) {
      catalogue.file(id, "Peak", {"Peaks"});
      catalogue.markRequested(id);
      catalogue.setRenderable(id, id + 1);
    }
  });
  std::size_t seen = 0;
  for (std::uint32_t round = 0; round < 200; ++round) {
    const std::vector<ShapeCatalogue::ShapeId> listed = catalogue.listed();
    // One thread files 0, 1, 2 and so on, so each snapshot must be that sequence without a gap,
    // wherever it ends.
    for (std::size_t i = 0; i < listed.size(); ++i)
      ASSERT_EQ(i, listed[i]);
    seen = listed.size();
    if (!listed.empty()) {
      // The middle shape must have its mark, since a later shape is already listed. The exception
      // is a list in which the middle is also the last entry, as with one or two shapes: 2 / 2 + 1
      // is 2, and that mark may still be on its way.
      EXPECT_TRUE(catalogue.wasRequested(static_cast<std::uint32_t>(listed.size() / 2)) ||
                  listed.size() / 2 + 1 == listed.size());
    }
  }
  filer.join();
  // How much the reader saw depends on timing, so only an upper bound is checked; after the join
  // the totals are exact.
  EXPECT_LE(seen, kShapes);
  EXPECT_EQ(kShapes, catalogue.listed().size());
  EXPECT_EQ(kShapes, catalogue.renderableOf(kShapes - 1));
}

/*
 * Packs small solid-colour images into texture atlases and checks where they land. The tests build
 * their own atlas, add images under names, then look a name up to get its page and its rectangle
 * as fractions of the page size. Page counts and the cursor show when packing moves on to a new
 * row, column or page. Later tests cover pixel conversion, failed lookups, borrowed pages, bounds
 * checks and a round trip through PNG files.
 */
#include "engine/terrain/texture/TextureAtlas.h"
#include "engine/terrain/texture/TextureMap.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The alpha argument matters only for STORAGE_I8888, where it overwrites every fourth byte after
// the fill; in other formats all bytes hold the value.
std::unique_ptr<ImageBuffer> solid(unsigned w, unsigned h, eStorageFormat format,
                                   unsigned char value, unsigned char alpha = 200) {
  auto image = std::make_unique<ImageBuffer>();
  image->init(w, h, format);
  std::memset(image->pixels(), value, image->byteSize());
  if (format == STORAGE_I8888)
    for (size_t i = 3; i < image->byteSize(); i += 4) image->pixels()[i] = alpha;
  return image;
}

// Valid only for pages with four bytes per pixel and no padding between rows.
const unsigned char* pixelAt(const ImageBuffer* page, unsigned x, unsigned y) {
  return page->pixels() + (static_cast<size_t>(y) * page->width() + x) * 4;
}

// Left, top, right and bottom as fractions of the page. EXPECT rather than ASSERT, so one call
// reports every edge that is off.
void expectRect(const Vector4<float>& r, float l, float t, float rr, float b) {
  EXPECT_FLOAT_EQ(r.x, l);
  EXPECT_FLOAT_EQ(r.y, t);
  EXPECT_FLOAT_EQ(r.z, rr);
  EXPECT_FLOAT_EQ(r.w, b);
}

} // namespace

TEST(AtlasPackingTest, RowsOfSmallImages) {
  TextureAtlas atlas(ATLAS_ROWS, 1024);
  auto icon = solid(32, 32, STORAGE_I8888, 9);
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(atlas.add("icon" + std::to_string(i), icon.get()));
  EXPECT_EQ(atlas.pageCount(), 1u);
  Vector4<float> r;
  ASSERT_NE(atlas.getPage("icon0", r), nullptr);
  // 32 / 1024 = 0.03125, so an icon covers 1/32 of the page in each direction.
  expectRect(r, 0.0f, 0.0f, 0.03125f, 0.03125f);
  atlas.getPage("icon1", r);
  expectRect(r, 0.03125f, 0.0f, 0.0625f, 0.03125f);
  // 32 icons fill the first row; the 33rd starts row 2 at (0, 32).
  atlas.getPage("icon32", r);
  expectRect(r, 0.0f, 0.03125f, 0.03125f, 0.0625f);
  // The cursor is the top left corner of the next free place: just right of icon32, in the row
  // that starts at y = 32.
  EXPECT_EQ(atlas.cursorX(), 32u);
  EXPECT_EQ(atlas.cursorY(), 32u);
}

// An image as wide as the page size gets a page cut to its height, rounded up to a power of two:
// 10 becomes 16, so the bottom edge is 10 / 16 = 0.625.
TEST(AtlasPackingTest, ImageAsLargeAsThePageGetsItsOwn) {
  TextureAtlas atlas(ATLAS_ROWS, 1024);
  auto small = solid(32, 32, STORAGE_I8888, 1);
  auto wide = solid(1024, 10, STORAGE_I8888, 2);
  ASSERT_TRUE(atlas.add("small", small.get()));
  ASSERT_TRUE(atlas.add("wide", wide.get()));
  EXPECT_EQ(atlas.pageCount(), 2u);
  Vector4<float> r;
  const ImageBuffer* page = atlas.getPage("wide", r);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->width(), 1024u);
  EXPECT_EQ(page->height(), 16u);
  expectRect(r, 0.0f, 0.0f, 1.0f, 0.625f);
  // The shared page stays current with its cursor unmoved, so the next small image would still go
  // beside the first one.
  EXPECT_EQ(atlas.currentPage(), 0);
  EXPECT_EQ(atlas.cursorX(), 32u);
  EXPECT_EQ(atlas.cursorY(), 0u);
}

TEST(AtlasPackingTest, NoPackingGivesEveryImageAPage) {
  TextureAtlas atlas(ATLAS_NO_PACKING, 1024);
  auto odd = solid(3, 5, STORAGE_I8888, 1);
  auto dot = solid(1, 1, STORAGE_I8888, 1);
  ASSERT_TRUE(atlas.add("odd", odd.get()));
  ASSERT_TRUE(atlas.add("dot", dot.get()));
  EXPECT_EQ(atlas.pageCount(), 2u);
  // No page is open for sharing in this mode, hence -1 although two pages exist.
  EXPECT_EQ(atlas.currentPage(), -1);
  Vector4<float> r;
  const ImageBuffer* page = atlas.getPage("odd", r);
  EXPECT_EQ(page->width(), 4u);
  EXPECT_EQ(page->height(), 8u);
  // 3 x 5 rounds up to 4 x 8, which gives 3 / 4 and 5 / 8.
  expectRect(r, 0.0f, 0.0f, 0.75f, 0.625f);
  page = atlas.getPage("dot", r);
  // A single pixel still gets a page of 2 x 2, not 1 x 1.
  EXPECT_EQ(page->width(), 2u);
  EXPECT_EQ(page->height(), 2u);
}

TEST(AtlasPackingTest, ColumnsStartNewColumnsAndPages) {
  TextureAtlas atlas(ATLAS_COLUMNS, 64);
  auto square = solid(40, 40, STORAGE_I8888, 1);
  ASSERT_TRUE(atlas.add("a", square.get()));
  // 40 + 40 > 64 below the first; a new column at x = 40 is too narrow too.
  ASSERT_TRUE(atlas.add("b", square.get()));
  EXPECT_EQ(atlas.pageCount(), 2u);
  EXPECT_EQ(atlas.currentPage(), 1);
  Vector4<float> r;
  EXPECT_EQ(atlas.getPage("b", r), atlas.page(1));
  expectRect(r, 0.0f, 0.0f, 0.625f, 0.625f);

  // Here the second strip does not fit below the first either (40 + 40 > 64), but a new column
  // from x = 10 to 20 does, so the page count stays at 1.
  TextureAtlas tall(ATLAS_COLUMNS, 64);
  auto strip = solid(10, 40, STORAGE_I8888, 1);
  tall.add("1", strip.get());
  tall.add("2", strip.get());
  tall.getPage("2", r);
  expectRect(r, 10.0f / 64, 0.0f, 20.0f / 64, 40.0f / 64);
  EXPECT_EQ(tall.pageCount(), 1u);
}

// The images are 2 pixels wide and sit side by side: rgb at x = 0, rgba at x = 2, grey at x = 4.
// Three-byte pixels become opaque, while four-byte pixels keep their own alpha, here 7.
TEST(AtlasPackingTest, PixelsByFormat) {
  TextureAtlas atlas(ATLAS_ROWS, 16);
  auto rgb = solid(2, 2, STORAGE_I888, 50);
  auto rgba = solid(2, 2, STORAGE_I8888, 60, 7);
  auto grey = solid(2, 2, STORAGE_8, 70);
  ASSERT_TRUE(atlas.add("rgb", rgb.get()));
  ASSERT_TRUE(atlas.add("rgba", rgba.get()));
  EXPECT_TRUE(atlas.add("grey", grey.get())); // copied as nothing, still true
  const ImageBuffer* page = atlas.page(0);
  EXPECT_EQ(std::vector<int>(pixelAt(page, 1, 1), pixelAt(page, 1, 1) + 4),
            (std::vector<int>{50, 50, 50, 255}));
  EXPECT_EQ(std::vector<int>(pixelAt(page, 3, 0), pixelAt(page, 3, 0) + 4),
            (std::vector<int>{60, 60, 60, 7}));
  EXPECT_EQ(std::vector<int>(pixelAt(page, 4, 0), pixelAt(page, 4, 0) + 4),
            (std::vector<int>{0, 0, 0, 0}));
  // Outside every image the page stays transparent black.
  EXPECT_EQ(pixelAt(page, 10, 10)[3], 0);
}

TEST(AtlasPackingTest, UnknownNamesAndNullImages) {
  TextureAtlas atlas(ATLAS_ROWS, 64);
  // Starting values that no lookup would produce show that a failed one leaves the rectangle
  // untouched.
  Vector4<float> r(0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(atlas.getPage("missing", r), nullptr);
  expectRect(r, 0.1f, 0.2f, 0.3f, 0.4f);
  // The cast selects the overload that takes an image, since add also accepts a file path. The
  // refused image must leave neither a name nor a page behind.
  EXPECT_FALSE(atlas.add("null", static_cast<ImageBuffer*>(nullptr)));
  EXPECT_EQ(atlas.getPage("null", r), nullptr);
  EXPECT_EQ(atlas.pageCount(), 0u);
}

TEST(AtlasPackingTest, TextureMapBorrowsThePage) {
  TextureAtlas atlas(ATLAS_ROWS, 64);
  auto image = solid(8, 4, STORAGE_I8888, 7);
  ASSERT_TRUE(atlas.add("icon", image.get()));
  Vector4<float> r(0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(atlas.getTextureMap("missing", r), nullptr);
  expectRect(r, 0.1f, 0.2f, 0.3f, 0.4f);
  {
    auto map = atlas.getTextureMap("icon", r);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->image(), atlas.page(0));
    // The map covers the whole 64 x 64 page, not the 8 x 4 icon; the rectangle is what narrows it
    // down to the icon.
    EXPECT_EQ(map->getWidth(), 64u);
    EXPECT_EQ(map->getHeight(), 64u);
    // Without OWNS_INPUT the map does not take over the page, which remains the atlas's. The inner
    // scope ends the map's life so that the page can be read afterwards.
    EXPECT_EQ(map->mode() & TextureMap::OWNS_INPUT, 0u);
    Vector4<float> expected;
    atlas.getPage("icon", expected);
    expectRect(r, expected.x, expected.y, expected.z, expected.w);
  }
  // The page outlives the map that borrowed it.
  ASSERT_EQ(atlas.pageCount(), 1u);
  EXPECT_EQ(atlas.page(0)->width(), 64u);
}

// The second copy takes the next free place instead of overwriting the first: the name now yields
// x from 8 / 64 to 16 / 64.
TEST(AtlasPackingTest, AddingANameAgainReplacesIt) {
  TextureAtlas atlas(ATLAS_ROWS, 64);
  auto a = solid(8, 8, STORAGE_I8888, 1);
  atlas.add("x", a.get());
  atlas.add("x", a.get());
  Vector4<float> r;
  atlas.getPage("x", r);
  expectRect(r, 0.125f, 0.0f, 0.25f, 0.125f);
}

TEST(AtlasPackingTest, CopiesRefuseSpansOutsideThePage) {
  TextureAtlas atlas(ATLAS_ROWS, 64);
  auto image = solid(4, 4, STORAGE_I8888, 1);
  ImageBuffer page;
  page.init(8, 8, STORAGE_I8888);
  // 4 + 4 = 8 just touches the page's edge and is accepted; an offset of 5 would reach 9, in x as
  // well as in y.
  EXPECT_TRUE(atlas.copyImage(image.get(), &page, 4, 4));
  EXPECT_FALSE(atlas.copyImage(image.get(), &page, 5, 0));
  EXPECT_FALSE(atlas.copyImage(image.get(), &page, 0, 5));
  EXPECT_FALSE(atlas.copyPixelRow(image.get(), &page, 4, 0, 0)); // row past the image
  // Row 3 is the last of the four rows, so it is still accepted.
  EXPECT_TRUE(atlas.copyPixelRow(image.get(), &page, 3, 0, 0));
}

TEST(AtlasPackingTest, LoadsFilesAndSavesTheCurrentPage) {
  testsupport::TempDir dir;
  auto image = solid(5, 3, STORAGE_I888, 90);
  const std::string png = (dir / "icon.png").string();
  ASSERT_TRUE(ImageCodec::saveToFile(png, image.get()));
  TextureAtlas atlas(ATLAS_ROWS, 32);
  // Saving fails while nothing has been added, as there is no current page yet.
  EXPECT_FALSE(atlas.saveCurrentAtlas((dir / "none.png").string(), ImageCodec::IMAGE_PNG));
  EXPECT_TRUE(atlas.add("icon", png));
  EXPECT_FALSE(atlas.add("missing", (dir / "missing.png").string()));
  Vector4<float> r;
  EXPECT_EQ(atlas.getPage("missing", r), nullptr);
  const std::string out = (dir / "atlas.png").string();
  ASSERT_TRUE(atlas.saveCurrentAtlas(out, ImageCodec::IMAGE_BY_NAME));
  std::unique_ptr<ImageBuffer> saved(ImageCodec::loadFromFile(out));
  ASSERT_TRUE(saved);
  // The whole 32 x 32 page is saved, not just the 5 x 3 icon. PNG is lossless, so the first pixel
  // comes back as exactly 90, with the alpha of 255 given to three-byte images.
  EXPECT_EQ(saved->width(), 32u);
  EXPECT_EQ(saved->format(), STORAGE_I8888);
  EXPECT_EQ(saved->pixels()[0], 90);
  EXPECT_EQ(saved->pixels()[3], 255);
}

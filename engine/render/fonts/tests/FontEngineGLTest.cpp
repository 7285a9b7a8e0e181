// The text engine on a real (offscreen) GL context: font selection by
// family and size, alternatives, glyph atlases, and labels drawn with their
// effects and turns, checked on the pixels.

#include "engine/foundation/util/FileScanner.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/fonts/tests/FontFixtures.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/tests/GLTestContext.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace fonttest;
using korvaneGL::Fn;

namespace {

// Small enough to scan whole frames pixel by pixel. The labels of draw() are anchored at the
// centre, (80, 40).
constexpr int W = 160, H = 80;
using Matrix = Matrix4x4T<float>;

// The texture limit a test chooses instead of the context's.
class LimitAllocator : public OpenGLFontAllocator {
public:
  // Fixing the limit makes results that depend on it the same on every driver; 4096, for instance,
  // caps the font size at 244.
  explicit LimitAllocator(unsigned limit) : m_limit(limit) {}
  unsigned textureSizeLimit() const override { return m_limit; }

private:
  unsigned m_limit;
};

// Yields no resource and is not an OpenGLFontAllocator, so the renderer has no allocator it can
// use for an atlas.
class NotOpenGLAllocator : public FontAllocator {
public:
  FontResource* createFontResource(const FontProvider&) override { return nullptr; }
};

// Coverage of the label colour in a frame read back.
struct Frame {
  std::vector<unsigned char> rgba; // rows from the bottom
  // Reading outside the frame gives 0, so callers may pass shifted coordinates such as (x - d, y +
  // d) without checking the bounds.
  int at(int x, int y, int channel) const {
    if (x < 0 || y < 0 || x >= W || y >= H)
      return 0;
    // Four bytes per pixel, row after row: the green of pixel (1, 2) is at (2 * 160 + 1) * 4 + 1 =
    // 1285.
    return rgba[(static_cast<std::size_t>(y) * W + x) * 4 + channel];
  }
  int red(int x, int y) const { return at(x, y, 0); }
  int green(int x, int y) const { return at(x, y, 1); }

  struct Box {
    // The box starts inside out, so the first pixel found sets all four sides. When nothing is
    // found, width() is -1 - 160 + 1 = -160, which a check for a minimum width catches.
    int left = W, right = -1, bottom = H, top = -1;
    int width() const { return right - left + 1; }
    int height() const { return top - bottom + 1; }
    // Both edges are inclusive, hence the + 1: columns 70 to 89 have their centre at 80.0, the
    // border between pixels 79 and 80.
    double centreX() const { return (left + right + 1) / 2.0; }
  };
  // Where the channel is above the threshold.
  Box box(int channel, int threshold = 100) const {
    Box b;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (at(x, y, channel) > threshold) {
          b.left = std::min(b.left, x), b.right = std::max(b.right, x);
          b.bottom = std::min(b.bottom, y), b.top = std::max(b.top, y);
        }
    return b;
  }
  int count(int channel, int threshold = 100) const {
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        n += at(x, y, channel) > threshold;
    return n;
  }
};

class FontEngineGL : public ::testing::Test {
protected:
  // The engine outlives each case within the process, so this is both the value expected at the
  // start and the one TearDown restores.
  static constexpr unsigned kStartingFixedSize = 35;

  void SetUp() override {
    // The context has to exist before anything that calls GL, such as the clear() at the end of
    // this method.
    context = std::make_unique<korvaneGL::OffscreenGLContext>(W, H);
    // A fatal failure in SetUp makes googletest skip the test body, so no case runs without a
    // context. TearDown still runs.
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
    sans = folder.add(dejaVu("DejaVuSans.ttf"), "DejaVuSans.ttf");
    sansBold = folder.add(dejaVu("DejaVuSans-Bold.ttf"), "DejaVuSans-Bold.ttf");
    // The paths returned by add() are kept because some cases look for them in the log, to tell
    // which file was mapped.
    liberationSans = folder.add(liberation("LiberationSans-Regular.ttf"), "LibSans.ttf");
    clear();
  }
  void TearDown() override {
    OpenGLFontEngine& engine = OpenGLFontEngine::getInstance();
    // Closes a pass that a case left open; without one it does nothing, so no check is needed. It
    // comes first because the steps below take away the atlases, the manager and the context that
    // a pass uses.
    engine.endRender();
    engine.clearFontCache(); // its textures belong to this test's context
    // The next case finds the size the engine starts with.
    engine.setFixedFontSize(kStartingFixedSize);
    // The manager goes while its context still exists, and the next SetUp asks for an instance
    // again. Shaders that a case added or removed do not carry over.
    RenderManager::destroyInstance();
    context.reset();
  }

  // The engine is the process's and never forgets an alternative family:
  // a case about a first start runs `body` in a new process of this
  // program, whose engine no other case has touched.
  void inOwnProcess(const std::function<void()>& body) {
    // In the threadsafe style the child starts the program anew and runs this case from its
    // beginning, with its own SetUp, context and font folder. The fast style would fork and
    // inherit the engine as earlier cases left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in the child alone. Its failed expectations reach the parent only through the
    // exit status, so leave() must follow the body in the same statement.
    EXPECT_EXIT((body(), leave()), ::testing::ExitedWithCode(0), "");
  }
  // The new process ends here, without its fixture's destructor: the font
  // folder it made goes now.
  [[noreturn]] void leave() {
    // Turns failed expectations into status 1, which the parent's EXPECT_EXIT then reports as a
    // failure.
    const bool failed = HasFailure();
    boost::system::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be deleted leaves
    // the result of the case unchanged.
    boost::filesystem::remove_all(folder.path(), ec);
    std::exit(failed ? 1 : 0);
  }

  // A repeated call sets up the same engine object again: the allocator is replaced, while
  // alternatives that could be mapped are added to those already known.
  OpenGLFontEngine& initialize(FontAllocator* allocator,
                               const std::vector<std::string>& alternatives = {"DejaVu Sans"}) {
    return OpenGLFontEngine::initializeEngine(96, 96, {folder.path()}, new BoostFileScanner,
                                              allocator, 0.05f, alternatives);
  }

  // Eye space (x, y) in pixels from the bottom-left, z within +-100.
  void pixelProjection() {
    Matrix p = Matrix::identity();
    // Column-major, with the translation in m[12] and m[13]. At x = 160 this gives 160 * 2 / 160 -
    // 1 = 1, the right edge, and x = 80 gives 0. A z of 100 becomes -1, the near plane.
    p.m[0] = 2.0f / W, p.m[5] = 2.0f / H, p.m[10] = -0.01f;
    p.m[12] = -1.0f, p.m[13] = -1.0f;
    manager->setProjectionMatrix(p);
  }

  void clear() {
    auto& f = korvaneGL::gl();
    // On black, a non-zero red, green or blue value can only come from the label.
    f.ClearColor(0, 0, 0, 1);
    // Depth is cleared as well, so nothing left by an earlier label of the same case can affect
    // the next one.
    f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // One label in its own pass, on a cleared frame.
  Frame draw(const std::string& text, FontRenderer::FontEffect effect, std::uint32_t colour,
             int orientation = 0, int dx = 0, int dy = 0, float scale = 1.0f) {
    OpenGLFontEngine& engine = OpenGLFontEngine::getInstance();
    clear();
    pixelProjection();
    engine.setDisplayOrientation(orientation);
    engine.beginRender(manager);
    engine.setFontColor(colour);
    // Colours are packed with red in the lowest byte and alpha in the highest. With a red effect
    // and green text, channel 0 shows the effect passes and channel 1 the text, and they can be
    // measured separately.
    engine.setEffectColor(0xFF0000FFu); // opaque red
    // Must follow beginRender, which resets the effect to None; set earlier, it would be lost.
    engine.setFontEffect(effect);
    engine.renderTextIn3DSpace(W / 2, H / 2, 0, text, dx, dy, scale, Matrix::identity());
    engine.endRender();
    return Frame{testsupport::readFrame(*context)};
  }

  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  // Not owned: the pointer is invalid once TearDown has destroyed the instance.
  RenderManager* manager = nullptr;
  FontFolder folder;
  std::string sans, sansBold, liberationSans;
};

constexpr std::uint32_t Green = 0xFF00FF00u; // opaque (0, 255, 0)

} // namespace

TEST_F(FontEngineGL, AskingBeforeInitialisingSaysSo) {
  inOwnProcess([&] {
    {
      // This capture ends with the block, so the one after it counts only messages written once
      // the engine is initialised.
      testsupport::LogCapture log;
      OpenGLFontEngine& before = OpenGLFontEngine::getInstance();
      EXPECT_EQ(log.count("[e] Initialize FontEngine before requesting an instance of it!"), 1u);
      EXPECT_FALSE(OpenGLFontEngine::isInitialized());
      // Initialising sets up the object that the early request already returned, so a reference
      // taken before stays usable.
      EXPECT_EQ(&initialize(new OpenGLFontAllocator), &before);
    }
    testsupport::LogCapture log;
    OpenGLFontEngine::getInstance();
    EXPECT_EQ(log.count("Initialize FontEngine"), 0u);
    EXPECT_TRUE(OpenGLFontEngine::isInitialized());
    EXPECT_EQ(OpenGLFontEngine::getInstance().getDeviceResolutionX(), 96u);
    EXPECT_FLOAT_EQ(OpenGLFontEngine::getInstance().getRelativeEffectOffset(), 0.05f);
  });
}

TEST_F(FontEngineGL, RendersAtTheFixedSizeAndScalesTheRest) {
  OpenGLFontEngine& engine = initialize(new LimitAllocator(4096));
  EXPECT_EQ(engine.fixedFontSize(), kStartingFixedSize);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 70, 1));
  EXPECT_EQ(engine.getFontSize(), 35u);
  // Both base classes have a getter of this name, so the calls are qualified. 70 pixels asked at a
  // fixed 35 give 70 / 35 = 2 in the provider and in the renderer, while the atlas key holds 35
  // and not 70.
  EXPECT_FLOAT_EQ(engine.FreeTypeFontProvider::getAdditionalFontScale(), 2.0f);
  EXPECT_FLOAT_EQ(engine.OpenGLFontRenderer::getAdditionalFontScale(), 2.0f);
  ASSERT_NE(engine.currentResource(), nullptr);
  EXPECT_EQ(engine.currentResource()->fontInfo(), FontDescriptor("DejaVu Sans", 35, 1));

  // Without a fixed size the texture limit caps the size.
  engine.setFixedFontSize(0);
  // A limit of 4096 allows 244 pixels. 20 and 244 are rendered as asked with scale 1; 300 is
  // rendered at 244 and scaled by 300 / 244, about 1.23. The lower-case family name must find the
  // same font.
  const std::pair<unsigned, unsigned> cases[] = {{20, 20}, {244, 244}, {300, 244}};
  for (const auto& k : cases) {
    ASSERT_TRUE(engine.selectFont("dejavu sans", k.first, 1)) << k.first;
    EXPECT_EQ(engine.getFontSize(), k.second) << k.first;
    EXPECT_FLOAT_EQ(engine.OpenGLFontRenderer::getAdditionalFontScale(),
                    static_cast<float>(k.first) / k.second);
  }
  testsupport::LogCapture log;
  EXPECT_FALSE(engine.selectFont("DejaVu Sans", 0, 1)); // no size to render
  EXPECT_FALSE(engine.selectFont("", 12, 1));
  // Refused selections leave the font as it was: 244 is still the size from the last case of the
  // loop.
  EXPECT_EQ(engine.getFontSize(), 244u);
}

TEST(FontEngineSizes, TheSizeLimitFollowsTheTextureLimit) {
  // The non-zero pairs fit limit / 16 less the limit's power of two: 4096 is 2 to the 12th, and
  // 256 - 12 = 244. A limit of 0 must give 0 and not wrap around.
  const std::pair<unsigned, unsigned> cases[] = {
      {0, 0}, {1024, 54}, {2048, 117}, {4096, 244}, {8192, 499}, {16384, 1010}};
  for (const auto& k : cases)
    EXPECT_EQ(OpenGLFontEngine::pixelSizeLimit(k.first), k.second) << k.first;
}

TEST_F(FontEngineGL, WithoutAnyAlternativeArialIsTheLastResort) {
  inOwnProcess([&] {
    testsupport::LogCapture log;
    OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator, {"No Such Font", "Nor This"});
    // Names that cannot be mapped are not kept; Arial enters the list only because nothing else
    // was left.
    EXPECT_EQ(engine.alternativeFonts(), (std::vector<std::string>{"Arial"}));
    EXPECT_EQ(log.count("[e] None of the alternative fonts are available."), 1u);
    EXPECT_EQ(log.count("[e] Alternative font could not be mapped: No Such Font"), 1u);
    EXPECT_EQ(log.count("[e] Alternative font could not be mapped: Nor This"), 1u);

    // Arial itself is not shipped: its stand-in Liberation Sans is drawn.
    ASSERT_TRUE(engine.selectFont("Unknown Family", 16, 1));
    EXPECT_EQ(engine.getFontName(), "Liberation Sans");
    EXPECT_EQ(log.count("[w 10] Could not map desired font \"Unknown Family\". Trying alternative "
                        "font instead."),
              1u);
    // The message contains the path, so this confirms which file was chosen as well as which
    // family.
    EXPECT_EQ(log.count("[w 10] Fallback font " + liberationSans + " successfully mapped."), 1u);
  });
}

TEST_F(FontEngineGL, AlternativesAreTriedInOrderAndKeptOnce) {
  inOwnProcess([&] {
    testsupport::LogCapture log;
    OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator, {"Missing", "DejaVu Sans"});
    // The second call names DejaVu Sans again. It is mapped and logged a second time, hence the
    // count of 2 below, but stays in the list once and ahead of Liberation Sans.
    initialize(new OpenGLFontAllocator, {"DejaVu Sans", "Liberation Sans"});
    EXPECT_EQ(engine.alternativeFonts(),
              (std::vector<std::string>{"DejaVu Sans", "Liberation Sans"}));
    EXPECT_EQ(log.count("[w 10] Alternative font DejaVu Sans successfully mapped."), 2u);
    EXPECT_EQ(log.count("None of the alternative fonts"), 0u);

    // Bold asked of an unknown family: the alternative's bold file.
    ASSERT_TRUE(engine.selectFont("Unknown", 16, 4));
    EXPECT_EQ(engine.getFontName(), "DejaVu Sans");
    EXPECT_EQ(log.count("Fallback font " + sansBold + " successfully mapped."), 1u);
  });
}

TEST_F(FontEngineGL, WhenNoFallbackWorksTheCurrentFontStays) {
  FontFolder lone;
  // The fixture's own folder is not given to the engine here, so the serif is the family it can
  // find in this case, even if earlier cases left "DejaVu Sans" among the alternatives.
  lone.add(dejaVu("DejaVuSerif.ttf"), "Serif.ttf");
  OpenGLFontEngine& engine = OpenGLFontEngine::initializeEngine(
      72, 72, {lone.path()}, new BoostFileScanner, new OpenGLFontAllocator, 0.05f, {});
  ASSERT_TRUE(engine.selectFont("DejaVu Serif", 12, 1));
  // The first test folder is still in the set; its files went with it.
  testsupport::LogCapture log;
  EXPECT_FALSE(engine.selectFont("Unknown", 12, 1));
  EXPECT_EQ(log.count("[e] No fallback font found."), 1u);
  // Provider and renderer each keep a current font; both must still be the serif, or metrics and
  // atlas would no longer match.
  EXPECT_EQ(engine.getFontName(), "DejaVu Serif");
  EXPECT_EQ(engine.currentResource()->fontInfo().name, "DejaVu Serif");
}

TEST_F(FontEngineGL, EachFontKeyGetsOneAtlasUntilTheCacheIsCleared) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  // The cache owns the resource, so this pointer is compared only before clearFontCache destroys
  // it.
  const OpenGLFontResource* first = engine.currentResource();
  // Counting starts after the first selection. Repeating the same key uploads nothing, so the
  // single upload counted further down belongs to the bold style.
  korvaneGL::CallLog calls;
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  EXPECT_EQ(calls.count(Fn::TexImage2D), 0u);
  EXPECT_EQ(engine.currentResource(), first);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 4));
  EXPECT_EQ(calls.count(Fn::TexImage2D), 1u);
  EXPECT_EQ(calls.count(Fn::GenerateMipmap), 1u);
  EXPECT_EQ(engine.cachedResources(), 2u);

  engine.clearFontCache();
  EXPECT_EQ(engine.cachedResources(), 0u);
  EXPECT_EQ(engine.currentResource(), nullptr);
  // From here on an upload can only come from selecting the cleared font again, which needs a new
  // atlas although its key was used before.
  calls.clear();
  EXPECT_EQ(draw("Test", FontRenderer::None, Green).count(1), 0); // nothing to draw with
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  EXPECT_EQ(calls.count(Fn::TexImage2D), 1u);
  EXPECT_GT(draw("Test", FontRenderer::None, Green).count(1), 20);
}

TEST_F(FontEngineGL, AnAllocatorThatMakesNoOpenGLAtlasFailsTheSelection) {
  OpenGLFontEngine& engine = initialize(new NotOpenGLAllocator);
  EXPECT_EQ(engine.allocator(), nullptr);
  // The exception is caught by hand because its message is checked too, not only its type.
  try {
    engine.selectFont("DejaVu Sans", 14, 1);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Allocating OpenGL font resource failed!");
  }
}

TEST_F(FontEngineGL, TheAtlasIsTheSmallestPowerOfTwoRectangleTried) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  for (const unsigned size : {8u, 16u, 30u}) {
    ASSERT_TRUE(engine.selectFont("DejaVu Sans", size, 1));
    const OpenGLFontResource& atlas = *engine.currentResource();
    const unsigned w = atlas.atlasWidth(), h = atlas.atlasHeight();
    // A power of two has a single bit set: 256 & 255 is 0, whereas 192 & 191 is 128.
    EXPECT_EQ(w & (w - 1), 0u) << size;
    EXPECT_EQ(h & (h - 1), 0u) << size;
    EXPECT_EQ(atlas.getSize(), w * h);
    EXPECT_EQ(atlas.getBaseLine(), engine.getBaseLine());
    EXPECT_EQ(atlas.maxCharacters(), 256u);

    OpenGLFontAllocator measure;
    const unsigned shift = OpenGLFontAllocator::gapShift(engine.getMaxCharHeight());
    const unsigned gap = 1u << shift;
    // The search is repeated here independently of the allocator's choice. The largest unsigned
    // value makes the first width tried the best so far.
    unsigned bestArea = ~0u;
    // The widest glyph is rounded up to whole gaps to find the first width: 30 pixels with a gap
    // of 4 become 32, and (32 + 1) * 4 = 132 needs 256. Without a target and with height 0,
    // copyCharactersToTexture serves to return the height needed, so width times result is the
    // area.
    for (unsigned width = OpenGLFontAllocator::nextPowerOfTwo(
             ((engine.getMaxCharWidth() + gap - 1) / gap * gap + 1) * gap);
         width <= measure.textureSizeLimit(); width *= 2)
      bestArea = std::min(bestArea, width * measure.copyCharactersToTexture(
                                                 engine, nullptr, 0, width, 0, nullptr, shift));
    // Only areas are compared, so another shape of the same area would pass as well.
    EXPECT_EQ(w * h, bestArea) << size;
    // One texture for all 256 byte values means a text can be drawn without changing textures
    // between its glyphs.
    for (unsigned c = 0; c < 256; ++c)
      ASSERT_EQ(atlas[c].texture, atlas['a'].texture);
  }
}

TEST_F(FontEngineGL, ALimitBelowTheFirstWidthGivesALimitSquareAtlas) {
  OpenGLFontEngine& engine = initialize(new LimitAllocator(16));
  // With a fixed size the font is rendered at 30 even though the limit is 16; without one the
  // limit would cap the size and the glyphs would not outgrow the atlas.
  engine.setFixedFontSize(30);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 30, 1));
  const OpenGLFontResource& atlas = *engine.currentResource();
  EXPECT_EQ(atlas.atlasWidth(), 16u);
  EXPECT_EQ(atlas.atlasHeight(), 16u);
  EXPECT_EQ(atlas.getSize(), 256u);
  // What did not fit is an empty quad with its advance.
  EXPECT_EQ(atlas['W'].quadWidth, 0);
  // Keeping the advance leaves the layout intact: the letters after a glyph that did not fit stay
  // where they would have been.
  EXPECT_EQ(atlas['W'].xAdvance, engine.getCharXAdvance('W'));
}

TEST_F(FontEngineGL, ALabelIsCentredOnItsAnchorWithItsBaselineThere) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 20, 1));
  const Frame frame = draw("HHHH", FontRenderer::None, Green);
  testsupport::keepFrame(*context, "label_centred");
  const Frame::Box box = frame.box(1);
  ASSERT_GT(box.width(), 20);
  // The advances that are centred include the space beside the letters, so the centre of the drawn
  // pixels may lie slightly off 80.
  EXPECT_NEAR(box.centreX(), W / 2.0, 1.5);
  // H has no part below the baseline, so its lowest row is the anchor's row, 40.
  EXPECT_NEAR(box.bottom, H / 2, 1);                             // on the baseline
  EXPECT_NEAR(box.height(), engine.getCharHeight('H'), 1);
  EXPECT_EQ(frame.count(0, 30), 0); // no effect, no red

  // Moved left by dx, raised by dy, both in text pixels, and scaled.
  const Frame::Box moved = draw("HHHH", FontRenderer::None, Green, 0, 10, 6).box(1);
  EXPECT_NEAR(moved.centreX(), box.centreX() - 10, 1);
  EXPECT_NEAR(moved.bottom, box.bottom + 6, 1);
  const Frame::Box scaled = draw("HHHH", FontRenderer::None, Green, 0, 10, 6, 2.0f).box(1);
  EXPECT_NEAR(scaled.width(), 2 * box.width(), 3);
  // The shift is in text pixels and grows with the scale: dx 10 at scale 2 moves the label 20
  // window pixels left, and dy 6 raises it by 12.
  EXPECT_NEAR(scaled.centreX(), box.centreX() - 20, 2);
  EXPECT_NEAR(scaled.bottom, box.bottom + 12, 2);
}

TEST_F(FontEngineGL, AShadowIsTheTextAgainOffsetRightAndDownInTheEffectColour) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  engine.setRelativeEffectOffset(0.125f); // d = 4 pixels at size 32
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 32, 1));
  const Frame plain = draw("Test", FontRenderer::None, Green);
  korvaneGL::CallLog calls;
  const Frame shadowed = draw("Test", FontRenderer::Shadow, Green);
  testsupport::keepFrame(*context, "label_shadow");
  // One draw for the shadow and one for the text; the plain label was drawn before counting began.
  EXPECT_EQ(calls.count(Fn::DrawArrays), 2u);

  const int d = 4;
  int shadowOnly = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The text lies on top of its shadow.
      if (plain.green(x, y) > 250) {
        ASSERT_GT(shadowed.green(x, y), 240) << x << "," << y;
      }
      if (shadowed.red(x, y) > 120 && shadowed.green(x, y) < 20) {
        ++shadowOnly;
        // Red only where the text lies d to the left and d up.
        ASSERT_GT(plain.green(x - d, y + d), 40) << x << "," << y;
      }
    }
  EXPECT_GT(shadowOnly, 30);
  // The shadow's box is the text's, moved.
  const Frame::Box text = plain.box(1), shadow = shadowed.box(0);
  // The offset, 0.125 * 32, is exactly 4 whole pixels, so the shadow falls on the same pixel grid
  // as the text and its edges can be compared without a tolerance.
  EXPECT_EQ(shadow.right, text.right + d);
  EXPECT_EQ(shadow.bottom, text.bottom - d);

  // Half-transparent text: its shadow takes the text's alpha.
  const Frame faint = draw("Test", FontRenderer::Shadow, 0x8000FF00u);
  // Only pixels that the text leaves empty are looked at, so what remains is shadow alone. The
  // effect colour is opaque, but the text's alpha of 0x80 must apply: full red over black then
  // reads about 128.
  int strongest = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (plain.green(x, y) < 5)
        strongest = std::max(strongest, faint.red(x, y));
  EXPECT_NEAR(strongest, 128, 6);
}

TEST_F(FontEngineGL, EffectsDrawTheirPassesBeforeTheText) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  // The counts include the text itself: 8 passes around it for an outline, 4 for a diagonal
  // outline or a soft shadow, 1 for a plain shadow.
  const std::pair<FontRenderer::FontEffect, std::size_t> cases[] = {
      {FontRenderer::None, 1},    {FontRenderer::Outline, 9},   {FontRenderer::DiagonalOutline, 5},
      {FontRenderer::Shadow, 2},  {FontRenderer::SoftShadow, 5}};
  engine.setRelativeEffectOffset(0.1f);
  for (const auto& k : cases) {
    korvaneGL::CallLog calls;
    const Frame frame = draw("Ab", k.first, Green);
    EXPECT_EQ(calls.count(Fn::DrawArrays), k.second) << k.first;
    // Red must appear exactly when there is an effect, which also shows that the extra draws use
    // the effect colour.
    EXPECT_EQ(frame.count(0, 100) > 0, k.first != FontRenderer::None) << k.first;
  }
}

TEST_F(FontEngineGL, BeginRenderResetsTheEffectAndAnEmptyTextTouchesNothing) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  engine.setFontEffect(FontRenderer::Outline);
  engine.beginRender(manager);
  EXPECT_EQ(engine.getFontEffect(), FontRenderer::None);
  EXPECT_TRUE(engine.isRendering());
  {
    korvaneGL::CallLog calls;
    // The pass is open and a font is selected, so the empty text alone must be the reason that no
    // GL call is made.
    engine.renderTextIn3DSpace(10, 10, 0, "", 0, 0, 1.0f, Matrix::identity());
    EXPECT_EQ(calls.total(), 0u);
  }
  engine.endRender();
  EXPECT_FALSE(engine.isRendering());
  korvaneGL::CallLog calls;
  engine.endRender(); // a second end does nothing
  EXPECT_EQ(calls.total(), 0u);
}

TEST_F(FontEngineGL, TurnedDisplaysTurnTheLabelAroundItsAnchor) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 18, 1));
  const Frame upright = draw("Text", FontRenderer::None, Green, 0);
  const Frame upsideDown = draw("Text", FontRenderer::None, Green, 2);
  testsupport::keepFrame(*context, "label_upside_down");

  // Orientation 2 is orientation 0 turned half round the anchor (W/2, H/2).
  int covered = 0, differing = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // A half turn about the corner between the four middle pixels takes (0, 0) to (159, 79), so
      // the frames can be compared pixel by pixel.
      const int a = upright.green(W - 1 - x, H - 1 - y), b = upsideDown.green(x, y);
      covered += a > 100;
      differing += std::abs(a - b) > 100;
    }
  ASSERT_GT(covered, 50);
  // One twentieth of the covered pixels may differ, which leaves room for glyph edges that are
  // rasterised differently after the turn.
  EXPECT_LT(differing, covered / 20) << differing << " of " << covered;

  // A quarter turn counter-clockwise: the text runs upward, centred on the
  // anchor's x-axis line.
  const Frame::Box flat = upright.box(1);
  const Frame::Box quarter = draw("Text", FontRenderer::None, Green, 1).box(1);
  EXPECT_NEAR(quarter.height(), flat.width(), 2);
  EXPECT_NEAR(quarter.width(), flat.height(), 2);
  EXPECT_NEAR((quarter.bottom + quarter.top + 1) / 2.0, H / 2.0, 1.5);
  // After a quarter turn counter-clockwise, the text's up direction points left, so the letters
  // lie at x below 80, with one pixel allowed for rounding.
  EXPECT_LE(quarter.right, W / 2 + 1); // the glyphs stand left of the baseline
}

TEST_F(FontEngineGL, ColourWithoutAlphaDrawsOpaqueForPicking) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  // Alpha 0 stands for opaque here; blended as real transparency, the label would be invisible.
  const Frame frame = draw("Pick", FontRenderer::None, FontRenderer::packColor(10, 20, 30, 0));
  int hits = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int r = frame.red(x, y), g = frame.green(x, y), b = frame.at(x, y, 2);
      if (r || g || b) {
        ++hits;
        // The match is exact at the glyph edges too: a pixel mixed with the background would give
        // a colour that names a different object when picking.
        ASSERT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{10, 20, 30})) << x << "," << y;
      }
    }
  EXPECT_GT(hits, 30);
}

TEST_F(FontEngineGL, WithoutItsShadersTheRendererDrawsNothing) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  // Lets beginRender fail inside draw(). The removal ends with this case, since TearDown destroys
  // the manager.
  ASSERT_TRUE(manager->removeGLSLVertexShader("WorldTransformOffset"));
  testsupport::LogCapture log;
  korvaneGL::CallLog calls;
  const Frame frame = draw("Test", FontRenderer::Shadow, Green);
  // A single message shows that renderTextIn3DSpace does not try to start the pass again after
  // beginRender failed.
  EXPECT_EQ(log.count("[e] Failed to select world transform shader."), 1u);
  EXPECT_FALSE(engine.isRendering());
  EXPECT_EQ(calls.count(Fn::DrawArrays), 0u);
  EXPECT_EQ(frame.count(1, 10) + frame.count(0, 10), 0);
}

TEST_F(FontEngineGL, TheFragmentShaderIsMadeOnceOnFirstUse) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  std::shared_ptr<GLSLFragmentShader> shader;
  // The manager is fresh for each case, so the shader is absent until the first pass registers it.
  EXPECT_FALSE(manager->findGLSLFragmentShader("SingleTextureAlphaModulate", shader));
  engine.beginRender(manager);
  engine.endRender();
  ASSERT_TRUE(manager->findGLSLFragmentShader("SingleTextureAlphaModulate", shader));
  // Counting starts after the first pass, so a count of 0 means the second one found the existing
  // shader.
  korvaneGL::CallLog calls;
  engine.beginRender(manager);
  engine.endRender();
  EXPECT_EQ(calls.count(Fn::CreateShader), 0u);
}

TEST_F(FontEngineGL, PlainTextIsDrawnUnderTheCurrentTransformInItsOwnPass) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  engine.beginRender(manager); // hands the manager to the pass renderText starts
  engine.endRender();
  ASSERT_FALSE(engine.isRendering());
  // Text pixels straight to window pixels, y flipped, baseline at row 40.
  Matrix place = Matrix::identity();
  // Text y runs downward, so its factor is negative: a point 10 pixels above the baseline has y =
  // -10, which gives 0.25 and lands on row (0.25 + 1) * 40 = 50. Text x 0 is the left edge.
  place.m[0] = 2.0f / W, place.m[5] = -2.0f / H, place.m[12] = -1.0f, place.m[13] = -0.0f;
  engine.setFontColor(Green);
  engine.setFontEffect(FontRenderer::Shadow); // beginRender, made by renderText, drops it
  // renderText draws under whatever "mvp" is current, and the beginRender it makes must leave this
  // value in place.
  manager->setUniform("mvp", place);
  clear();
  korvaneGL::CallLog calls;
  engine.renderText(0, 0, "Hi");
  // The pass that renderText starts stays open, so the caller has to end it.
  EXPECT_TRUE(engine.isRendering());
  EXPECT_EQ(calls.count(Fn::DrawArrays), 1u);
  engine.endRender();
  const Frame frame{testsupport::readFrame(*context)};
  const Frame::Box box = frame.box(1);
  // Unlike a 3D label, this text is not centred: the pen starts at x 0, so the left edge shows the
  // offset of the H.
  EXPECT_NEAR(box.left, engine.getCharXOffset('H'), 1);
  EXPECT_NEAR(box.bottom, H / 2, 1);
  EXPECT_NEAR(box.height(), engine.getCharHeight('H'), 1);
  EXPECT_EQ(frame.count(0, 30), 0);
}

TEST_F(FontEngineGL, AfterTheCacheIsClearedTextWaitsForAManagerAgain) {
  OpenGLFontEngine& engine = initialize(new OpenGLFontAllocator);
  engine.setFixedFontSize(0);
  engine.beginRender(manager);
  engine.endRender();
  engine.clearFontCache(); // the context goes, and the manager's use with it
  // Clearing also dropped the current atlas. With a font selected again, the missing manager is
  // the reason that nothing is drawn.
  ASSERT_TRUE(engine.selectFont("DejaVu Sans", 16, 1));
  testsupport::LogCapture capture;
  korvaneGL::CallLog calls;
  engine.renderText(0, 0, "Hi");
  EXPECT_FALSE(engine.isRendering());
  EXPECT_EQ(calls.count(Fn::DrawArrays), 0u);
  EXPECT_EQ(capture.count("Failed condition: manager"), 1u);
  // Handing the manager over again is enough to resume. The pass is left open and TearDown ends
  // it.
  engine.beginRender(manager);
  EXPECT_TRUE(engine.isRendering());
}

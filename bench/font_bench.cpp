// Text in the 3D view, against the budgets of a frame:
// - the first selection of a font key (256 glyphs rendered, the atlas packed
//   and uploaded with its mipmaps) happens inside a frame: under ~50 ms;
//   its anchor is FreeType alone rendering the same 256 glyphs plus one
//   upload of a texture of the atlas's size with mipmaps, the part no text
//   engine can skip;
// - 500 labels with a shadow (two draws each) per frame: well under 10 ms;
//   the anchor draws the same quads straight to OpenGL, arrays built in
//   advance, one program, uniforms set per draw.
// Both frames end with glFinish. Needs a display: run under xvfb-run (Mesa
// llvmpipe).

#include "engine/render/RenderManager.h"
#include "engine/render/fonts/FreeTypeFontProvider.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/fonts/OpenGLFontRenderer.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/foundation/util/FileScanner.h"
#include "engine/foundation/util/Log.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <random>
#include <string>
#include <vector>

using korvaneGL::gl;

namespace {

constexpr int kSize = 256;
constexpr int kLabels = 500;
// Goes to FreshEngine's selectFont and to FT_Set_Pixel_Sizes alike, so the anchor renders its
// glyphs at the size the engine is asked for.
constexpr unsigned kFontSize = 35; // the engine's fixed size
const char* const kFontFolder = "/usr/share/fonts/truetype/dejavu";
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using Matrix = Matrix4x4T<float>;

// The provider and the renderer without the engine's singleton, so that
// every first selection starts from empty caches.
class FreshEngine : public FreeTypeFontProvider, public OpenGLFontRenderer {
public:
  FreshEngine() {
    FreeTypeFontProvider::initialize();
    setFontAllocator(new OpenGLFontAllocator);
  }
  using FreeTypeFontProvider::selectFont;
  // This override alone would hide the four-argument selectFont that the benchmarks call; the
  // using-declaration above keeps it visible. Selecting through this three-argument form fails
  // here.
  bool selectFont(const std::string&, unsigned, unsigned) override { return false; }
  void OnFontChanged(FontProvider* provider) override { fontChanged(provider); }
  void OnScaleChanged(float scale) override { setAdditionalFontScale(scale); }
};

// The context member is initialized before the constructor body runs, so the manager is only
// requested once a valid context exists. A null manager is how the benchmarks learn that there is
// no OpenGL and skip themselves.
struct Context {
  korvaneGL::OffscreenGLContext context{kSize, kSize};
  RenderManager* manager = nullptr;
  Context() {
    // Atlas sizes are logged at level 10; a benchmark measures, not writes.
    DEBUG_INFO_LEVEL = 0;
    DEBUG_WARNING_LEVEL = 0;
    if (context.valid())
      manager = RenderManager::instance();
  }
};

// Built on the first call and shared by the whole process. Other statics that use OpenGL call this
// before their own construction completes, so they are destroyed before the context is.
Context& glContext() {
  static Context instance;
  return instance;
}

void BM_FirstSelectionAnchorFreeTypeAndUpload(benchmark::State& state) {
  Context& c = glContext();
  if (!c.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  // The atlas size the engine picks for this font.
  unsigned width = 0, height = 0;
  {
    // Scoped so that this engine is gone before the timing starts; only the atlas dimensions are
    // kept from it.
    FreshEngine engine;
    engine.selectFont(kFontFile, kFontSize, 1.0f, 1);
    width = engine.currentResource()->atlasWidth();
    height = engine.currentResource()->atlasHeight();
  }
  // One byte per texel, as GL_ALPHA with GL_UNSIGNED_BYTE reads it. The cast makes the product a
  // std::size_t instead of an unsigned int.
  std::vector<unsigned char> texels(static_cast<std::size_t>(width) * height, 0x80);
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  auto& f = gl();
  for (auto _ : state) {
    // Opening and closing the face counts towards the measured time; initializing the library does
    // not.
    FT_Face face = nullptr;
    FT_New_Face(library, kFontFile, 0, &face);
    FT_Set_Pixel_Sizes(face, kFontSize, kFontSize);
    for (unsigned code = 0; code < 256; ++code) {
      // FT_LOAD_DEFAULT only loads the glyph, so rasterizing is left to FT_Render_Glyph. A code
      // the font does not map loads the missing-glyph shape and still costs a rendering. Each load
      // reuses the face's single glyph slot.
      FT_Load_Char(face, code, FT_LOAD_DEFAULT);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
    GLuint texture = 0;
    f.GenTextures(1, &texture);
    f.BindTexture(GL_TEXTURE_2D, texture);
    // With the default alignment of 4, a width of 302 would be read as rows of 304 bytes, running
    // past the end of texels.
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_ALPHA, GL_UNSIGNED_BYTE, texels.data());
    f.GenerateMipmap(GL_TEXTURE_2D);
    // OpenGL may queue the upload and the mipmap generation; waiting here brings that work into
    // the measured time.
    f.Finish();
    state.PauseTiming();
    f.DeleteTextures(1, &texture);
    state.ResumeTiming();
  }
  FT_Done_FreeType(library);
  state.counters["atlas_width"] = width;
  state.counters["atlas_height"] = height;
  state.counters["budget_ms"] = 50;
}

// Only selectFont and the wait for OpenGL are timed. Each iteration gets its own engine, because a
// second selection on the same one would no longer start from empty caches.
void BM_FirstSelectionOfAFontKey(benchmark::State& state) {
  Context& c = glContext();
  if (!c.manager) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<FreshEngine>();
    state.ResumeTiming();
    if (!engine->selectFont(kFontFile, kFontSize, 1.0f, 1)) {
      state.SkipWithError("the DejaVu font is missing: run scripts/deps");
      break;
    }
    gl().Finish();
    state.PauseTiming();
    // Destroyed explicitly while the timer is paused; left to the end of the loop body, the
    // destructor would run in measured time.
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["budget_ms"] = 50;
}

// 500 labels of a few words at places in front of a perspective camera.
struct Labels {
  // The three vectors run in parallel: index i gives the text, place and colour of label i.
  std::vector<std::string> texts;
  std::vector<Vector3<float>> places;
  std::vector<std::uint32_t> colours;
  Matrix projection;

  Labels() {
    const char* const words[] = {"Piz", "Alp", "Hütte", "Gipfel", "Lift", "See", "Bahn",
                                 "Joch", "Grat", "Tal"};
    // The fixed seed repeats the same labels from run to run, which keeps results comparable.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<float> across(-400, 400), deep(-2000, -300);
    for (int i = 0; i < kLabels; ++i) {
      // The number, from 1000 to 1499, makes each of the 500 texts different even where the words
      // repeat.
      texts.push_back(std::string(words[pick(random)]) + " " + words[pick(random)] + " " +
                      std::to_string(1000 + i));
      places.push_back({across(random), across(random) * 0.5f, deep(random)});
      // The top byte stays FF, so each colour is opaque; only the lower 24 bits are random.
      colours.push_back(0xFF000000u | static_cast<std::uint32_t>(random() & 0xFFFFFF));
    }
    // Perspective, 60 degrees, near 1, far 5000 (row-vector form).
    const float f = 1.7320508f, n = 1, fa = 5000;
    projection = Matrix();
    // 1.7320508 is 1 / tan(30 degrees), half the view angle. Both axes take the same factor
    // because the context is square.
    projection.m[0] = f, projection.m[5] = f;
    // m[10] is about -1.0004 and m[14] about -2.0004, so z = -1 gets clip z -1 and z = -5000 gets
    // clip z 5000. m[11] feeds -z into w for the perspective division.
    projection.m[10] = (fa + n) / (n - fa), projection.m[11] = -1;
    projection.m[14] = 2 * fa * n / (n - fa);
  }
};

// Holds both ways of drawing the same labels: frame() through the engine, directFrame() with plain
// OpenGL calls. The constructor runs one engine frame first, then takes the program and atlas
// texture from the manager and engine for the direct path. The engine pointer stays null if the
// context or the font is unavailable, and callers must check it before drawing.
struct LabelScene {
  Context& c = glContext();
  Labels labels;
  OpenGLFontEngine* engine = nullptr;

  // The anchor's own objects.
  GLuint program = 0;
  GLint mvp = -1, offset = -1, fontColor = -1, texture = -1, position = -1, uv = -1;
  std::vector<std::vector<std::int16_t>> vertices;
  std::vector<std::vector<float>> texCoords;
  std::vector<Matrix> mvps;
  GLuint atlas = 0;
  float d = 0;

  LabelScene() {
    if (!c.manager)
      return;
    engine = &OpenGLFontEngine::initializeEngine(96, 96, {kFontFolder}, new BoostFileScanner,
                                                 new OpenGLFontAllocator, 0.05f, {"DejaVu Sans"});
    if (!engine->selectFont("DejaVu Sans", 14, 1)) {
      engine = nullptr;
      return;
    }
    c.manager->setProjectionMatrix(labels.projection);
    frame(); // shader made, program linked

    std::shared_ptr<GLSLVertexShader> vs;
    std::shared_ptr<GLSLFragmentShader> fs;
    // These lookups by name depend on the frame() call above, which creates the shaders.
    c.manager->findGLSLVertexShader("WorldTransformOffset", vs);
    c.manager->findGLSLFragmentShader("SingleTextureAlphaModulate", fs);
    program = c.manager->retrieveGLSLProgram(vs, fs)->getProgramHandle();
    auto& f = gl();
    mvp = f.GetUniformLocation(program, "mvp");
    offset = f.GetUniformLocation(program, "offset");
    fontColor = f.GetUniformLocation(program, "fontColor");
    texture = f.GetUniformLocation(program, "texture");
    position = f.GetAttribLocation(program, "vertex_pos");
    uv = f.GetAttribLocation(program, "uv");
    // directFrame binds this one texture for all labels, which relies on their glyphs sharing the
    // texture of 'a'.
    atlas = (*engine->currentResource())['a'].texture;
    // The shadow distance in atlas units, using the same 0.05 as passed to initializeEngine. At an
    // atlas font size of 35, d is 1.75 and the scale s below is 14 / 35 = 0.4.
    d = 0.05f * static_cast<float>(engine->currentResource()->fontInfo().size);
    const float s = 14.0f / static_cast<float>(engine->currentResource()->fontInfo().size);
    for (int i = 0; i < kLabels; ++i) {
      std::vector<std::int16_t> v;
      std::vector<float> t;
      int startX = 0, width = 0;
      engine->createArrays(labels.texts[i], v, t, startX, width);
      vertices.push_back(v);
      texCoords.push_back(t);
      // With row vectors the leftmost matrix applies first: centre the text, scale it and flip y,
      // move it to its place, then project. A width of 85 starts at -42.5, which becomes -17 at a
      // scale of 0.4.
      Matrix local = Matrix::translation(-width / 2.0f, 0, 0) * Matrix::scale(s, -s, 1);
      const Vector3<float>& p = labels.places[i];
      mvps.push_back(local * Matrix::translation(p.x, p.y, p.z) * labels.projection);
    }
  }

  // What the shape stage does for its labels.
  void frame() {
    engine->beginRender(c.manager);
    engine->setEffectColor(0xAA000000u);
    for (int i = 0; i < kLabels; ++i) {
      // Font, colour and effect are set again for each label, so the cost of these calls is part
      // of the measured frame.
      engine->selectFont("DejaVu Sans", 14, 1);
      engine->setFontColor(labels.colours[i]);
      engine->setFontEffect(FontRenderer::Shadow);
      const Vector3<float>& p = labels.places[i];
      engine->renderTextIn3DSpace(p.x, p.y, p.z, labels.texts[i], 0, 0, 1.0f, Matrix::identity());
    }
    engine->endRender();
    gl().Finish();
  }

  void directFrame() {
    auto& f = gl();
    f.UseProgram(program);
    f.Enable(GL_BLEND);
    f.Disable(GL_CULL_FACE);
    f.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f.ActiveTexture(GL_TEXTURE0);
    f.BindTexture(GL_TEXTURE_2D, atlas);
    f.Uniform1i(texture, 0);
    f.EnableVertexAttribArray(static_cast<GLuint>(position));
    f.EnableVertexAttribArray(static_cast<GLuint>(uv));
    for (int i = 0; i < kLabels; ++i) {
      // With no array buffer bound, this is an address in client memory read at the draw call, so
      // the vectors must stay alive and unchanged until then.
      f.VertexAttribPointer(static_cast<GLuint>(position), 2, GL_SHORT, GL_FALSE, 0,
                            vertices[i].data());
      f.VertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 0,
                            texCoords[i].data());
      f.UniformMatrix4fv(mvp, 1, GL_FALSE, mvps[i].m);
      // Two shorts make one vertex: 144 values give 72 vertices.
      const GLsizei count = static_cast<GLsizei>(vertices[i].size() / 2);
      // The shadow's alpha matches the engine's effect colour: 0xAA / 255 = 0.667.
      const float shadow[4] = {0, 0, 0, 0.667f}, colour[4] = {1, 0.5f, 0.2f, 1};
      const float shadowOffset[3] = {d, d, -d}, none[3] = {0, 0, 0};
      // The shadow goes first so that the text blends over it.
      f.Uniform3fv(offset, 1, shadowOffset);
      f.Uniform4fv(fontColor, 1, shadow);
      f.DrawArrays(GL_TRIANGLES, 0, count);
      f.Uniform3fv(offset, 1, none);
      f.Uniform4fv(fontColor, 1, colour);
      f.DrawArrays(GL_TRIANGLES, 0, count);
    }
    f.DisableVertexAttribArray(static_cast<GLuint>(position));
    f.DisableVertexAttribArray(static_cast<GLuint>(uv));
    f.Finish();
    // The calls above changed program, texture and blending without going through the manager, so
    // its notion of the current state must be dropped before the engine draws again.
    c.manager->invalidateState();
  }
};

// Both label benchmarks share this instance; its setup runs on the first call, before their timed
// loops.
LabelScene& labelScene() {
  static LabelScene instance;
  return instance;
}

void BM_LabelsAnchorDirectOpenGL(benchmark::State& state) {
  LabelScene& s = labelScene();
  if (!s.engine) {
    state.SkipWithError("no OpenGL context (run under xvfb-run) or no DejaVu font");
    return;
  }
  for (auto _ : state)
    s.directFrame();
  state.counters["labels_per_frame"] = kLabels;
  state.counters["budget_ms"] = 10;
}

void BM_LabelsWithShadowThroughTheEngine(benchmark::State& state) {
  LabelScene& s = labelScene();
  if (!s.engine) {
    state.SkipWithError("no OpenGL context (run under xvfb-run) or no DejaVu font");
    return;
  }
  for (auto _ : state)
    s.frame();
  state.counters["labels_per_frame"] = kLabels;
  state.counters["budget_ms"] = 10;
}

// Wrapping a paragraph of label text into lines of 200 pixels.
void BM_WrapText(benchmark::State& state) {
  FreshEngine* engine = nullptr;
  if (glContext().manager) {
    // Static within the branch, so it is constructed only when a context exists and is reused when
    // the library calls this function again.
    static FreshEngine instance;
    engine = &instance;
    engine->selectFont(kFontFile, 14, 1.0f, 1);
  }
  if (!engine) {
    state.SkipWithError("no OpenGL context: run under xvfb-run");
    return;
  }
  // 40 sentences of 61 bytes make 2440 bytes per iteration, the figure behind the throughput
  // reported below.
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "Die Bergstation liegt auf 2500 m, erreichbar mit der Gondel. ";
  std::vector<std::string> lines;
  for (auto _ : state) {
    engine->wrapText(text, 200, lines, " ", false);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

// Registered with each anchor directly before the benchmark it is compared with.
BENCHMARK(BM_FirstSelectionAnchorFreeTypeAndUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSelectionOfAFontKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsAnchorDirectOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsWithShadowThroughTheEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapText)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// A shape stage frame with 2,000 icons with labels and 500 extruded lines:
// the first frame (icon images loaded and blended, line geometry built,
// glyphs rendered), a frame of a moving camera (every batch built anew) and
// the steady state, against the same prepared
// geometry drawn with one draw per kind (lines, icons, ground lines,
// labels) from buffers made before the timing, and against a frame of an
// empty stage, in the same run. Frames end with glFinish. Needs a display:
// run under xvfb-run (Mesa llvmpipe; the ratios say more than the times).

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/image/ImageBuffer.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/render/VertexArray.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/terrain/texture/TextureMap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures stage frames drawn into one offscreen context, which a Scene made on first use holds
// along with the shared camera. After ready() has confirmed the context, each benchmark has
// makeStage() build a stage of its own and passes it to frame(), which clears, updates, renders
// and waits for GL. The steady, moving and prepared cases draw warm-up frames before the timing.
// The prepared case then collects the geometry of the visible renderables into static arrays and
// draws them through the manager, without the stage.
constexpr int kIcons = 2000;
constexpr int kLines = 500;
constexpr int kSize = 512;
constexpr double kLat = 47.0, kLon = 11.0;
const char* const kSRS = "+proj=longlat +datum=WGS84 +no_defs";

// 32x32 images, a colour per name; status overlays are half transparent.
class SyntheticImages : public ShapeRenderStage::ImageLoader {
public:
  bool loadImage(const std::string& name, ImageBuffer*& image) const override {
    image = new ImageBuffer;
    image->init(32, 32, STORAGE_I8888);
    // The colour comes from the low three bytes of the name's hash, so one name has one colour
    // throughout a run; std::hash may give other values with another standard library.
    const unsigned seed = static_cast<unsigned>(std::hash<std::string>()(name));
    // Matches the "icon_status_" names that makeStage() hands out. Their alpha of 128 lets the
    // icon below show through, while all other images are opaque.
    const bool overlay = name.find("status") != std::string::npos;
    for (unsigned i = 0; i < 32 * 32; ++i) {
      unsigned char* p = image->pixels() + 4 * i;
      p[0] = static_cast<unsigned char>(seed);
      p[1] = static_cast<unsigned char>(seed >> 8);
      p[2] = static_cast<unsigned char>(seed >> 16);
      p[3] = overlay ? 128 : 255;
    }
    return true;
  }
};

struct Scene {
  // Must stay the first member, so that it is made before and destroyed after everything else in
  // the scene.
  korvaneGL::OffscreenGLContext context{kSize, kSize};
  RenderManager* manager = nullptr;
  RenderingOptions options;
  Camera camera;
  trDatum datum = trDatum::sphere(trDatum::wgs84().getRadius());
  Vector3<double> centre;
  Matrix3x3T<double> orientation;

  Scene() {
    // Leaves the manager null, which is what ready() tests; the centre, orientation and camera are
    // not set up then.
    if (!context.valid())
      return;
    manager = RenderManager::instance();
    const GeodCoordT<double> g(kLat, kLon);
    centre = datum.toCartesian(g, 0.0);
    const Vector3<double> e = datum.getEastVector(g), n = datum.getNorthVector(g),
                          u = datum.getNormalVector(g);
    // The rows are east, north and up at the centre; BM_MovingFrame reads east back from the first
    // row.
    orientation = Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z);
    camera.setResolution(kSize, kSize, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(10, 1e6);
    // Looks straight down, so north serves as the up vector; the normal would be parallel to the
    // view.
    camera.setLookAt(centre + u * 4000.0, centre, n);
    camera.update();
  }

  // Every call makes a new stage. With filled false it returns one with images, fonts and GL set
  // up but no shapes, so an empty frame differs from a full one only in what is drawn.
  std::unique_ptr<ShapeRenderStage> makeStage(bool filled) {
    auto stage = std::make_unique<ShapeRenderStage>(centre, orientation, datum);
    stage->setImageLoader(new SyntheticImages);
    stage->initializeFontRenderer({"/usr/share/fonts/truetype/dejavu"}, {"DejaVu Sans"}, 0, 96, 96);
    stage->initializeGLContext(manager);
    if (!filled)
      return stage;
    // Seeded anew in each call, so all filled stages hold the same shapes and the benchmarks can
    // be compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-0.02f, 0.02f);
    auto settings = std::make_shared<ResidentIconRenderSettings>(
        40.0f, 10.0f, 0.0f, 100000.0f, "DejaVu Sans", 14, Vector4<float>(1, 1, 1, 1), true, 0.5f);
    settings->setIconsPerScreenColumn(24);
    const float lon = static_cast<float>(kLon), lat = static_cast<float>(kLat);
    for (int i = 0; i < kIcons; ++i) {
      // Twenty image names serve 2,000 icons, 100 icons each, but every label text is different.
      const ShapeRenderableID id = stage->addShapeIcon(
          std::make_shared<ResidentPoint3<float>>(
              Vector3<float>(lon + d(random), lat + d(random), 0), kSRS),
          "icon" + std::to_string(i % 20) + ".png", "Hut " + std::to_string(i), settings);
      // 500 icons get a status image over their own. As i is a multiple of 4 here, i % 20 takes
      // five values and i % 3 three, which makes 15 different pairs of icon and status.
      if (i % 4 == 0)
        stage->setBlendingIconNamesForShapeIcon(id,
                                                {"icon_status_" + std::to_string(i % 3) + ".png"});
    }
    for (int i = 0; i < kLines; ++i) {
      std::vector<Vector3<float>> points;
      const float x = lon + d(random), y = lat + d(random);
      // Twenty points running 19 * 0.0003 = 0.0057 degrees east. Their latitude steps through 0,
      // 0.0001 and 0.0002 degrees and falls back, so the line zigzags and has real corners to
      // extrude.
      for (int k = 0; k < 20; ++k)
        points.emplace_back(x + 0.0003f * static_cast<float>(k),
                            y + 0.0001f * static_cast<float>(k % 3), 1000.0f);
      stage->addLinestring(std::make_shared<ResidentLineString3<float>>(std::move(points), kSRS),
                           {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 20.0f, 10.0f, 1e6f, 1e5f, false,
                           false);
    }
    return stage;
  }

  void frame(ShapeRenderStage& stage) {
    auto& gl = korvaneGL::gl();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    stage.onUpdate(camera, options);
    stage.onRender(camera, 0);
    // Waits until GL has carried out the commands; without it the timing would cover little more
    // than handing them over.
    gl.Finish();
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

bool ready(benchmark::State& state) {
  if (scene().manager)
    return true;
  state.SkipWithError("no OpenGL context (run under xvfb-run)");
  return false;
}

// Anchor: the fixed cost of a stage frame without shapes.
void BM_EmptyStageFrame(benchmark::State& state) {
  if (!ready(state))
    return;
  auto stage = scene().makeStage(false);
  for (auto _ : state)
    scene().frame(*stage);
}
BENCHMARK(BM_EmptyStageFrame)->Unit(benchmark::kMillisecond);

void BM_FirstFrame(benchmark::State& state) {
  if (!ready(state))
    return;
  // A stage has only one first frame, so each pass needs a new stage, built and taken down with
  // the clock stopped.
  for (auto _ : state) {
    state.PauseTiming();
    auto stage = scene().makeStage(true);
    state.ResumeTiming();
    scene().frame(*stage);
    state.PauseTiming();
    state.counters["visible"] = static_cast<double>(stage->getVisibleIcons().size() +
                                                    stage->getVisibleLineStrings().size());
    // Comes before the stage is destroyed, and while the scene's context still exists.
    stage->deinitializeGLContext();
    stage.reset();
    state.ResumeTiming();
  }
}
// The pass count is fixed because the library would otherwise choose it from the timed part alone,
// and the untimed building of a stage in each pass could take far longer.
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// Anchor: the steady frame's geometry, taken from the stage's renderables
// once, in buffers, drawn with one draw per kind and one texture for all
// icons.
void BM_PreparedGeometryFrame(benchmark::State& state) {
  if (!ready(state))
    return;
  Scene& s = scene();
  auto stage = s.makeStage(true);
  // Draws once in any case, since i == 0 spares the question, then until the stage asks for no
  // more frames, ten at most. This also gives the visible lists and the shaders looked up below a
  // chance to exist.
  for (int i = 0; i < 10 && (i == 0 || stage->redrawRequested()); ++i)
    s.frame(*stage);
  RenderManager* manager = s.manager;
  Camera local(s.camera);
  // Moves the camera into coordinates around the centre. The geometry is kept in floats, whose
  // step is about 0.5 at an Earth radius from the origin but below 0.001 at a distance of 4,000.
  local.setPosition(s.camera.getPosition() - s.centre);
  // Has to come before the next two lines, which take their matrices from the manager.
  local.activate(*manager);
  const RenderManager::Matrix lineMatrix = LineStringRenderableExtruded::nearerMatrix(local, *manager);
  const RenderManager::Matrix projection = manager->projectionMatrix();

  std::vector<float> positions, colours, texCoords;
  std::vector<unsigned> indices;
  for (LineStringRenderableExtruded* line : stage->getVisibleLineStringRenderables()) {
    Vector3<float> rgb;
    float ribbon = 0, curtain = 0;
    // prepareRender() fills the colour and the two sizes that appendTriangles() needs; a line it
    // refuses adds nothing. All lines append to the same vectors, so the indices must count from
    // the start of the whole array for the single draw to work.
    if (line->prepareRender(local, rgb, ribbon, curtain))
      line->appendTriangles(rgb, ribbon, curtain, false, positions, colours, indices);
  }
  const auto linePositions = manager->createStaticArray(
      static_cast<unsigned>(positions.size() / 4), 4, GL_FLOAT, positions.data());
  const auto lineColours = manager->createStaticArray(static_cast<unsigned>(colours.size() / 4), 4,
                                                      GL_FLOAT, colours.data());
  const auto lineIndices = manager->createStaticIndexArray(static_cast<unsigned>(indices.size()),
                                                           GL_UNSIGNED_INT, indices.data());
  const unsigned lineIndexCount = static_cast<unsigned>(indices.size());

  // The two vectors start again for the icons, so this must stay below the creation of the line
  // arrays.
  positions.clear(), colours.clear();
  // Ends up as the texture of the last icon prepared and is bound for all of them; it stays null
  // if no icon could be prepared.
  TextureMapImage* iconTexture = nullptr;
  std::vector<float> groundPoints, groundColours;
  TextBatch labels;
  OpenGLFontEngine* engine = stage->getFontEngine();
  engine->setEffectColor(0xAA000000u);
  const std::vector<IconRenderable*> icons = stage->getVisibleIconRenderables();
  for (IconRenderable* icon : icons)
    if (icon->prepareIcon(local)) {
      icon->appendIconQuad(positions, texCoords, colours);
      iconTexture = icon->drawnTexture();
    }
  // Each kind has its own pass over the icons and its own vectors, as each is drawn by one call
  // with its own shaders.
  for (IconRenderable* icon : icons) {
    float points[6];
    Vector4<float> colour;
    if (!icon->prepareLine(local, points, colour))
      continue;
    // Six floats are the two ends of one line. The colour goes in twice, once per end, so that
    // points and colours describe the same number of vertices.
    groundPoints.insert(groundPoints.end(), points, points + 6);
    for (int k = 0; k < 2; ++k)
      groundColours.insert(groundColours.end(), {colour.x, colour.y, colour.z, colour.w});
  }
  for (IconRenderable* icon : icons) {
    Vector3<double> anchor;
    if (icon->prepareTextLabel(local, false, anchor))
      icon->appendTextLabel(anchor, labels);
  }
  // The vertex count follows from the number of floats, so components must match how the values
  // were appended: 12 floats are three vertices of 4 but four vertices of 3.
  const auto make = [manager](const std::vector<float>& values, unsigned components) {
    return manager->createStaticArray(static_cast<unsigned>(values.size() / components),
                                      components, GL_FLOAT, values.data());
  };
  const auto iconPositions = make(positions, 4), iconTexCoords = make(texCoords, 2),
             iconColours = make(colours, 4);
  // Taken from positions, which hold four floats per vertex. The icons are drawn as plain
  // triangles without indices, so a quad needs six vertices, or 24 floats.
  const int iconVertices = static_cast<int>(positions.size() / 4);
  const auto groundPositions = make(groundPoints, 3), groundColourArray = make(groundColours, 4);
  const int groundVertices = static_cast<int>(groundPoints.size() / 3);
  const auto labelPositions = make(labels.positions, 4), labelTexCoords = make(labels.texCoords, 2),
             labelColours = make(labels.colours, 4);
  // One texture serves the single label draw: that of the first run, or 0 if there are no labels.
  const unsigned labelTexture = labels.runs.empty() ? 0 : labels.runs.front().texture;
  const int labelVertices = static_cast<int>(labels.vertexCount());

  std::shared_ptr<GLSLVertexShader> colourVertex, batchVertex;
  std::shared_ptr<GLSLFragmentShader> colourFragment, iconFragment, labelFragment;
  manager->findGLSLVertexShader("WorldTransformColor", colourVertex);
  manager->findGLSLFragmentShader("ColorGradient", colourFragment);
  manager->findGLSLVertexShader(OpenGLFontRenderer::BatchVertexShaderName, batchVertex);
  manager->findGLSLFragmentShader("BillboardAlphaBatch", iconFragment);
  manager->findGLSLFragmentShader(OpenGLFontRenderer::BatchFragmentShaderName, labelFragment);
  // Covers the case that the warm-up frames left a shader unregistered or no icon prepared; the
  // loop below uses all of these pointers unchecked.
  if (!colourVertex || !colourFragment || !batchVertex || !iconFragment || !labelFragment ||
      !iconTexture) {
    state.SkipWithError("the stage made no batch shaders or icon textures");
    return;
  }
  auto& gl = korvaneGL::gl();
  for (auto _ : state) {
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Repeated in each pass so that setting up the camera counts towards the frame, though the two
    // matrices were read once before the loop.
    local.activate(*manager);
    manager->enableState(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Lets a fragment through at equal depth too, so a later draw can still show over an earlier
    // one at the same distance.
    gl.DepthFunc(GL_LEQUAL);
    // Clockwise triangles count as front faces, so with culling on the line and icon triangles
    // must be wound that way to appear.
    gl.FrontFace(GL_CW);

    manager->enableState(GL_CULL_FACE);
    manager->enableGLSLVertexShader(colourVertex);
    manager->enableGLSLFragmentShader(colourFragment);
    manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
    manager->setUniform("mvp", lineMatrix);
    manager->enableVertexArray(linePositions, RenderManager::PositionArray);
    manager->enableVertexArray(lineColours, RenderManager::ColorArray);
    manager->drawIndexedArrays(lineIndices, GL_TRIANGLES, 0, lineIndexCount);
    // Switches the arrays off after each kind, so that none is still enabled in a draw that does
    // not supply it.
    manager->disableVertexArrays();

    manager->enableGLSLVertexShader(batchVertex);
    manager->enableGLSLFragmentShader(iconFragment);
    // The active unit, the sampler's value and the bind further down belong together: the icon
    // texture goes to unit 1, the label texture to unit 0.
    manager->activateTextureUnit(1);
    manager->setUniform("texture", 1);
    manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
    // Only the projection is applied, so the icon vertices must already be relative to the camera;
    // the lines above use a matrix of their own.
    manager->setUniform("mvp", projection);
    manager->enableVertexArray(iconPositions, RenderManager::PositionArray);
    manager->enableVertexArray(iconTexCoords, RenderManager::TexCoordArray);
    manager->enableVertexArray(iconColours, RenderManager::ColorArray);
    iconTexture->bind();
    manager->drawArrays(GL_TRIANGLES, 0, iconVertices);
    manager->disableVertexArrays();

    // Culling does not affect GL_LINES; it is the label triangles after them that are now drawn
    // whichever way they are wound.
    manager->disableState(GL_CULL_FACE);
    manager->enableGLSLVertexShader(colourVertex);
    manager->enableGLSLFragmentShader(colourFragment);
    manager->enableVertexArray(groundPositions, RenderManager::PositionArray);
    manager->enableVertexArray(groundColourArray, RenderManager::ColorArray);
    manager->drawArrays(GL_LINES, 0, groundVertices);
    manager->disableVertexArrays();

    manager->enableGLSLVertexShader(batchVertex);
    manager->enableGLSLFragmentShader(labelFragment);
    manager->activateTextureUnit(0);
    manager->setUniform("texture", 0);
    manager->enableVertexArray(labelPositions, RenderManager::PositionArray);
    manager->enableVertexArray(labelTexCoords, RenderManager::TexCoordArray);
    manager->enableVertexArray(labelColours, RenderManager::ColorArray);
    gl.BindTexture(GL_TEXTURE_2D, labelTexture);
    manager->drawArrays(GL_TRIANGLES, 0, labelVertices);
    manager->disableVertexArrays();
    // Blending goes off and culling on again, since later passes and benchmarks share this
    // context.
    manager->disableState(GL_BLEND);
    manager->enableState(GL_CULL_FACE);
    gl.Finish();
  }
  // Lines count by index and the other kinds by vertex, so a corner shared by two line triangles
  // counts once for each.
  state.counters["vertices"] =
      static_cast<double>(lineIndexCount + iconVertices + groundVertices + labelVertices);
  stage->deinitializeGLContext();
}
BENCHMARK(BM_PreparedGeometryFrame)->Unit(benchmark::kMillisecond);

void BM_SteadyFrame(benchmark::State& state) {
  if (!ready(state))
    return;
  auto stage = scene().makeStage(true);
  // The same warm-up as in the prepared case; afterwards neither camera nor shapes change, so the
  // loop repeats one unchanged frame.
  for (int i = 0; i < 10 && (i == 0 || stage->redrawRequested()); ++i)
    scene().frame(*stage);
  for (auto _ : state)
    scene().frame(*stage);
  state.counters["visible"] =
      static_cast<double>(stage->getVisibleIcons().size() + stage->getVisibleLineStrings().size());
  stage->deinitializeGLContext();
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMillisecond);

// A frame whose camera moves a little each time, as in a flight: every
// frame gathers and builds its batches anew.
void BM_MovingFrame(benchmark::State& state) {
  if (!ready(state))
    return;
  Scene& s = scene();
  auto stage = s.makeStage(true);
  for (int i = 0; i < 10 && (i == 0 || stage->redrawRequested()); ++i)
    s.frame(*stage);
  // The scene's camera is shared by all benchmarks, so a copy is kept here and put back after the
  // loop; otherwise those run later would start from a shifted view.
  const Camera kept = s.camera;
  const Vector3<double> east(s.orientation.at(0, 0), s.orientation.at(0, 1), s.orientation.at(0, 2));
  int step = 0;
  for (auto _ : state) {
    // The offset alternates between 0 and 0.5 to the east, always from the kept position. From the
    // second pass on each frame thus differs from the one before, yet the camera never drifts
    // away, however many passes are run.
    s.camera.setPosition(kept.getPosition() + east * (0.5 * (step++ % 2)));
    s.camera.update();
    s.frame(*stage);
  }
  s.camera = kept;
  stage->deinitializeGLContext();
}
BENCHMARK(BM_MovingFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

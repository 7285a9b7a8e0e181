/*
 * Lets a test decide when terrain data arrives and see what was asked for and given back. A caller
 * passes getInstance() the address of a slot; the request is logged, and deliver() writes a new
 * instance into that slot either during the call or later, when deliverPending() or a
 * syncChannels() call runs it. The dataset owns what it delivered until releaseInstance() or its
 * destructor deletes it. Bounding boxes and transforms come from a factory that shares the
 * dataset's georeference, so boxes, meshes and the camera helper agree on one place on the globe.
 */
#pragma once
// A terrain dataset in memory for the node, LOD and stage tests: a real UTM
// georeference (10 m samples, 64-sample patches, 16 x 16 tiles: levels 0 to
// 4), flat boxes between two heights, and requests that are delivered at
// once or held until the test delivers them, logged with every release.

#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/GLSLTransform.h"
#include "engine/geodata/geo/NodeTransform.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/tests/GeodataTestSupport.h"
#include "engine/render/Camera.h"
#include "engine/image/ImageBuffer.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/texture/TextureDecorator.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace terrain_test {

using CellAddress = std::tuple<unsigned, unsigned, unsigned>; // x, y, level

// Counts binds and releases; never touches GL.
class FakeTexture : public TextureMap {
public:
  FakeTexture() : TextureMap(0) {}
  bool upload() override { return true; }
  unsigned bind() override {
    ++binds;
    return 1;
  }
  bool releaseTexture() override {
    ++releases;
    return true;
  }
  unsigned getWidth() override { return 1; }
  unsigned getHeight() override { return 1; }
  unsigned getFormat() override { return 0; }
  unsigned getInternalFormat() override { return 0; }
  std::size_t main_memory_size() override { return 0; }
  int binds = 0, releases = 0;
};

// Records its draws in a shared log.
class FakeDecorator : public TextureDecorator {
public:
  // The log is kept by reference and has to outlive the decorator.
  FakeDecorator(std::vector<std::string>& log, std::string name)
      : m_log(log), m_name(std::move(name)) {}
  // A null patch is noted in the entry, for example "decorator 0 without patch", so a test can
  // tell the two kinds of draw apart.
  void render(TerrainPatch* patch, const RenderingOptions&, RenderManager&) override {
    m_log.push_back(m_name + (patch ? "" : " without patch"));
  }
  unsigned reportMemoryConsumption() const override { return 0; }
  void needTexture() override {}
  void create_instance(unsigned, unsigned, unsigned) override {}
  void prepare_instantiation(unsigned, unsigned, unsigned, float) override {}
  void delete_instance() override {}
  void releaseGL() override {}
  CallbackList createDeleteCallbacks() override { return {}; }

private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

// A texture tile with decorators; binds an empty GL texture.
class FakeDecoratedTexture : public DecoratedTexture {
public:
  // The decorators are numbered from 0 and share one log, so the order of its entries is the order
  // in which they were drawn.
  FakeDecoratedTexture(std::vector<std::string>& log, unsigned count) : DecoratedTexture(0) {
    for (unsigned i = 0; i < count; ++i)
      m_decorators.push_back(std::make_shared<FakeDecorator>(log, "decorator " + std::to_string(i)));
  }
  bool upload() override { return true; }
  unsigned getWidth() override { return 1; }
  unsigned getHeight() override { return 1; }
  unsigned getFormat() override { return 0; }
  unsigned getInternalFormat() override { return 0; }
  std::size_t main_memory_size() override { return 0; }
};

// Makes boxes from two fixed heights and records how often it was asked. The georeference is
// borrowed from the dataset and must be alive at every call that computes something.
class FakeBBFactory : public BBFactory {
public:
  explicit FakeBBFactory(GeoRefFactory& factory) : m_factory(factory) {}

  // Either output pointer may be null, and then that part is skipped. Corners 0 to 3 lie at
  // maxHeight, and corner i + 4 lies below corner i at minHeight.
  void create_bounding_box_and_transform(unsigned x, unsigned y, unsigned level, unsigned,
                                         Vector3<float>* corners, Transform** transform) override {
    const Vector2<float> e = m_factory.getLocalPatchExtent(x, y, level);
    // Local coordinates of the corners: (0, 0), (e.x, 0), (0, e.y), (e.x, e.y). Using the extent
    // instead of 1 keeps the box on the part of the cell that holds data.
    const float u[4] = {0, e.x, 0, e.x}, v[4] = {0, 0, e.y, e.y};
    if (corners) {
      for (int i = 0; i < 4; ++i) {
        const Vector2<double> q = m_factory.getProjectedCoordinate(x, y, level, u[i], v[i]);
        corners[i] = Vector3<float>(
            m_factory.getRenderSpace().transformProjectedToRenderSpace<double>(q, maxHeight));
        corners[i + 4] = Vector3<float>(
            m_factory.getRenderSpace().transformProjectedToRenderSpace<double>(q, minHeight));
      }
    }
    if (transform) {
      // Planar, as the real factory places small cells: axes from the cell's
      // corners at height 0, relative to an origin on a grid.
      const RenderSpaceTransform& space = m_factory.getRenderSpace();
      const Vector3<double> c0 = space.transformProjectedToRenderSpace<double>(
          m_factory.getProjectedCoordinate(x, y, level, 0, 0), 0.0);
      const Vector3<double> c1 = space.transformProjectedToRenderSpace<double>(
          m_factory.getProjectedCoordinate(x, y, level, e.x, 0), 0.0);
      const Vector3<double> c2 = space.transformProjectedToRenderSpace<double>(
          m_factory.getProjectedCoordinate(x, y, level, 0, e.y), 0.0);
      // Without a grid the origin is c0 and the offset c0 - origin is zero. With a grid of 1000, a
      // c0.x of 1234 gives origin 1000 and offset 234; floor takes -1234 to -2000 and offset 766,
      // so offsets are never negative. The subtraction is done in double, before the result is
      // narrowed to float.
      Vector3<double> origin = c0;
      if (originGrid > 0)
        origin = Vector3<double>(std::floor(c0.x / originGrid) * originGrid,
                                 std::floor(c0.y / originGrid) * originGrid,
                                 std::floor(c0.z / originGrid) * originGrid);
      // Width in projected metres of the part that holds data. Dividing by e.x gives the full
      // cell: 320 m at an extent of 0.5 means 640 m per local unit.
      const float width = static_cast<float>(
          m_factory.getProjectedCoordinate(x, y, level, e.x, 0).x -
          m_factory.getProjectedCoordinate(x, y, level, 0, 0).x);
      *transform = new PlanarGLSLTransform(
          Vector3<float>(origin), Vector3<float>(c0 - origin), Vector3<float>(c1 - c0),
          Vector3<float>(c0 - c2), Vector3<float>(c0.normalized()), 0, width / e.x, e.x, e.y);
    }
    // Counts calls, not outputs: a call that asks for both box and transform adds one.
    ++boxes;
  }
  // The question is logged before it is answered, so a cell that is not ready appears in the list
  // too.
  bool metaDataCompleted(unsigned x, unsigned y, unsigned level) override {
    metaQuestions.push_back(CellAddress{x, y, level});
    return !notReady.count(CellAddress{x, y, level});
  }
  // Leaves the box and both heights as the caller set them.
  void getProjectedBounds(unsigned, unsigned, unsigned, unsigned, AABB2<float>&, float&,
                          float&) override {}

  float minHeight = 0, maxHeight = 100;
  // Relative origins snap to this grid (metres); 0 puts each at its cell.
  double originGrid = 0;
  std::set<CellAddress> notReady;
  std::vector<CellAddress> metaQuestions;
  int boxes = 0;

private:
  GeoRefFactory& m_factory;
};

class FakeTerrainDataset : public TerrainDatasetInterface {
public:
  // One getInstance() call as it came in. The level is the node's own and the crown is kept apart,
  // whereas Pending adds the two.
  struct Request {
    unsigned channel, x, y, level, crown;
    float priority;
    bool asynchronous;
  };
  struct Release {
    unsigned channel, x, y, level;
    void* instance;
  };

  explicit FakeTerrainDataset(unsigned minLevel = 0,
                              std::vector<std::string> channels = {"geometry", "texturemap"})
      : m_header(geodatatest::utmHeader()), m_channels(std::move(channels)) {
    // The domain takes its size from the header and carries minLevel, the first level at which
    // nodes may be leaves. The factory has to exist before the box factory, which stores a
    // reference to it.
    m_factory = std::make_unique<GeoRefFactory>(QuadtreeDomain(m_header, 0, 0, 0, minLevel),
                                                m_header.projection);
    bb = std::make_unique<FakeBBFactory>(*m_factory);
    // 1024 samples of 10 m make 10240 m a side, running east and south from the corner, as the
    // negative y step shows. At 64 samples a patch that is 16 tiles, hence levels 0 to 4.
    m_raster = std::make_unique<RasterGeoReference>(Vector2<float>(500000, 5300000),
                                                    Vector2<float>(10, -10), 1024, 1024);
    ++s_alive;
  }
  // Deletes what was never released. Nodes still holding such instances must be gone by then, as
  // they would be left with dangling pointers.
  ~FakeTerrainDataset() override {
    --s_alive;
    for (auto& held : m_instances)
      destroy(held.first, held.second);
  }

  // Every cell of the domain exists, down to the finest trunk level.
  unsigned trunkLevels() const { return m_factory->levels(); }

  void setSharedIO(GeoReferencedDatasetInterface*) override {}
  void set_encrypted(bool) override {}
  bool is_open() const override { return true; }
  unsigned n_channels() const override { return unsigned(m_channels.size()); }
  bool hasChannel(const std::string& name) const override { return getChannelIndex(name) >= 0; }
  // The index is the position in the list given to the constructor, so the default channels are
  // geometry 0 and texturemap 1. An unknown name gives -1.
  int getChannelIndex(const std::string& name) const override {
    const auto found = std::find(m_channels.begin(), m_channels.end(), name);
    return found == m_channels.end() ? -1 : int(found - m_channels.begin());
  }

  // True means accepted, not delivered. The destination slot has to stay valid until the request
  // is delivered or the next frame drops it.
  bool getInstance(unsigned channel, unsigned x, unsigned y, unsigned level, unsigned crown,
                   InstanceSlot* destination, float priority, bool asynchronous) override {
    // Logged before the checks, so refused requests and unknown channels are counted as well.
    requests.push_back(Request{channel, x, y, level, crown, priority, asynchronous});
    if (channel >= m_channels.size() || refuse)
      return false;
    // The cell's level includes the crown, while x and y stay those of the node: (1, 2, 3) with
    // crown 1 becomes (1, 2, 4). Entries in `stuck` have to be written in that form.
    Pending pending{channel, CellAddress{x, y, level + crown}, destination};
    if (deliverAtOnce && !stuck.count(pending.cell))
      deliver(pending);
    else
      m_pending.push_back(pending);
    return true;
  }
  // Every call is logged, even for an instance that is unknown or already released, which returns
  // false. The type to delete follows from the channel noted at delivery, not from the argument.
  bool releaseInstance(unsigned channel, unsigned x, unsigned y, unsigned level,
                       void* instance) override {
    releases.push_back(Release{channel, x, y, level, instance});
    const auto held = m_instances.find(instance);
    if (held == m_instances.end())
      return false;
    destroy(held->first, held->second);
    m_instances.erase(held);
    return true;
  }
  // A held request therefore lives for one frame at most; the caller has to ask again in the next
  // one if its slot is still empty.
  void beginNextRequestFrame() override {
    ++frames;
    // Requests of the last frame that did not arrive are stale now.
    m_pending.clear();
  }
  // True when nothing is left waiting; a stuck cell keeps it false.
  bool syncChannels() override {
    ++untimedSyncs;
    return deliverPending();
  }
  // The budget is only recorded; everything that can be delivered is delivered, however small it
  // is.
  bool syncChannels(float budget) override {
    ++timedSyncs;
    budgets.push_back(budget);
    return deliverPending();
  }
  void finishSync() override { ++finishSyncs; }
  bool hasNode(unsigned, unsigned x, unsigned y, unsigned level) const override {
    return level < trunkLevels() && m_factory->isInsideDomain(x, y, level, true);
  }
  // A cell has children when it exists and a finer trunk level follows: true at level 3, false at
  // level 4.
  bool hasChildren(unsigned, unsigned x, unsigned y, unsigned level) const override {
    return hasNode(0, x, y, level) && level + 1 < trunkLevels();
  }
  bool needsStreaming() const override { return false; }
  // The same answer for every cell. A channel without an entry has no crown levels, which leaves
  // it one slot.
  unsigned crown_levels(unsigned, unsigned, unsigned, const std::string& channel) const override {
    const auto found = crownLevels.find(channel);
    return found == crownLevels.end() ? 0 : found->second;
  }
  // Counts instances delivered and not yet released; requests still held are not included.
  unsigned n_instances() const override { return unsigned(m_instances.size()); }
  GeoRefFactory* getGeoRefFactory() override { return m_factory.get(); }
  const GeoRefFactory* getGeoRefFactory() const override { return m_factory.get(); }
  const trDatum* getDatum() const override { return &m_header.projection.datum; }
  const CoordinateTransform* getCoordinateTransform() const override {
    return &m_factory->getCoordinateTransform();
  }
  const RasterGeoReference* getRasterGeoReference() const override { return m_raster.get(); }
  BBFactory* getBBFactory() const override { return bb.get(); }
  // Passes the question to the box factory, so both ways of asking end up in the same
  // metaQuestions list.
  bool metaDataCompleted(unsigned x, unsigned y, unsigned level) override {
    return bb->metaDataCompleted(x, y, level);
  }

  // Delivers what is held, apart from stuck cells; false when any is left.
  bool deliverPending() {
    // Stuck requests are gathered in a second list and swapped in at the end, which keeps their
    // order and avoids erasing while iterating.
    std::vector<Pending> left;
    for (const Pending& p : m_pending) {
      if (stuck.count(p.cell))
        left.push_back(p);
      else
        deliver(p);
    }
    m_pending.swap(left);
    return m_pending.empty();
  }
  std::size_t pendingCount() const { return m_pending.size(); }
  std::vector<Request> requestsOf(unsigned channel) const {
    std::vector<Request> out;
    for (const Request& r : requests)
      if (r.channel == channel)
        out.push_back(r);
    return out;
  }
  // The centre of the dataset on the sphere, at a height.
  Vector3<double> centre(double height = 0) const {
    // The centre is half the side of 10240 m from the corner: 500000 + 5120 east and 5300000 -
    // 5120 north.
    return m_factory->getRenderSpace().transformProjectedToRenderSpace<double>(
        Vector2<double>(505120, 5294880), height);
  }

  // Keyed by channel name. Set it before building a node, as the tests do, so that the node's slot
  // count can take it into account.
  std::map<std::string, unsigned> crownLevels;
  std::set<CellAddress> stuck; // requested but never delivered
  // When false, requests wait for deliverPending() or a sync. Cells in `stuck` wait in either
  // case.
  bool deliverAtOnce = true;
  // Textures carrying this many decorators, which log their draws.
  unsigned decorators = 0;
  std::vector<std::string> decoratorLog;
  // Real meshes and image textures instead of empty stand-ins.
  bool drawable = false;
  float surfaceHeight = 100;
  // Gets the level of the delivered cell, crown included, so a test can see from the colour which
  // level was drawn.
  std::function<Vector3<float>(unsigned level)> colourOf = [](unsigned) {
    return Vector3<float>(200, 50, 50);
  };
  // Makes getInstance() log the request and return false, with nothing delivered or held.
  bool refuse = false;
  std::vector<Request> requests;
  std::vector<Release> releases;
  std::vector<float> budgets;
  int frames = 0, untimedSyncs = 0, timedSyncs = 0, finishSyncs = 0;
  std::unique_ptr<FakeBBFactory> bb;
  // Number of datasets now alive, which lets a test check that an owner really destroyed its
  // dataset.
  static int s_alive;

private:
  struct Pending {
    unsigned channel;
    CellAddress cell;
    InstanceSlot* destination;
  };

  // Picks the instance by channel and settings: geometry becomes a patch, with a mesh only when
  // drawable. For textures a decorator count above zero wins over drawable. Each texture is cast
  // to TextureMap* before it becomes a void*, because destroy() casts back to exactly that type.
  void deliver(const Pending& p) {
    void* instance = nullptr;
    if (m_channels[p.channel] == "geometry")
      instance = drawable ? flatPatch(p.cell) : new TerrainPatch(nullptr);
    else if (decorators > 0)
      instance = static_cast<TextureMap*>(new FakeDecoratedTexture(decoratorLog, decorators));
    else if (drawable)
      instance = static_cast<TextureMap*>(solidTexture(p.cell));
    else
      instance = static_cast<TextureMap*>(new FakeTexture());
    // The channel is noted with the pointer because a void* no longer tells which type to delete.
    m_instances[instance] = p.channel;
    *p.destination = instance;
  }
  // A 9 x 9 grid at `surfaceHeight` metres, in local patch units.
  TerrainPatch* flatPatch(const CellAddress& cell) const {
    // The crown can take the cell's level past the last trunk level; the width is then that of
    // level 4.
    const unsigned level = std::min(std::get<2>(cell), trunkLevels() - 1);
    // The side of the whole raster halved once per level: 10240 / 16 = 640 m at level 4, where a
    // height of 100 m becomes 0.15625 local units.
    const float width = 10240.0f / float(1u << level);
    auto* mesh = new TerrainPatch::MeshType();
    mesh->initVertices(81, false, false, false);
    for (unsigned i = 0; i <= 8; ++i)
      for (unsigned j = 0; j <= 8; ++j)
        mesh->setPosition(9 * i + j,
                          Vector3<float>(0.125f * i, -0.125f * j, surfaceHeight / width));
    // 8 * 8 cells of two triangles with three corners each: 384 indices.
    mesh->initIndices(384);
    unsigned n = 0;
    for (unsigned i = 1; i <= 8; ++i)
      for (unsigned j = 1; j <= 8; ++j) {
        // Top-left vertices of two neighbouring columns. For i = j = 1 they are 0 and 9, which
        // gives the triangles (0, 9, 1) and (1, 9, 10), the same pattern as the resource's 2D
        // patch.
        const unsigned short a = 9 * (i - 1) + (j - 1), b = 9 * i + (j - 1);
        mesh->setIndex(n++, a);
        mesh->setIndex(n++, b);
        mesh->setIndex(n++, a + 1);
        mesh->setIndex(n++, a + 1);
        mesh->setIndex(n++, b);
        mesh->setIndex(n++, b + 1);
      }
    return new TerrainPatch(mesh);
  }
  TextureMap* solidTexture(const CellAddress& cell) const {
    const Vector3<float> c = colourOf(std::get<2>(cell));
    auto* pixels = new unsigned char[4 * 4 * 3];
    for (int i = 0; i < 16; ++i) {
      // Components must lie between 0 and 255, since converting a float outside the range of
      // unsigned char is undefined. All 16 pixels get the same colour, so filtering can't change
      // it.
      pixels[3 * i] = static_cast<unsigned char>(c.x);
      pixels[3 * i + 1] = static_cast<unsigned char>(c.y);
      pixels[3 * i + 2] = static_cast<unsigned char>(c.z);
    }
    auto* image = new ImageBuffer();
    image->init(4, 4, STORAGE_I888, pixels);
    return new TextureMapImage(image, TextureMap::OWNS_INPUT);
  }

  // The channel has to be the one used at delivery: it selects between two types, and deleting
  // through the wrong one is undefined.
  void destroy(void* instance, unsigned channel) {
    if (m_channels[channel] == "geometry")
      delete static_cast<TerrainPatch*>(instance);
    else
      delete static_cast<TextureMap*>(instance);
  }

  TerrainQuadtreeHeader m_header;
  std::vector<std::string> m_channels;
  std::unique_ptr<GeoRefFactory> m_factory;
  std::unique_ptr<RasterGeoReference> m_raster;
  std::vector<Pending> m_pending;
  // Maps each live instance to its channel. An entry is added in deliver() and removed on release,
  // which is how a second release is recognised.
  std::map<void*, unsigned> m_instances;
};

// Inline, so that all test sources including this header share one counter without a definition in
// a source file.
inline int FakeTerrainDataset::s_alive = 0;

// Looking straight down at the dataset's centre from a height.
inline Camera cameraAbove(const FakeTerrainDataset& dataset, double height, double fov = 60,
                          int width = 400, int heightPixels = 300) {
  Camera camera;
  camera.setResolution(width, heightPixels, 0, 0, 1.0);
  camera.setFoV(fov);
  const Vector3<double> centre = dataset.centre();
  // Render space has its origin at the centre of the globe, so the normalised position is the
  // direction straight up.
  const Vector3<double> up = centre.normalized();
  // The view runs along the line to the globe's centre. The z axis works as the up direction as
  // long as the dataset's centre does not lie on that axis.
  camera.setLookAt(centre + up * height, centre, Vector3<double>(0, 0, 1));
  return camera;
}

} // namespace terrain_test

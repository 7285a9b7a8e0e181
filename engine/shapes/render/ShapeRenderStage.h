#pragma once
// The render stage that draws the shapes over the terrain: extruded line
// strings, icons with labels and ground lines, and invisible group nodes.
// It owns every renderable under a ShapeRenderableID, keeps them in a local
// Cartesian render space centred on the terrain, converts shape coordinates
// from their own spatial reference into it, loads and blends icon textures
// and answers picking and marker queries. The frame's batch is built and
// drawn by ShapeFrameBatcher, the colour picking done by ShapePicking.
//
// Threads: frames, picking and GL context changes on the render thread;
// registry and state operations from any thread. One recursive mutex guards
// lists, maps, per-frame results and textures; the handles lock it too.
// onUpdate, the scalar settings, setImageLoader and initializeFontRenderer
// take no lock: the renderer calls them on its own thread.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderStage.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/ShapeFrameBatcher.h"
#include "engine/shapes/render/ShapePicking.h"
#include "engine/shapes/render/ShapeRenderableList.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class IconRenderSettings;
class IconRenderable;
class ImageBuffer;
class LineBuildThread;
class LineStringRenderableExtruded;
class OGRCoordinateTransformation;
class OpenGLFontEngine;
class RenderSpaceTransform;
class ShapeRenderable;
class ShapeRenderableHandle;
class TextureMapImage;
struct trDatum;
template <typename T> class LineString3;
template <typename T> class Point3;

class ShapeRenderStage : public RenderStage {
public:
  // Icon sizing of icons that come without settings of their own.
  static constexpr float DefaultExpectedIconHeight = 32.0f;
  static constexpr float DefaultIconsPerScreenColumn = 24.0f;

  // Icon images by name, for the stage's texture loads.
  class ImageLoader {
  public:
    virtual ~ImageLoader() = default;
    // True and a new image buffer, owned by the caller.
    virtual bool loadImage(const std::string& name, ImageBuffer*& image) const = 0;
  };

  // The last id handed out; shared by all stages of the process.
  static ShapeRenderableID s_CurrentRenderableID;

  ShapeRenderStage(const Vector3<double>& centre, const Matrix3x3T<double>& orientation,
                   const trDatum& datum);
  ~ShapeRenderStage() override;
  ShapeRenderStage(const ShapeRenderStage&) = delete;
  ShapeRenderStage& operator=(const ShapeRenderStage&) = delete;

  void setupLocalCartesianRenderspace(const Vector3<double>& centre,
                                      const Matrix3x3T<double>& orientation, const trDatum& datum);

  // RenderStage.
  void initializeGLContext(RenderManager* manager) override;
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override;
  // Null without a GL context.
  RenderManager* getRenderManager() const { return m_renderManager.load(); }
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;
  bool onReportProgress(std::pair<float, float>& progress) const override;

  // Settings.
  void setImageLoader(ImageLoader* loader);
  bool initializeFontRenderer(const std::vector<std::string>& fontFolders,
                              const std::vector<std::string>& alternativeFonts,
                              unsigned fixedFontSize, int dpiX, int dpiY);
  OpenGLFontEngine* getFontEngine() const { return m_fontEngine; }
  void setPixelScale(float scale) { m_pixelScale = scale; }
  float getPixelScale() const { return m_pixelScale; }
  float getZScale() const { return m_zScale; }
  void getLineStringSmoothingParameters(float& support, float& exponent) const;
  float getLineStringSimplificationError() const { return m_simplificationError; }
  void enable2DMapRendering(bool on);
  bool uses2DMapRendering() const { return m_2DMapRendering; }
  // Accepted for the renderer's sake; icons and labels stay upright.
  void setDisplayOrientation(unsigned orientation);
  int getDisplayOrientation() const { return m_displayOrientation % 4; }
  const Camera& getCenterCamera() const { return m_centerCamera; }
  const Vector3<double>& getCentre() const { return m_centre; }
  bool redrawRequested() const { return m_redraw; }
  void invalidateGeometry();
  // The ground's heights, for lines that lie on it (GroundFollowing.h);
  // without them every line is drawn straight between its points. Lines
  // built before are built again.
  void setGround(groundfollowing::Ground ground);
  groundfollowing::Ground ground() const;
  // The thread long lines are built on, started at the first call; null
  // when it cannot run. Under the stage's lock.
  LineBuildThread* lineBuilds() const;

  // Registry. 0 means that nothing was created.
  ShapeRenderableID addLinestring(std::shared_ptr<LineString3<float>> geometry,
                                  const Vector4<float>& color, const Vector4<float>& highlightColor,
                                  float extrusionOpacity, float extrusionHeight,
                                  float extrusionWidth, float cullDistance, float fadeDistance,
                                  bool simplify, bool disconnected);
  void updateLinestring(ShapeRenderableID id, std::shared_ptr<LineString3<float>> geometry);
  ShapeRenderableID addShapeIcon(std::shared_ptr<Point3<float>> point, const std::string& iconName,
                                 const std::string& label,
                                 std::shared_ptr<IconRenderSettings> settings);
  ShapeRenderableID addShapeIcon(std::shared_ptr<Point3<float>> point, const std::string& iconName,
                                 const std::string& label, float iconExtent, float iconElevationAGL,
                                 float nearCullDistance, float farCullDistance,
                                 const std::string& fontName, int fontSize,
                                 const Vector4<float>& fontColor, bool hasLine,
                                 float minimumIconHeightFactor, float expectedIconHeight,
                                 float iconsPerScreenColumn);
  bool setBlendingIconNamesForShapeIcon(ShapeRenderableID id,
                                        const std::vector<std::string>& names);
  ShapeRenderableID addGroupNode();
  // Refused when it would close a cycle.
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child);
  // Null for an unknown id. The stage owns the handle; it lives as long as
  // its renderable.
  ShapeRenderableHandle* getShapeRenderableHandle(ShapeRenderableID id) const;
  // Deletes the renderable and its whole subtree.
  bool deleteShapeRenderable(ShapeRenderableID id);

  // State by id; unknown ids are ignored.
  bool isRenderingEnabled(ShapeRenderableID id) const;
  void enableRendering(ShapeRenderableID id);
  void disableRendering(ShapeRenderableID id);
  void enableHighlight(ShapeRenderableID id);
  void disableHighlight(ShapeRenderableID id);
  // A shared default style for an unknown id.
  const ShapeStyle& getShapeStyle(ShapeRenderableID id) const;
  void setShapeStyle(ShapeRenderableID id, const ShapeStyle& style);
  void setShapeStyleFlags(ShapeRenderableID id, ShapeStyle::Flags flags, bool on);
  std::vector<ShapeRenderableID> listHighlightedShapes() const;
  // Drawn in the last frame (a group node: one of its direct children was).
  bool isVisible(ShapeRenderableID id) const;
  // Counts the frames that drew another set of shapes than the frame
  // before: a shape drawn for the first time (its line just built, or come
  // into view) is only then sized for its distance.
  std::uint64_t visibleSetGeneration() const { return m_visibleSetGeneration.load(); }
  // What isVisible answers true for, ascending and each once: a size update
  // asks for the few drawn instead of every shape it knows.
  std::vector<ShapeRenderableID> listVisible() const;
  // The renderables made after the one given that are still there,
  // ascending: identifiers only grow, so a caller that keeps the last one
  // it saw learns of each new one once.
  std::vector<ShapeRenderableID> listMadeAfter(ShapeRenderableID after) const;
  // position in the renderer's render space; -1 for an unknown id.
  float getEstimatedDistance(ShapeRenderableID id, const Vector3<double>& position) const;

  // Local render space, for the renderables.
  Matrix3x3T<float> getLocalRenderSpaceOrientation() const;
  Vector3<float> getLocalRenderSpaceNormal(const Vector3<float>& p) const;
  bool transformProjectedToLocalRenderSpace(const std::vector<Vector3<float>>& in,
                                            std::vector<Vector3<float>>& out,
                                            const std::string& srs);
  bool transformProjectedToLocalRenderSpace(const Vector3<float>& in, Vector3<float>& out,
                                            const std::string& srs);
  // Cached per SRS text; null when the text cannot be used.
  OGRCoordinateTransformation* retrieveTransformationToGeodeticWGS84(const std::string& srs);

  // Icon images blended in list order; textureRect (left, top, right,
  // bottom) is always the whole image. A failed load is remembered.
  TextureMapImage* loadIconTexture(const std::vector<std::string>& names,
                                   Vector4<float>& textureRect);

  // Picking: the renderer prepares the buffer for a window rectangle (the
  // corners inclusive), draws the terrain's depth into it and picks.
  bool setupPicking(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1);
  // Ids of whole shapes (top-most ancestors), nearest to the centre first.
  std::vector<ShapeRenderableID> pickShapeID(unsigned x0, unsigned y0, unsigned x1, unsigned y1);

  // Callout positions in pixels from the top left; camera in the
  // renderer's render space, except for the LocalCam form.
  bool suggestMarkerPosition(const Camera& camera, ShapeRenderableID id, Vector2<float>& position);
  bool suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                             ShapeRenderableID id, Vector2<float>& position);
  bool suggestMarkerPositionLocalCam(const Camera& camera, const Vector2<float>& reference,
                                     ShapeRenderableID id, Vector2<float>& position);

  // The visible renderables of the last frame, in drawing order (tests,
  // benchmarks).
  std::vector<ShapeRenderableID> getVisibleLineStrings() const;
  std::vector<ShapeRenderableID> getVisibleIcons() const;
  std::vector<ShapeRenderableID> getActiveLineStrings() const;
  // The same renderables themselves (benchmarks: a frame's geometry).
  std::vector<LineStringRenderableExtruded*> getVisibleLineStringRenderables() const;
  std::vector<IconRenderable*> getVisibleIconRenderables() const;
  // Every registered renderable of the kind, enabled or not.
  std::size_t countLineStrings() const;
  std::size_t countIcons() const;
  std::size_t countGroupNodes() const;

private:
  ShapeRenderableID nextID();
  // Enters a new renderable: appended to the active list of its kind,
  // handle made and adopted, enabled.
  template <typename T>
  ShapeRenderableID enter(T* renderable, ShapeRenderableLists<T>& lists);
  // Every line string and icon, active or not; f takes either kind.
  template <typename F> void forEachDrawable(F f);
  // Every line is built again at its next draw (the ground changed).
  void invalidateLines();
  bool deleteRecursively(ShapeRenderableID id);
  void markVisible(ShapeRenderableID id);
  void unsetVisible(ShapeRenderable* renderable);
  // The frame's visible renderables, in drawing order; lines waiting for
  // their geometry are built (a few per frame) on the way.
  void collectVisibleLineStrings(const Camera& local);
  void collectVisibleIcons(const Camera& local);
  void destroyTextures();

  std::atomic<bool> m_redraw{false};

  // Transforms n points (x, y, z in place) to geodetic WGS84 and on into
  // local render space, written to out (which may be the input); false,
  // with out untouched, when the SRS cannot be used.
  bool projectToLocalRenderSpace(std::size_t n, double* x, double* y, double* z, Vector3<float>* out,
                                 const std::string& srs);

  std::atomic<RenderManager*> m_renderManager{nullptr};
  std::map<std::string, std::unique_ptr<OGRCoordinateTransformation>> m_transformations;
  // The one asked for last, under m_mutex: a load asks for one SRS again and
  // again, and finding it by its text in the map cost more than comparing
  // the text once. Transformations stay until the stage goes.
  std::string m_lastSrs;
  OGRCoordinateTransformation* m_lastTransformation = nullptr;
  // Whether the last one keeps heights as they are and finds the same
  // place at every height (a projection on WGS84 itself): an icon's point
  // and its ground point then need one transformation between them.
  bool m_lastKeepsHeights = false;
  unsigned m_displayOrientation = 0;
  std::unique_ptr<RenderSpaceTransform> m_renderSpaceTransform;
  Matrix3x3T<float> m_localOrientation = Matrix3x3T<float>::identity();
  Vector3<double> m_centre;
  float m_zScale = 0.1f;
  // Set by the renderer's thread while other threads add shapes.
  std::atomic<float> m_pixelScale{1.0f};
  std::atomic<bool> m_2DMapRendering{false};
  std::vector<std::string> m_fontFolders;
  OpenGLFontEngine* m_fontEngine = nullptr;
  float m_smoothingSupport = 1.0f;
  float m_smoothingExponent = 2.0f;
  float m_simplificationError = 5.0f;

  mutable std::recursive_mutex m_mutex;
  groundfollowing::Ground m_ground;
  std::uint64_t m_groundRevision = 0; // of the heights the lines were built on

  ShapeRenderableLists<LineStringRenderableExtruded> m_lineStrings;
  ShapeRenderableLists<IconRenderable> m_icons;
  ShapeRenderableLists<ShapeRenderable> m_groups;

  std::vector<LineStringRenderableExtruded*> m_visibleLineStrings;
  std::vector<IconRenderable*> m_visibleIcons;
  std::vector<ShapeRenderableID> m_visibleIDs;
  std::vector<ShapeRenderableID> m_previousVisibleIDs;
  std::atomic<std::uint64_t> m_visibleSetGeneration{0};

  ShapeFrameBatcher m_batcher;
  ShapePicking m_picking;

  Camera m_lastRenderedCamera;
  Camera m_centerCamera;

  std::map<std::string, TextureMapImage*> m_iconTextures;
  std::unique_ptr<ImageLoader> m_imageLoader;

  // A renderable and its handle, entered and taken out together. The
  // handle is declared last so it goes first: from its making on it unlinks
  // the renderable.
  struct Registered {
    std::unique_ptr<ShapeRenderable> renderable;
    std::unique_ptr<ShapeRenderableHandle> handle;
  };
  // Hashed, and one table for both: a load enters thousands of renderables
  // and looks each up again; an ordered tree's walk per step, and then a
  // second table's hashing, were a share of it.
  std::unordered_map<ShapeRenderableID, Registered> m_registry;
  // Every entered identifier in the order entered, deleted ones until the
  // next compaction.
  mutable std::vector<ShapeRenderableID> m_made;
  // An identifier came out of order (another stage drew one in between).
  mutable bool m_madeUnordered = false;
  // Stopped first of all when the stage goes: its jobs use the stage.
  mutable std::unique_ptr<LineBuildThread> m_lineBuilds;
  mutable bool m_lineBuildsFailed = false;
};

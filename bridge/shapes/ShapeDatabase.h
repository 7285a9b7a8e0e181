#pragma once
// The QML view of the engine's shape database and shape layers: a tree of
// layers, classes, categories and one row per shape, held in one master
// list. A row's shape object is made when something first reads it (a list
// row in sight, a pick, a search result): a table of contents lists
// millions of places, and an object each cost some 300 bytes for places
// nobody looks at. Until then the row keeps its rendering switch, which the
// category and list switches change without making the object. It is the only way the bridge changes how a shape is drawn
// (display flags, styles, fly-to), resolves picked renderables to shape
// objects, keeps named indexes over the shapes and keeps the size of drawn
// icons and lines in step with their distance from the camera.
//
// Every operation that needs an engine service asks first whether the
// viewer holds an engine and does nothing (false, 0, empty, the default
// style) otherwise.
//
// Threads: the GUI thread only; camera updates arrive as queued copies.

#include "bridge/core/DelayedCall.h"
#include "bridge/core/SubsystemInterface.h"
#include "bridge/core/WrapContainer.h"
#include "bridge/shapes/ShapeDatabaseControls.h"
#include "bridge/shapes/ShapeIdIndex.h"
#include "engine/foundation/math/Vector.h"
#include "engine/render/Camera.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <QHash>
#include <QMap>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KorvaneRendererAPI;
class ShapeDatabaseAPI;
class ShapeLayerAPI;
struct ShapeLabel;

namespace qmlbridge {

class ShapeClass;
class ShapeCollection;
class ShapeDatabaseIndex;
class ShapeLayer;
class ShapeObject;
class ShapeObjectList;

// What the scale update reads of the viewer's tracks: every renderable of
// every track, in order. The track bridge implements it; the viewer hands
// it to the database (setTrackRenderables).
class TrackRenderables {
public:
  virtual ~TrackRenderables();
  virtual std::vector<ShapeRenderableID> trackRenderableIds() const = 0;
};

class ShapeDatabase : public SubsystemInterface,
                      public ShapeDrawingControl,
                      public ShapeRowSource,
                      public ShapeLayerSwitches,
                      public ShapeClassNames {
  Q_OBJECT
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeLayer> layers READ layers NOTIFY layersChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeClass> classes READ classes NOTIFY classesChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::ShapeCollection> categories READ categories NOTIFY categoriesChanged)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapeObjects READ shapeObjects CONSTANT)
public:
  using ShapeId = ShapeDrawingControl::ShapeId;

  ShapeDatabase(BridgeViewer* viewer, QObject* parent);
  ~ShapeDatabase() override;

  QQmlListProperty<ShapeLayer> layers() { return m_layers.readOnlyProperty(); }
  QQmlListProperty<ShapeClass> classes() { return m_classes.readOnlyProperty(); }
  QQmlListProperty<ShapeCollection> categories() { return m_categories.readOnlyProperty(); }
  ShapeObjectList* shapeObjects() const { return m_shapeObjects; }

  const std::vector<ShapeLayer*>& layerList() const { return m_layers.items; }
  const std::vector<ShapeClass*>& classList() const { return m_classes.items; }
  const std::vector<ShapeCollection*>& categoryList() const { return m_categories.items; }

  Q_INVOKABLE void toggleCategory(const QString& category);
  // An existing index of that name is returned as it is, whatever its
  // attributes.
  Q_INVOKABLE qmlbridge::ShapeDatabaseIndex* createIndex(const QString& indexName,
                                                         const QStringList& attributeNames);
  Q_INVOKABLE qmlbridge::ShapeDatabaseIndex* getIndex(const QString& indexName) const;
  Q_INVOKABLE void dropIndex(const QString& indexName);
  Q_INVOKABLE qmlbridge::ShapeCollection* findIndexed(const QString& indexName, const QString& id) const;
  // Only classes with shapes in the current tree.
  Q_INVOKABLE qmlbridge::ShapeClass* classByInternalName(const QString& name) const;

  // For the other bridge types; the object is made if it was not.
  ShapeObject* resolve(ShapeId shapeId);
  // The shape object carrying the renderable, or the one whose renderable
  // it is by the engine when its row has carried none so far (a streamed
  // record that came after the tree); null otherwise.
  ShapeObject* resolveRenderable(ShapeRenderableID renderableId);
  // Names equal to the text (ignoring case) first, then names beginning
  // with it, then the rest; each group in locale-aware order.
  std::vector<ShapeObject*> search(const QString& text);
  // How many rows of the tree have their object made.
  std::size_t madeShapeCount() const { return m_madeShapes; }

  ShapeObject* shapeOfRow(Row row) override;
  ShapeObject* madeShapeOfRow(Row row) const override { return m_rows[row].object; }
  bool rowRendering(Row row) const override;
  void setRowRendering(Row row, bool rendering) override;
  ShapeRenderableID getRenderableID(ShapeId shapeId) const override;
  bool isRenderingEnabled(ShapeRenderableID renderableId) const override;
  void enableRendering(ShapeRenderableID renderableId, bool enable) override;
  void enableHighlight(ShapeRenderableID renderableId, bool enable) override;
  void enableFading(ShapeRenderableID renderableId, bool enable) override;
  void enableBold(ShapeRenderableID renderableId, bool enable) override;
  // The camera is not used: the renderer places markers for its last frame.
  bool suggestMarkerPosition(ShapeRenderableID renderableId, const Camera& camera,
                             Vector2<float>& position) const override;
  ShapeStyle getShapeStyle(ShapeRenderableID renderableId) const override;
  void setShapeStyle(ShapeRenderableID renderableId, const ShapeStyle& style) override;
  bool canSwitchShapeLayer(const std::string& layerName) const override;
  bool isShapeLayerEnabled(const std::string& layerName) const override;
  void enableShapeLayer(const std::string& layerName, bool enable) override;
  std::string getShapeLayerIcon(const std::string& layerName) const override;
  std::string getShapeLayerButtonIcon(const std::string& layerName) const override;
  void flyTo(ShapeId shapeId) override;
  // The engine's translation of a class name; the name itself without engine.
  std::string translateClassName(const std::string& className) const override;
  // The shape database service while the viewer holds an engine, else null.
  ShapeDatabaseAPI* shapeDatabaseService() const override;
  void shapeChanged(ShapeObject& shape, ShapeChange change) override;

  // The source of the track renderables that the scale update resizes too;
  // none (null) leaves tracks out. Not owned.
  void setTrackRenderables(const TrackRenderables* tracks) { m_tracks = tracks; }
  // For tests and the viewer: whether a scale update is due.
  bool isScaleUpdatePending() const { return m_scaleTimer.isActive(); }
  // A requested tree is being made over several passes of the event loop.
  bool isMakingTree() const { return m_building != nullptr; }

  // How many shapes a requested tree makes in one pass of the event loop:
  // the interface answers between passes while a long list is made.
  static constexpr std::size_t kShapesPerPass = 20000;
  // A tree this long gives the memory freed while it was made back to the
  // system when it is whole.
  static constexpr int kTrimAfterShapes = 100000;
  // For tests: a long list without making one.
  void setShapesPerPass(std::size_t count) { m_shapesPerPass = count > 0 ? count : 1; }

signals:
  void layersChanged();
  void classesChanged();
  void categoriesChanged();
  void shapesChanged();
  void languageChanged();

public slots:
  // The tree made anew in the next pass of the event loop, with the names
  // of the current language.
  void retranslate();
  // Makes the tree at once, the old one's shapes deleted first.
  void generateShapeTree();
  // The tree made anew from the next pass of the event loop on: the region,
  // the language and the first stream of a start ask for it in one pass,
  // and one tree answers them all. A tree that lists the shapes the engine
  // lists then stays: a record that came meanwhile reaches its shape
  // without one. A long list is made in passes of kShapesPerPass shapes
  // and shown when it is whole; a new request starts it afresh unless it
  // lists the same shapes.
  void requestShapeTree();
  // The tree emptied at once, its shapes deleted, and made anew in the next
  // pass: for a change that took the engine's shapes away (a new region).
  void replaceShapeTree();
  void triggerShapeScaleUpdate();

protected slots:
  void updateShapeScale();
  bool updateShapeScale(ShapeRenderableID renderableId, float scaleFactor);
  void setCamera(const Camera& camera);
  void shapeRequiresRedraw();

private slots:
  void removeDestroyedIndex(QObject* obj);

private:
  KorvaneRendererAPI* renderer() const;
  ShapeLayerAPI* layerService() const;
  void repaintViewer();
  // Groups the shapes of the tree by their categories as they read now;
  // the categories are made anew only when a shape changed its group.
  void regroupCategories();
  // Empties the tree and deletes its shapes, and those of a tree being
  // made, without a signal.
  void releaseShapeTree();
  // A tree being made: the old one released, the engine's shapes listed.
  // False without an engine.
  bool startShapeTree();
  // Makes up to `count` more shapes of the tree being made; true when all
  // are made.
  bool continueShapeTree(std::size_t count);
  // The labels of a pass are read from the engine this many at a time.
  static constexpr std::size_t kLabelSlice = 4096;
  // The tree being made becomes the tree, and the lists say so.
  void finishShapeTree();
  // The layers, classes, categories and shapes all changed.
  void announceTree();
  // The handler of a requested tree: starts, continues or keeps it.
  void answerTreeRequest();
  // What a person chose to draw or hide, by shape, for the next tree of the
  // same region; and that given to its shapes.
  std::vector<std::pair<ShapeId, bool>> chosenRenderings() const;
  void applyChosenRenderings(const std::vector<std::pair<ShapeId, bool>>& chosen);
  // The categories made anew from the rows' category texts, in their
  // order, each member told its own.
  void makeCategories();
  // The number of a category text, filed when new.
  std::uint32_t categoryNumber(const QString& text);
  // The row of a renderable, learned from the engine for a row that has
  // carried none so far; kNoRow when no shape of the tree carries it.
  Row rowOfRenderable(ShapeRenderableID renderableId);
  // The row's renderable, 0 while it has none. One that came since the
  // row was made takes its drawn state and texts as an object would (see
  // ShapeObject::learnRenderable). Rows without object only.
  ShapeRenderableID learnRow(Row row);
  // ShapeObject::setRendering for a row without object.
  void setRenderingOfRow(Row row, bool rendering);
  // The objects made for rows so far, in the rows' order.
  std::vector<ShapeObject*> madeShapes() const;
  // The lists and the category told of a row's flipped rendering switch.
  void rowSwitchChanged(Row row);
  // A row's drawn state changed: sizes and the picture follow.
  void rowVisibilityChanged();
  // The tree was made from the engine and holds a shape object for every
  // shape the engine lists, in its order.
  bool listsTheEnginesShapes() const;
  // The tree being made lists the shapes the engine lists, in its order.
  bool buildListsTheEnginesShapes() const;
  // The shapes whose renderables were made since the last call take them,
  // with the texts and switches their records brought, drawn or not.
  void learnNewRenderables(const KorvaneRendererAPI& service);

  static constexpr Row kNoRow = ShapeIdIndex::kNone;
  // One shape of the tree: its object once made, and until then what the
  // lists read and switch of it.
  struct ShapeRow {
    ShapeId id = 0;
    ShapeObject* object = nullptr;
    // In m_rowClasses.
    std::uint32_t shapeClass = 0;
    // The numbers of its category text as the engine last gave it and of
    // the category that holds and counts it (kNoRow before the categories
    // are made).
    std::uint32_t category = 0;
    std::uint32_t group = kNoRow;
    // The renderable it carries, 0 while it has none.
    ShapeRenderableID renderable = 0;
    // While no object is made: the rendering switch (the side its category
    // counts it on) and whether a person set it.
    bool rendering = false;
    bool chosen = false;
  };
  ShapeObjectList* const m_shapeObjects;
  std::vector<ShapeRow> m_rows;
  std::size_t m_madeShapes = 0;
  // The classes of the tree in the order they came.
  std::vector<ShapeClass*> m_rowClasses;
  // The category texts by number, each shared by the objects of its rows,
  // and the category holding the rows of each (null while none does).
  std::vector<QString> m_categoryTexts;
  std::map<QString, std::uint32_t> m_categoryNumbers;
  std::vector<ShapeCollection*> m_groupOf;
  ShapeIdIndex m_shapesById;
  // The rows by the renderables they carry; one that learns its own late
  // is filed when it is first seen or picked.
  QHash<ShapeRenderableID, Row> m_shapesByRenderable;
  std::map<std::string, ShapeClass*> m_classesByName;
  WrapContainer<std::vector<ShapeLayer*>> m_layers;
  WrapContainer<std::vector<ShapeClass*>> m_classes;
  WrapContainer<std::vector<ShapeCollection*>> m_categories;
  std::map<QString, ShapeDatabaseIndex*> m_indexes;
  Camera m_lastCamera;
  Camera m_scaleCamera;
  // Until the view's first camera arrives m_lastCamera is a default one, a
  // pixel wide at the earth's centre.
  bool m_hasCamera = false;
  // The renderer's set of drawn shapes the last size update saw.
  std::uint64_t m_scaledGeneration = 0;
  QTimer m_scaleTimer;
  DelayedCall m_redrawCall;
  // A streamed shape's record, and with it its category, may come after the
  // tree was made: one regrouping per pass of the event loop follows.
  DelayedCall m_regroupCall;
  // The rows whose texts changed since the last regrouping.
  std::vector<Row> m_regroupPending;
  DelayedCall m_treeCall;
  struct TreeBuild;
  // The row of a labelled shape, at the end of the tree being made.
  void addRow(TreeBuild& build, ShapeDatabaseAPI& service, ShapeId id, const ShapeLabel& label);
  // The tree being made over several passes, null otherwise.
  std::unique_ptr<TreeBuild> m_building;
  // The latest pass posted for it; an older one finds work done.
  std::uint64_t m_treePass = 0;
  std::size_t m_shapesPerPass = kShapesPerPass;
  // A requested tree is still to be made: one made at once meanwhile
  // answers the request.
  bool m_treeDue = false;
  // The request needs a new tree even when the same shapes are listed (a
  // new language).
  bool m_treeForced = false;
  // The tree holds the engine's shapes as they were listed when it was made.
  bool m_treeMade = false;
  // The last renderable whose making the size update has seen.
  ShapeRenderableID m_lastMadeRenderable = 0;
  // Renderables made lately that no shape carried yet: the engine files a
  // record's renderable under its shape just after it was made. Each is
  // asked again at a few updates.
  struct Unfiled {
    ShapeRenderableID id;
    int tries;
  };
  std::vector<Unfiled> m_unfiled;
  const TrackRenderables* m_tracks = nullptr;
};

} // namespace qmlbridge

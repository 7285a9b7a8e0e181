#pragma once
// Ingestion of one shape's data record: decoded into the shape's object,
// placed in the point octree, drawn by the shape render stage and hung into
// the shape's tree entry, with the icons of lifts and slopes filed for the
// open status.
//
// Threads: the loader's (a local loader answers on the thread that asks,
// the network loader on the streaming client's dispatch thread). The record
// is decoded and read under the store's mutex; the geography service, the
// render stage and the open-status tracker are called after it is released.
// They take locks of their own (the stage's, GDAL's) that other services
// hold while they call the database, so calling them under the mutex would
// invert the order. A reload that runs meanwhile moves the load epoch on:
// what was drawn for the old load is taken back instead of filed.

#include "engine/shapes/database/ShapeCatalogue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ConfigurationAPI;
class GeographyAPI;
class IconRenderSettings;
class OpenStatusTracker;
class ShapeRenderStageHost;
class ShapeRenderableHandle;
class ShapeStore;
class ShapeTreeEntry;

class ShapeIngestion {
public:
  using Collection = ShapeCatalogue::Collection;

  // Everything given outlives the ingestion; geography may be null (no
  // octree positions then). Shapes with a value of groupingAttribute share
  // the renderable of the first shape with that value.
  ShapeIngestion(ShapeStore& store, ShapeRenderStageHost& renderer, GeographyAPI* geography,
                 OpenStatusTracker& openStatus, ConfigurationAPI& configuration, std::string groupingAttribute);

  // Decodes and draws one record of the collection; throws
  // std::runtime_error. A record of a shape already received is dropped.
  void ingest(std::uint32_t id, const std::string& record, const Collection& collection);
  // The same; a failure is logged and costs its own shape only.
  void ingestGuarded(std::uint32_t id, const std::string& record, const Collection& collection);
  // Hangs a handle into a tree entry unless a reload came since the epoch
  // was read (the entry was found in that epoch).
  void attachHandle(std::uint64_t epoch, ShapeTreeEntry* entry, ShapeRenderableHandle* handle);
  // Reads the icon settings of points from the configuration again; a
  // load calls it before its first record, so that records do not read
  // the configuration each.
  void readSettings();

  // The icon settings of one shape, the same object for a run of shapes
  // whose settings are equal (they are read-only once made).
  struct IconLook {
    float extent = 0.0f;
    float elevation = 0.0f;
    float nearCull = 0.0f;
    float farCull = 0.0f;
    std::string font;
    int fontSize = 0;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool hasLine = false;
    float minimumHeightFactor = 0.0f;
    float expectedHeight = 0.0f;
    float perScreenColumn = 0.0f;
    bool operator==(const IconLook& o) const;
  };

private:
  // With configuredHeights, the look's icon heights are the ones read
  // from the configuration.
  std::shared_ptr<IconRenderSettings> iconSettings(IconLook look, bool configuredHeights);

  ShapeStore& m_store;
  ShapeRenderStageHost& m_renderer;
  GeographyAPI* const m_geography;
  OpenStatusTracker& m_openStatus;
  ConfigurationAPI& m_configuration;
  const std::string m_groupingAttribute;
  // Records arrive on more than one thread (a local load and the network
  // loader's); the settings read and the last icon settings made are
  // guarded apart from the store.
  std::mutex m_settingsMutex;
  float m_expectedIconHeight = 0.0f;
  float m_iconsPerScreenColumn = 0.0f;
  IconLook m_lastLook;
  std::shared_ptr<IconRenderSettings> m_lastSettings;
  // Records that could not be ingested: the first kLoggedFailures are
  // logged, past them only each tenfold count, so that a collection of a
  // million bad records does not write a million lines.
  static constexpr std::uint64_t kLoggedFailures = 100;
  std::atomic<std::uint64_t> m_failures{0};
};

#pragma once
// The stages of the 3D view and the list that draws them, in the list's
// order: sky box 5, terrain 20, LOD meshes 30, shapes 70, gizmos 75,
// compass 100. The set owns them all but the shape stage (ShapeRenderables
// owns that, the set only lists it), and beside them the older shapefile
// renderer, which no list draws, with the terrain info it reads, and the
// sky style a frame is still to apply.
//
// Threads and locks: the set takes no lock of its own. What it holds is
// what a frame reads, so the renderer's frame lock is the set's lock: the
// renderer calls in under it, except on its start-up thread before any
// frame can run and for reads of the terrain stage's own locked state.
// Nothing here calls back into the renderer.

#include "engine/render/RenderStageList.h"
#include "engine/renderer/RendererCompass.h"

#include <memory>
#include <string>
#include <vector>

class AssetLoaderAPI;
class GeographyAPI;
class GizmoRenderStage;
class INIFile;
class IsoFieldAPI;
class KorvaneRendererTerrainInfo;
class LODMeshRenderer;
class PathConfig;
class RenderManager;
class ShapeRenderStage;
class SkyBoxRenderStage;
class Terrain;
class TerrainRenderStage;
namespace shp {
class SHPShapefileRenderer;
}

class RendererStageSet {
public:
  enum Order { SkyBoxOrder = 5, TerrainOrder = 20, LODMeshOrder = 30, ShapeOrder = 70, GizmoOrder = 75 };

  RendererStageSet();
  // Drops every stage, in the order drop*() would.
  ~RendererStageSet();
  RendererStageSet(const RendererStageSet&) = delete;
  RendererStageSet& operator=(const RendererStageSet&) = delete;

  RenderStageList& list() { return m_list; }
  const RenderStageList& list() const { return m_list; }
  TerrainRenderStage* terrain() const { return m_terrain.get(); }
  // The terrain stage's first terrain, or null while it has none.
  Terrain* firstTerrain() const;
  // Whether the terrain stage draws the 2D map.
  bool in2D() const;
  LODMeshRenderer* lodMesh() const { return m_lodMesh.get(); }
  shp::SHPShapefileRenderer* shapefile() const { return m_shapefile.get(); }
  SkyBoxRenderStage* skyBox() const { return m_skyBox.get(); }
  GizmoRenderStage* gizmos() const { return m_gizmos.get(); }
  RendererCompass& compass() { return m_compass; }
  const RendererCompass& compass() const { return m_compass; }

  // A new terrain stage in place of the old one, not yet listed (its
  // datasets are added before it draws); with the GL resources of
  // `manager` when one is attached.
  TerrainRenderStage& makeTerrain(const std::string& defaultRegion, const std::string& textureChannel,
                                  RenderManager* manager);
  void listTerrain();
  // A new sky box, listed; false when its images do not load (it is listed anyway).
  bool makeSkyBox(const PathConfig& paths, const GeographyAPI& geography, const AssetLoaderAPI* loader,
                  const std::vector<std::string>& images);
  // A sky style for the next frame; false without a sky box.
  bool askSkyStyle(const std::string& style);
  // The asked-for style onto the sky box; on the render thread (the sky's textures are GL's).
  void applySkyStyle();
  // A LOD-mesh renderer made (and its dataset opened) outside the frame
  // lock, listed; it owns the main collection's LOD-mesh dataset from now on.
  void adoptLODMesh(std::unique_ptr<LODMeshRenderer> renderer, RenderManager* manager);
  // The shapefile renderer over the first terrain's corners; false without a terrain.
  bool makeShapefile(const IsoFieldAPI* field, INIFile* settings, RenderManager* manager);
  // A new, empty gizmo stage in place of the old one, listed. Whoever
  // holds the old one lets go first.
  GizmoRenderStage& makeGizmos();
  // `now` listed in place of `old` (either may be null).
  void listShapes(ShapeRenderStage* old, ShapeRenderStage* now);

  void initializeGLContext(RenderManager* manager);
  void deinitializeGLContext();

  // The end, in steps the streamed collections fit between: the list
  // emptied, then the terrain stage (which deletes its datasets), then the
  // LOD meshes (true when they held the main collection's LOD-mesh
  // dataset), then the rest. Each step takes its stages off the list too.
  void unlistAll();
  void dropTerrain();
  bool dropLODMesh();
  void dropRest();

private:
  // The sky keeps its place first in the list, but a listed terrain stage
  // draws it after the terrains.
  void deferSkyToTerrain();

  RenderStageList m_list;
  std::unique_ptr<TerrainRenderStage> m_terrain;
  std::unique_ptr<LODMeshRenderer> m_lodMesh;
  bool m_lodMeshDatasetTaken = false;
  std::unique_ptr<shp::SHPShapefileRenderer> m_shapefile;
  std::unique_ptr<KorvaneRendererTerrainInfo> m_terrainInfo;
  std::unique_ptr<SkyBoxRenderStage> m_skyBox;
  std::string m_pendingSkyStyle;
  std::unique_ptr<GizmoRenderStage> m_gizmos;
  RendererCompass m_compass;
};

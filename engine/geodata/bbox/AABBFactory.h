#pragma once
// Bounding boxes and patch transforms of a terrain dataset's cells, from the
// cell's georeference and its height range in the ".bb" store. The box's top
// is lifted by the sagitta of the cell's arc so that the curved surface stays
// inside; fixed margins of 0.25 m above and 2.5 m below cover quantisation.

#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/bbox/BBStore.h"
#include "engine/geodata/geo/Projection.h"

#include <memory>

class GeoRefFactory;
struct TerrainQuadtreeHeader;

class AABBFactory : public BBFactory {
public:
  // Keeps the georeference (not owned) and sets the radius of every curved
  // transform to the header's datum radius.
  AABBFactory(const TerrainQuadtreeHeader& header, GeoRefFactory& factory);
  ~AABBFactory() override;

  // A path starting with "@lazy@" opens the rest of it lazily. False, with
  // an error line, when the store does not open or its levels differ from
  // the geometry channel's.
  bool readBoundingBoxIndex(const char* path, unsigned trunkLevels, unsigned crownLevels);

  void create_bounding_box_and_transform(unsigned x, unsigned y, unsigned level,
                                         unsigned levelOffset, Vector3<float>* corners,
                                         Transform** transform) override;
  bool metaDataCompleted(unsigned x, unsigned y, unsigned level) override;
  void getProjectedBounds(unsigned x, unsigned y, unsigned level, unsigned levelOffset,
                          AABB2<float>& bounds, float& minHeight, float& maxHeight) override;

  BBStore& getStore() { return *m_store; }
  float getRadius() const { return m_radius; }
  unsigned trunkLevels() const { return m_trunkLevels; }
  unsigned crownLevels() const { return m_crownLevels; }

private:
  std::unique_ptr<BBStore> m_store;
  trProjection m_projection;
  GeoRefFactory& m_factory;
  float m_radius;
  unsigned m_trunkLevels = 0;
  unsigned m_crownLevels = 0;
};

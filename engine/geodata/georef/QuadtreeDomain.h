#pragma once
// The geometry of a quadtree dataset: how a cell (x, y, level) maps onto the
// dataset's sample grid and its projected coordinates, how much of a patch a
// cell covers, and which cells lie inside the dataset.
//
// P is the patch size, L the level count (levels 0 to L - 1). A cell at level
// l covers P * k samples per axis with k = 2^(L - 1 - min(l, L - 1)); levels
// deeper than L - 1 count as L - 1. Immutable after construction, so any
// thread may ask.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"

#include <cstdint>

class QuadtreeDomain {
public:
  QuadtreeDomain(const TerrainQuadtreeHeader& header, unsigned crownLevels, unsigned tileOffsetX,
                 unsigned tileOffsetY, unsigned minLevel);
  QuadtreeDomain(const trGeoTransform& transform, float zFactor, unsigned patchSize,
                 unsigned firstXYRoundedLevel, unsigned firstZRoundedLevel, unsigned crownLevels,
                 unsigned tileOffsetX, unsigned tileOffsetY, unsigned minLevel);
  virtual ~QuadtreeDomain() = default;

  // exact = false leaves out the last, partial cell of a level.
  virtual bool isInsideDomain(unsigned x, unsigned y, unsigned level, bool exact) const;
  virtual bool isDatasetBorder(unsigned x, unsigned y, unsigned level, bool& lowY, bool& highY,
                               bool& lowX, bool& highX) const;
  // Fraction of a full patch the cell covers (1 inside).
  virtual Vector2<float> getLocalPatchExtent(unsigned x, unsigned y, unsigned level) const;
  // The cell's extent in samples.
  virtual Vector2<float> getSamplePatchExtent(unsigned x, unsigned y, unsigned level) const;
  // The cell's extent in projection units, signed like the unit scales;
  // (0, 0) outside the domain.
  virtual Vector2<float> getProjectedPatchExtent(unsigned x, unsigned y, unsigned level) const;
  virtual Vector3<float> getLocalScale(unsigned x, unsigned y, unsigned level) const;
  // (k, k, vertical step of the level's heights).
  virtual Vector3<float> getSampleScale(unsigned x, unsigned y, unsigned level) const;
  virtual Vector3<float> getProjectedScale(unsigned x, unsigned y, unsigned level) const;
  virtual Vector2<float> getDatasetExtent() const;
  virtual Vector2<float> getDatasetOrigin() const;
  // The point at fractions (u, v) of a full patch of the cell.
  virtual Vector2<double> getProjectedCoordinate(unsigned x, unsigned y, unsigned level, float u,
                                                 float v) const;
  // The inverse for the root cell, without tile offsets.
  virtual Vector2<float> getCellCoordinate(Vector2<double> p) const;
  // The LOD traversal refines every cell coarser than this level.
  virtual unsigned min_level() const;
  virtual float getMeterPerSample() const;

  unsigned levels() const { return m_levels; }
  unsigned crownLevels() const { return m_crownLevels; }
  unsigned patchSize() const { return m_patchSize; }
  unsigned firstXYRoundedLevel() const { return m_firstXYRoundedLevel; }
  unsigned firstZRoundedLevel() const { return m_firstZRoundedLevel; }
  float zFactor() const { return m_zFactor; }
  unsigned tileCountX() const { return m_tileCountX; }
  unsigned tileCountY() const { return m_tileCountY; }
  unsigned tileOffsetX() const { return m_tileOffsetX; }
  unsigned tileOffsetY() const { return m_tileOffsetY; }
  int32_t sampleCountX() const { return m_sampleCountX; }
  int32_t sampleCountY() const { return m_sampleCountY; }
  int32_t sampleOffsetX() const { return m_sampleOffsetX; }
  int32_t sampleOffsetY() const { return m_sampleOffsetY; }
  Vector2<double> unitScale() const { return {m_unitScaleX, m_unitScaleY}; }
  Vector2<double> origin() const { return {m_originX, m_originY}; }
  Vector2<double> extent() const { return {m_extentX, m_extentY}; }

  // ceil(log2(max(tile counts))) + 1, and 0 for no tiles.
  static unsigned levelCountFor(unsigned tileCountX, unsigned tileCountY);

protected:
  // Level shift s(l) = L - 1 - min(l, L - 1).
  unsigned levelShift(unsigned level) const;
  // Places the domain in a larger grid (a composed dataset's zones).
  void setTileOffset(unsigned x, unsigned y);
  void setLevels(unsigned levels, unsigned crownLevels, unsigned minLevel);

private:
  void derive();
  // Sample count rounded down to a whole multiple of k.
  static int64_t wholeSamples(int32_t samples, uint64_t k);

  int32_t m_sampleCountX = 0, m_sampleCountY = 0;
  int32_t m_sampleOffsetX = 0, m_sampleOffsetY = 0;
  double m_unitScaleX = 0, m_unitScaleY = 0;
  double m_originX = 0, m_originY = 0;
  double m_extentX = 0, m_extentY = 0;
  float m_zFactor = 0;
  unsigned m_patchSize = 0;
  unsigned m_firstXYRoundedLevel = 0;
  unsigned m_firstZRoundedLevel = 0;
  unsigned m_levels = 0;
  unsigned m_crownLevels = 0;
  unsigned m_tileOffsetX = 0, m_tileOffsetY = 0;
  unsigned m_tileCountX = 0, m_tileCountY = 0;
  unsigned m_minLevel = 0;
};

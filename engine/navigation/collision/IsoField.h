#pragma once
// The ground as a stack of height surfaces, one level per iso height: iso
// height 0 is the terrain, higher ones are smoothed surfaces above it. A
// query blends the two levels around the asked iso height, or shifts the
// nearest one when it lies outside the stack.
//
// Queries run concurrently from the render, GUI and service threads; adding
// and removing rasters (region activation) takes the stack's lock
// exclusively, so no query ever reads a raster that is being freed.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/MultiResolutionSurface.h"

#include "engine/navigation/collision/StackLock.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

class INIFile;

class IsoField : public IsoFieldAPI {
public:
  struct stack_entry_t {
    MultiResolutionSurface* surface;
    float isoHeight;
  };

  // The ground smoothing height from `settings`, or, without them, the
  // setting's default.
  IsoField(const trDatum& datum, const INIFile& settings);
  explicit IsoField(const trDatum& datum);
  ~IsoField() override;
  IsoField(const IsoField&) = delete;
  IsoField& operator=(const IsoField&) = delete;

  bool addSurface(const char* path, float isoHeight, bool encrypted, int regionId);
  // Levels stay, even when they become empty.
  bool removeSurfaces(int regionId);

  bool isInMap(const GeodCoordT<float>& point) const override;
  std::uint64_t revision() const override { return m_revision.load(); }
  // Metres above the datum; 1000 off the map (0 on an empty stack with
  // skipMapCheck), -infinity when a level's query fails.
  float getHeightAt(const GeodCoordT<float>& point, float isoHeight, isoInterpolationMode mode,
                    bool skipMapCheck) const override;
  // Unit earth-centred normal of the surface at the ground-smoothing height.
  Vector3<double> getNormal(const GeodCoordT<double>& point) const;

  double getGroundSmoothingHeight() const { return m_groundSmoothingHeight; }
  std::size_t levelCount() const;
  std::vector<float> isoHeights() const;
  std::size_t rasterCount() const;

private:
  float heightAtLocked(const GeodCoordT<float>& point, float isoHeight, isoInterpolationMode mode,
                       bool skipMapCheck) const;

  std::vector<stack_entry_t> m_stack; // ascending iso height
  std::atomic<std::uint64_t> m_revision{0};
  trDatum m_datum;
  double m_groundSmoothingHeight;
  mutable StackLock m_lock;
};

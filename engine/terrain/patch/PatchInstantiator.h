#pragma once
// The stream instantiator of a terrain's "geometry" channel: decodes a
// cell's patch blob into a TerrainPatch, its instance.
//
// Threads: create_instance on the pipeline's instantiation thread;
// delete_instance on whichever thread evicts the cell. A patch that has been
// drawn may hold GL buffers, so its deletion is queued for the render thread
// (its pipeline context's GL callback queue) instead of happening there and
// then.

#include "engine/geodata/pipeline/StreamInstantiator.h"

#include <functional>

class GeoRefFactory;
class TerrainPatch;

class PatchInstantiator : public StreamInstantiator {
public:
  // The georeference factory is carried for the patch's users; decoding
  // does not need it.
  explicit PatchInstantiator(GeoRefFactory* geoRef = nullptr);
  ~PatchInstantiator() override;

  // False, with an error line naming the cell, and no instance for a
  // malformed blob.
  bool create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                       const unsigned char* blob, std::uint32_t length) override;
  // Patches are never written back.
  const unsigned char* serialize_instance(std::uint32_t& size) override;
  void delete_instance() override;
  unsigned reportMemoryConsumption() const override;
  StreamInstantiator* clone() const override;

  TerrainPatch* patch() const { return static_cast<TerrainPatch*>(instance()); }
  GeoRefFactory* geoRefFactory() const { return m_geoRef; }

  // Patches alive in the process.
  static int instanceCount();

private:
  GeoRefFactory* m_geoRef;
};

class PatchInstantiatorFactory : public StreamInstantiatorFactory {
public:
  // Asked once per new instantiator for the dataset's current factory.
  explicit PatchInstantiatorFactory(std::function<GeoRefFactory*()> geoRefAccessor);
  // Throws std::bad_function_call when made with an empty accessor.
  StreamInstantiator* createInstantiator() override;

private:
  std::function<GeoRefFactory*()> m_geoRefAccessor;
};

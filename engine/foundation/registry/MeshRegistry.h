#pragma once
// Registries of mesh readers and writers. Readers and writers register by
// adding themselves; the registries own them and delete them at exit. None
// exist in this system yet, so the registries stay empty.

#include "engine/foundation/registry/InstanceSet.h"

class Camera;

class MeshInstanceReader {
public:
  virtual ~MeshInstanceReader() = default;
};

class MeshInstanceWriter {
public:
  virtual ~MeshInstanceWriter() = default;
};

class MeshInstanceList {
public:
  static InstanceSet<MeshInstanceReader> Readers;
  static InstanceSet<MeshInstanceWriter> Writers;
};

class SimpleMeshReader {
public:
  virtual ~SimpleMeshReader() = default;
};

class SimpleMeshWriter {
public:
  virtual ~SimpleMeshWriter() = default;
};

// Base of meshes read by the readers above; draws nothing by itself.
class SimpleMesh {
public:
  enum RenderMode : int {};

  SimpleMesh() = default;
  SimpleMesh(const SimpleMesh&) = delete;
  SimpleMesh& operator=(const SimpleMesh&) = delete;
  virtual ~SimpleMesh() { SimpleMesh::freeMesh(); }

  virtual void beginRender(RenderMode) {}
  virtual void endRender(RenderMode) {}
  virtual void render(const Camera&, RenderMode) {}
  // Releases what the mesh holds; a subclass also calls its own version
  // from its destructor.
  virtual void freeMesh() {}

  static InstanceSet<SimpleMeshReader> MeshReaders;
  static InstanceSet<SimpleMeshWriter> MeshWriters;
};

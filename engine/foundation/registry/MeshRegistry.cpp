/*
 * Defines the four owning sets, which delete what they still hold at exit.
 */
#include "engine/foundation/registry/MeshRegistry.h"

InstanceSet<MeshInstanceReader> MeshInstanceList::Readers;
InstanceSet<MeshInstanceWriter> MeshInstanceList::Writers;
InstanceSet<SimpleMeshReader> SimpleMesh::MeshReaders;
InstanceSet<SimpleMeshWriter> SimpleMesh::MeshWriters;

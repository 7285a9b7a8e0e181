#pragma once
// Writes LOD-mesh node blobs (the layout is described in MeshCell.h), their
// textures and simple models. Used by the dataset builder and by tests; any
// thread.

#include "engine/foundation/math/Vector.h"
#include "engine/image/ImageCodec.h"

#include <cstdint>
#include <vector>

class ImageBuffer;

namespace lodmesh {

// A texture as a record stores it: the encoding and the L bytes that follow
// the length word. An empty texture is stored with L = 0.
struct MeshCellTexture {
  std::uint32_t encoding = 0;
  std::vector<unsigned char> bytes;

  // The image encoded by the image codec (RAW, PNG, JPEG, the DXT
  // encodings, ...); an empty texture when the codec fails.
  static MeshCellTexture encode(const ImageBuffer& image, ImageCodec::ImageEncoding encoding);
  // DXT blocks as they are, behind their width and height.
  static MeshCellTexture compressed(std::uint32_t encoding, std::uint32_t width,
                                    std::uint32_t height, const std::vector<unsigned char>& blocks);
};

// One textured triangle list. Without a vertex pool the record stores
// `positions` and one texture coordinate per position, and `indices` picks
// them; with a pool the indices pick pool vertices and `texCoords` holds one
// coordinate per mesh vertex.
struct MeshCellMesh {
  std::vector<Vector3<float>> positions;
  std::vector<Vector2<float>> texCoords;
  std::vector<std::uint32_t> indices;
  MeshCellTexture texture;
};

class MeshCellEncoder {
public:
  void add(const MeshCellMesh& mesh) { m_meshes.push_back(mesh); }
  void add(MeshCellMesh&& mesh) { m_meshes.push_back(std::move(mesh)); }
  const std::vector<MeshCellMesh>& meshes() const { return m_meshes; }
  void clear() { m_meshes.clear(); }

  // The blob. With `withPool` no positions are written, and `v` is the
  // number of positions the mesh lists (readers ignore it then).
  std::vector<unsigned char> encode(bool withPool) const;

private:
  std::vector<MeshCellMesh> m_meshes;
};

// The same mesh in the vertex-pool form: its positions appended to `pool`,
// its indices moved with them, one texture coordinate per mesh vertex.
MeshCellMesh toPoolForm(const MeshCellMesh& mesh, std::vector<Vector3<float>>& pool);

// Texture coordinates of a box's faces inside its texture: the roof takes
// the left half, the walls the right half, each inset from the edges so
// that filtering never mixes the two.
struct BoxTextureLayout {
  Vector2<float> roofMin{0.0625f, 0.125f}, roofMax{0.4375f, 0.875f};
  Vector2<float> wallMin{0.5625f, 0.125f}, wallMax{0.9375f, 0.875f};
};

// A closed box without a floor: four walls and a roof, 30 vertices of 10
// triangles, corners in local coordinates (x, height, y) from `minimum` to
// `maximum`. Triangles wind counter-clockwise seen from outside when
// (x, height, y) are read as a right-handed frame; the local frame itself is
// mirrored against the world (east, up, north), so on screen they wind
// clockwise, which the LOD-mesh drawing takes as front faces.
MeshCellMesh makeBox(const Vector3<float>& minimum, const Vector3<float>& maximum,
                     const MeshCellTexture& texture, const BoxTextureLayout& layout = {});

// An RGB texture of width x height pixels whose left half has the roof
// colour and right half the wall colour (bytes R, G, B).
void makeBoxTextureImage(ImageBuffer& image, unsigned width, unsigned height,
                         const unsigned char roof[3], const unsigned char wall[3]);

} // namespace lodmesh

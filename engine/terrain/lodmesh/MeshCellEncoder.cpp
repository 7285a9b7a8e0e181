/*
 * Turns textured triangle meshes into the byte blob of a LOD-mesh node. A texture is packed first,
 * by the image codec or from ready DXT blocks, and attached to a mesh; makeBox builds such a mesh,
 * and toPoolForm converts one for a shared vertex pool. The encoder then appends its records word
 * by word in the order a reader splits them, so the form of the meshes must match the withPool
 * argument.
 */
#include "engine/terrain/lodmesh/MeshCellEncoder.h"

#include "engine/image/ImageBuffer.h"
#include "engine/terrain/lodmesh/MeshCell.h"

#include <cstring>

namespace lodmesh {

namespace {

// Shifting the bytes out lowest first makes the result independent of the host's byte order:
// 0x01020304 becomes 04 03 02 01.
void putWord(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putFloat(std::vector<unsigned char>& out, float value) {
  std::uint32_t bits;
  // Copying the bits respects the aliasing rules, which a pointer cast would not.
  std::memcpy(&bits, &value, sizeof bits);
  putWord(out, bits);
}

} // namespace

MeshCellTexture MeshCellTexture::encode(const ImageBuffer& image,
                                        ImageCodec::ImageEncoding encoding) {
  MeshCellTexture texture;
  const std::size_t capacity = ImageCodec::saveStreamCapacity(image);
  // The codec writes into memory supplied here, so the buffer has its full capacity before
  // encoding and is cut to the produced length afterwards.
  std::vector<unsigned char> stream(capacity);
  ImageCodec codec;
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
  // The codec reads the image only; it takes a mutable pointer for decoding.
  codec.setImageBuffer(const_cast<ImageBuffer*>(&image));
  // Nothing is stored in the texture yet, so a failure returns encoding 0 and no bytes.
  if (!codec.encode())
    return texture;
  stream.resize(codec.getStreamLength());
  texture.encoding = static_cast<std::uint32_t>(encoding);
  texture.bytes = std::move(stream);
  return texture;
}

MeshCellTexture MeshCellTexture::compressed(std::uint32_t encoding, std::uint32_t width,
                                            std::uint32_t height,
                                            const std::vector<unsigned char>& blocks) {
  MeshCellTexture texture;
  texture.encoding = encoding;
  // The two size words count towards the record's length word, which becomes blocks.size() + 8.
  putWord(texture.bytes, width);
  putWord(texture.bytes, height);
  texture.bytes.insert(texture.bytes.end(), blocks.begin(), blocks.end());
  return texture;
}

std::vector<unsigned char> MeshCellEncoder::encode(bool withPool) const {
  std::vector<unsigned char> out;
  putWord(out, static_cast<std::uint32_t>(m_meshes.size()));
  for (const MeshCellMesh& mesh : m_meshes) {
    putWord(out, static_cast<std::uint32_t>(mesh.positions.size()));
    putWord(out, static_cast<std::uint32_t>(mesh.indices.size()));
    putWord(out, mesh.texture.encoding);
    for (std::uint32_t index : mesh.indices)
      putWord(out, index);
    if (!withPool) {
      for (const Vector3<float>& p : mesh.positions) {
        putFloat(out, p.x);
        putFloat(out, p.y);
        putFloat(out, p.z);
      }
    }
    // No count precedes the coordinates: a reader expects v of them without a pool and n with one.
    // texCoords must have that size, or the length word is read from the wrong place.
    for (const Vector2<float>& t : mesh.texCoords) {
      putFloat(out, t.x);
      putFloat(out, t.y);
    }
    putWord(out, static_cast<std::uint32_t>(mesh.texture.bytes.size()));
    out.insert(out.end(), mesh.texture.bytes.begin(), mesh.texture.bytes.end());
  }
  return out;
}

MeshCellMesh toPoolForm(const MeshCellMesh& mesh, std::vector<Vector3<float>>& pool) {
  MeshCellMesh out;
  out.texture = mesh.texture;
  // Taken before the insert, this is the pool position of the mesh's first vertex: with 100
  // vertices already pooled, index 2 becomes 102.
  const std::uint32_t base = static_cast<std::uint32_t>(pool.size());
  pool.insert(pool.end(), mesh.positions.begin(), mesh.positions.end());
  out.positions = mesh.positions;
  for (std::uint32_t index : mesh.indices) {
    out.indices.push_back(base + index);
    // An index without a coordinate gets a default one, so both lists stay equally long.
    out.texCoords.push_back(index < mesh.texCoords.size() ? mesh.texCoords[index]
                                                          : Vector2<float>());
  }
  return out;
}

MeshCellMesh makeBox(const Vector3<float>& minimum, const Vector3<float>& maximum,
                     const MeshCellTexture& texture, const BoxTextureLayout& layout) {
  MeshCellMesh mesh;
  mesh.texture = texture;
  const Vector3<float> centre = (minimum + maximum) * 0.5f;

  // Four corners of a face, going round its edge, and the texture rectangle.
  auto face = [&](const Vector3<float> (&c)[4], Vector2<float> t0, Vector2<float> t1) {
    Vector3<float> corners[4] = {c[0], c[1], c[2], c[3]};
    Vector2<float> uv[4] = {{t0.x, t0.y}, {t1.x, t0.y}, {t1.x, t1.y}, {t0.x, t1.y}};
    const Vector3<float> faceCentre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    const Vector3<float> normal = (c[1] - c[0]).cross(c[2] - c[0]);
    // A normal pointing at the box centre means the corners wind the wrong way. In a unit box the
    // first wall's normal is (0, 0, 1) and its offset from the centre (0, 0, -0.5), so the dot
    // product is -0.5; swapping corners 1 and 3 reverses the winding, and swapping their
    // coordinates too keeps the texture in place.
    if (normal.dot(faceCentre - centre) < 0) {
      std::swap(corners[1], corners[3]);
      std::swap(uv[1], uv[3]);
    }
    const std::uint32_t base = static_cast<std::uint32_t>(mesh.positions.size());
    for (int i = 0; i < 4; ++i) {
      mesh.positions.push_back(corners[i]);
      mesh.texCoords.push_back(uv[i]);
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
      mesh.indices.push_back(base + i);
  };

  // The vector's y holds the height and its z the projected y.
  const float x0 = minimum.x, x1 = maximum.x;
  const float h0 = minimum.y, h1 = maximum.y;
  const float y0 = minimum.z, y1 = maximum.z;
  // Walls: bottom edge first, so the wall texture's lower rows are at the foot.
  face({{x0, h0, y0}, {x1, h0, y0}, {x1, h1, y0}, {x0, h1, y0}}, layout.wallMin, layout.wallMax);
  face({{x1, h0, y0}, {x1, h0, y1}, {x1, h1, y1}, {x1, h1, y0}}, layout.wallMin, layout.wallMax);
  face({{x1, h0, y1}, {x0, h0, y1}, {x0, h1, y1}, {x1, h1, y1}}, layout.wallMin, layout.wallMax);
  face({{x0, h0, y1}, {x0, h0, y0}, {x0, h1, y0}, {x0, h1, y1}}, layout.wallMin, layout.wallMax);
  face({{x0, h1, y0}, {x1, h1, y0}, {x1, h1, y1}, {x0, h1, y1}}, layout.roofMin, layout.roofMax);
  return mesh;
}

void makeBoxTextureImage(ImageBuffer& image, unsigned width, unsigned height,
                         const unsigned char roof[3], const unsigned char wall[3]) {
  image.init(width, height, STORAGE_I888);
  unsigned char* pixels = image.pixels();
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      // Integer division gives the middle column of an odd width to the wall: width 5 has roof
      // columns 0 and 1.
      const unsigned char* colour = x < width / 2 ? roof : wall;
      std::memcpy(pixels + 3 * (std::size_t(y) * width + x), colour, 3);
    }
}

} // namespace lodmesh

#pragma once
// What the shape stage's frame draws, gathered into a few arrays: the line
// strings' triangles, the icons' quads, their ground lines and the labels'
// glyphs, each kind in drawing order with its colour per vertex. The arrays
// live in GL buffers; a frame whose draws are those of the frame before
// (the same key) only draws them again.

#include "engine/render/VertexArray.h"
#include "engine/render/fonts/OpenGLFontRenderer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class TextureMapImage;

struct ShapeFrameBatch {
  // Every value a frame's draws are made of, in order.
  class Key {
  public:
    void clear() { m_bytes.clear(); }
    // A place for a count known only later (fill), so that records of one
    // kind never read as those of another.
    std::size_t reserveCount() {
      m_bytes.resize(m_bytes.size() + sizeof(std::uint64_t));
      return m_bytes.size() - sizeof(std::uint64_t);
    }
    void fillCount(std::size_t at, std::uint64_t count) {
      std::memcpy(m_bytes.data() + at, &count, sizeof count);
    }
    template <typename T> void put(const T& value) {
      const auto* p = reinterpret_cast<const unsigned char*>(&value);
      m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
    }
    void putFloats(const float* values, std::size_t count) {
      const auto* p = reinterpret_cast<const unsigned char*>(values);
      m_bytes.insert(m_bytes.end(), p, p + count * sizeof(float));
    }
    bool operator==(const Key& other) const { return m_bytes == other.m_bytes; }
    void swap(Key& other) { m_bytes.swap(other.m_bytes); }

  private:
    std::vector<unsigned char> m_bytes;
  };

  struct IconRun {
    TextureMapImage* texture = nullptr;
    unsigned first = 0;
    unsigned count = 0;
  };

  bool valid = false;
  Key key;  // of the frame the arrays were built for
  Key next; // of this frame, while it is gathered

  std::shared_ptr<VertexArray> linePositions, lineColours;
  std::shared_ptr<IndexArray> lineIndices;
  unsigned lineIndexCount = 0;
  // The lines' edges as lines of a pixel, over the same vertices.
  std::shared_ptr<IndexArray> edgeIndices;
  unsigned edgeIndexCount = 0;

  std::shared_ptr<VertexArray> iconPositions, iconTexCoords, iconColours;
  std::vector<IconRun> iconRuns;

  std::shared_ptr<VertexArray> groundPositions, groundColours;
  unsigned groundVertexCount = 0;

  std::shared_ptr<VertexArray> labelPositions, labelTexCoords, labelColours;
  TextBatch labels; // runs only once uploaded

  // Drops the GL buffers (their context going) and the key.
  void reset() { *this = ShapeFrameBatch(); }
};

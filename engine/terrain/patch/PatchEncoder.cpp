/*
 * Turns a patch description into a bit-packed blob, and can fill such a description from a regular
 * grid of heights. Encoding checks the codes and counts, then walks the triangulation inwards from
 * the border ring, which yields both the operation codes and the order in which interior vertices
 * are stored. Header, vertices and operations follow in that order. Finally the blob is decoded
 * again and its triangles are compared with the input; every failure leaves the blob empty.
 */
#include "engine/terrain/patch/PatchEncoder.h"

#include "engine/terrain/patch/BitStream.h"
#include "engine/terrain/patch/PatchCodec.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace {

// With 0 bits only the value 0 fits. The first test avoids a shift by 64 or more, which C++ leaves
// undefined.
bool fits(std::uint64_t value, unsigned bits) {
  return bits >= 64 || value < (std::uint64_t(1) << bits);
}

unsigned binaryDigits(std::uint64_t v) {
  unsigned digits = 0;
  for (; v != 0; v >>= 1)
    ++digits;
  return digits;
}

bool failWith(std::string* error, const std::string& why) {
  if (error)
    *error = why;
  return false;
}

using Triangle = std::array<std::uint32_t, 3>;

// The smaller number goes into the upper half, so (7, 3) and (3, 7) give one key and the triangles
// on both sides of an edge meet in one map entry.
std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b) {
  if (a > b)
    std::swap(a, b);
  return (std::uint64_t(a) << 32) | b;
}

// The surface connectivity as the cut-border decoder will rebuild it:
// operation codes plus the order in which interior vertices appear.
class CutBorderEncoder {
public:
  // The triangle list is held by reference and must outlive the encoder. The marks set by run()
  // are not cleared again, so an object serves for one run.
  CutBorderEncoder(const std::vector<Triangle>& triangles, unsigned border, unsigned vertices)
      : m_triangles(triangles), m_border(border), m_vertices(vertices),
        m_processed(triangles.size(), false), m_introduced(vertices, false) {}

  // Works on half-open ring intervals [i, j), each a polygon whose gate is the edge from its last
  // vertex back to its first. Every pass takes a triangle behind the gate, writes a code for where
  // its third vertex lies and shrinks, extends or splits the polygon. For a square cut into (0, 1,
  // 2) and (0, 2, 3), the gate (3, 0) finds vertex 2 just before the end and writes 6; the gate
  // (2, 0) then finds vertex 1 and writes 0: four bits for two triangles.
  bool run(BitWriter& ops, std::vector<std::uint32_t>& order, std::string& why) {
    m_edges.reserve(m_triangles.size() * 2);
    for (std::size_t t = 0; t < m_triangles.size(); ++t) {
      const Triangle& tri = m_triangles[t];
      for (int e = 0; e < 3; ++e) {
        EdgeTriangles& list = m_edges[edgeKey(tri[e], tri[(e + 1) % 3])];
        if (list.count == 2)
          return failure(why, "an edge is shared by more than two triangles");
        list.triangles[list.count++] = static_cast<std::uint32_t>(t);
      }
    }
    std::vector<std::uint32_t> ring(m_vertices);
    for (unsigned k = 0; k < m_border; ++k)
      ring[k] = k;
    std::vector<std::pair<unsigned, unsigned>> stack{{0, m_border}};
    while (!stack.empty()) {
      unsigned i = stack.back().first;
      unsigned j = stack.back().second;
      stack.pop_back();
      while (j - i >= 3) {
        const unsigned n = j - i;
        const std::uint32_t a = ring[j - 1];
        const std::uint32_t b = ring[i];
        const long t = unprocessedAt(a, b, -1);
        if (t < 0)
          return failure(why, "no triangle behind the gate edge (" + std::to_string(a) + ", " +
                                  std::to_string(b) + ")");
        // Marked before the split case looks around c, so that sectorEnd() cannot step back into
        // this triangle.
        m_processed[t] = true;
        m_order.push_back(std::uint32_t(t));
        const std::uint32_t c = third(m_triangles[t], a, b);
        // Tested first because with three vertices left ring[i + 1] and ring[j - 2] are the same,
        // and the one-bit code then closes the polygon. Read from the high bit, 0, 10, 110 and 111
        // are prefix-free.
        if (c == ring[i + 1]) {
          ops.write(0, 1);
          ++i;
        } else if (c >= m_border && !m_introduced[c]) {
          if (j >= m_vertices)
            return failure(why, "the ring outgrows the surface vertices");
          ops.write(2, 2);
          m_introduced[c] = true;
          order.push_back(c);
          // The edge (a, c) joins the polygon and the gate moves to (c, b).
          ring[j++] = c;
        } else if (c == ring[j - 2]) {
          ops.write(6, 3);
          --j;
        } else {
          // Both direct neighbours were handled above, so the search covers i + 2 to j - 3, and
          // each part of a split keeps at least three vertices.
          std::vector<unsigned> candidates;
          for (unsigned p = i + 2; p + 3 <= j; ++p)
            if (ring[p] == c)
              candidates.push_back(p);
          if (candidates.empty())
            return failure(why, "triangle (" + std::to_string(a) + ", " + std::to_string(b) +
                                    ", " + std::to_string(c) +
                                    ") would join two borders; the patch is not a disk");
          unsigned s = candidates.front();
          if (candidates.size() > 1) {
            // c touches the polygon more than once: take the occurrence whose
            // sector around c starts behind the new gate (c, b).
            const std::uint32_t closing = sectorEnd(c, b);
            for (unsigned p : candidates)
              if (ring[p - 1] == closing) {
                s = p;
                break;
              }
          }
          ops.write(7, 3);
          // The value lies between 0 and n - 5. For n = 5 there is one choice and nothing is
          // written; for n = 9 the values 0 to 4 take 3 bits.
          if (n >= 6)
            ops.write(s - i - 2, binaryDigits(n - 5));
          // Both parts contain ring[s]. The lower one waits while the upper one is worked off;
          // appends write at j, which stays above s, so they cannot overwrite the waiting part.
          stack.emplace_back(i, s + 1);
          i = s;
        }
      }
    }
    // An empty stack alone does not prove success: triangles not connected to the ring never lie
    // behind a gate.
    if (std::find(m_processed.begin(), m_processed.end(), false) != m_processed.end())
      return failure(why, "some triangles are not reached from the border ring");
    if (order.size() != m_vertices - m_border)
      return failure(why, "some interior vertices are not reached from the border ring");
    return true;
  }

  // The triangles in the order run() took them, which is the order a
  // decoder makes them in.
  const std::vector<std::uint32_t>& triangleOrder() const { return m_order; }

private:
  static bool failure(std::string& why, const std::string& text) {
    why = text;
    return false;
  }

  static std::uint32_t third(const Triangle& t, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t v : t)
      if (v != a && v != b)
        return v;
    return t[0];
  }

  // Answers -1 when there is none. A walk passes the triangle it has just crossed as except,
  // because walking does not mark triangles as processed.
  long unprocessedAt(std::uint32_t a, std::uint32_t b, long except) const {
    const auto found = m_edges.find(edgeKey(a, b));
    if (found == m_edges.end())
      return -1;
    for (unsigned k = 0; k < found->second.count; ++k) {
      const std::uint32_t t = found->second.triangles[k];
      if (!m_processed[t] && long(t) != except)
        return long(t);
    }
    return -1;
  }

  // Walks around c through unprocessed triangles, starting across the edge
  // (c, from), and answers the neighbour at which the walk stops.
  std::uint32_t sectorEnd(std::uint32_t c, std::uint32_t from) const {
    std::uint32_t w = from;
    long previous = -1;
    // The step limit keeps the walk finite even if the triangles around c close into a full
    // circle.
    for (std::size_t steps = 0; steps <= m_triangles.size(); ++steps) {
      const long t = unprocessedAt(c, w, previous);
      if (t < 0)
        break;
      w = third(m_triangles[t], c, w);
      previous = t;
    }
    return w;
  }

  const std::vector<Triangle>& m_triangles;
  unsigned m_border;
  unsigned m_vertices;
  std::vector<bool> m_processed;
  std::vector<bool> m_introduced;
  // The triangles on each edge, in triangle order; a closed surface has at
  // most two.
  struct EdgeTriangles {
    std::uint32_t triangles[2];
    unsigned count = 0;
  };
  std::unordered_map<std::uint64_t, EdgeTriangles> m_edges;
  std::vector<std::uint32_t> m_order;
};

} // namespace

unsigned PatchDescription::borderVertexCount() const {
  std::size_t count = 4;
  for (const auto& side : sides)
    count += side.size();
  return static_cast<unsigned>(count);
}

bool PatchEncoder::encode(const PatchDescription& patch, std::vector<unsigned char>& blob,
                          std::string* error, std::vector<std::uint32_t>* interiorOrder) {
  blob.clear();
  const unsigned a = patch.coordinateBits;
  const unsigned h = patch.heightBits;
  if (a > 32 || h > 32)
    return failWith(error, "coordinate and height codes have at most 32 bits");
  if (patch.exponentP >= 64 || patch.exponentQ >= 64 || patch.exponentR >= 64)
    return failWith(error, "height exponents are below 64");
  if (patch.heightOffset == INT32_MIN)
    return failWith(error, "the height offset does not fit 31 bits and a sign");
  // With a = 0 the sizes are not written, so a nonzero one would be lost without notice.
  if (a == 0 ? (patch.gridSizeX != 0 || patch.gridSizeY != 0)
             : (!fits(patch.gridSizeX, a) || !fits(patch.gridSizeY, a)))
    return failWith(error, "grid sizes do not fit the coordinate codes");

  const std::uint64_t border = patch.borderVertexCount();
  const std::uint64_t vertices = border + patch.interior.size();
  // The border counts twice because the decoder adds a lowered copy of the ring for the skirt.
  if (vertices + border > PatchHeader::MAX_VERTICES)
    return failWith(error, "more vertices than 16-bit indices reach");
  const std::uint64_t triangles = patch.triangles.size();
  // The disk formula with its terms moved so that nothing unsigned is subtracted. A 3 x 3 grid has
  // 9 vertices, 8 of them on the border, and 8 triangles: 8 + 8 + 2 = 2 * 9.
  if (triangles + border + 2 != 2 * vertices)
    return failWith(error, "the triangle count does not make a disk of these vertices");
  for (const Triangle& t : patch.triangles)
    if (t[0] >= vertices || t[1] >= vertices || t[2] >= vertices || t[0] == t[1] ||
        t[1] == t[2] || t[0] == t[2])
      return failWith(error, "a triangle names a missing vertex or one vertex twice");

  // One width serves all four side counts, so the longest side sets it: 5 vertices need 3 bits.
  unsigned countBits = 0;
  for (const auto& side : patch.sides)
    countBits = std::max(countBits, binaryDigits(side.size()));
  for (std::uint32_t c : patch.cornerHeights)
    if (!fits(c, h))
      return failWith(error, "a corner height does not fit the height codes");
  for (const auto& side : patch.sides)
    for (const PatchBorderVertex& v : side)
      if (!fits(v.coordinate, a) || !fits(v.height, h))
        return failWith(error, "a border vertex does not fit its codes");
  for (const PatchInteriorVertex& v : patch.interior)
    if (!fits(v.x, a) || !fits(v.y, a) || !fits(v.height, h))
      return failWith(error, "an interior vertex does not fit its codes");

  // The operations get a writer of their own: they end the blob, but the vertex order found with
  // them is needed before the interior vertices can be written.
  BitWriter ops;
  std::vector<std::uint32_t> order;
  std::string why;
  CutBorderEncoder connectivity(patch.triangles, unsigned(border), unsigned(vertices));
  if (!connectivity.run(ops, order, why))
    return failWith(error, why);

  // Only the two widths that change the header's length are set. The fields written below take 116
  // + 2a + 4 * countBits bits, so a = 8 and countBits = 3 give 144.
  PatchHeader header;
  header.coordinateBits = a;
  header.countBits = countBits;
  const std::uint64_t offset = header.headerBits() + patch.gapBits;
  if (offset >= (1u << PatchHeader::OFFSET_BITS))
    return failWith(error, "the vertex data offset does not fit 16 bits");

  BitWriter out;
  out.write(static_cast<std::uint32_t>(offset), PatchHeader::OFFSET_BITS);
  out.write(a, PatchHeader::WIDTH_BITS);
  out.write(h, PatchHeader::WIDTH_BITS);
  out.write(countBits, PatchHeader::WIDTH_BITS);
  if (a > 0) {
    out.write(patch.gridSizeX, a);
    out.write(patch.gridSizeY, a);
  }
  const std::int64_t offsetValue = patch.heightOffset;
  out.write(offsetValue < 0 ? 1 : 0, 1);
  out.write(static_cast<std::uint32_t>(offsetValue < 0 ? -offsetValue : offsetValue), 31);
  out.write(patch.exponentP, PatchHeader::EXPONENT_BITS);
  out.write(patch.exponentQ, PatchHeader::EXPONENT_BITS);
  out.write(patch.exponentR, PatchHeader::EXPONENT_BITS);
  out.write(static_cast<std::uint32_t>(triangles), PatchHeader::TRIANGLE_COUNT_BITS);
  if (countBits > 0)
    for (int side = 3; side >= 0; --side)
      out.write(static_cast<std::uint32_t>(patch.sides[side].size()), countBits);
  out.padTo(offset);

  for (unsigned side = 0; side < 4; ++side) {
    out.write(patch.cornerHeights[side], h);
    for (const PatchBorderVertex& v : patch.sides[side]) {
      out.write(v.coordinate, a);
      out.write(v.height, h);
    }
  }
  // The operations name no interior vertex, so the storage order has to match them: the k-th code
  // 2 stands for the k-th vertex written here.
  for (std::uint32_t id : order) {
    const PatchInteriorVertex& v = patch.interior[id - border];
    out.write(v.x, a);
    out.write(v.y, a);
    out.write(v.height, h);
  }
  out.append(ops);
  blob = out.bytes();

  // Read the surface back and compare it with what was asked for.
  std::vector<std::uint32_t> decoderIndex(vertices);
  // Maps description numbers to decoder numbers. The ring is numbered alike in both; with a border
  // of 8, an order of 10, 8, 9 sends 10 to 8, 8 to 9 and 9 to 10.
  for (std::uint32_t k = 0; k < border; ++k)
    decoderIndex[k] = k;
  for (std::size_t k = 0; k < order.size(); ++k)
    decoderIndex[order[k]] = static_cast<std::uint32_t>(border + k);
  PatchDecode decoder;
  decoder.readFrom(blob.data(), static_cast<unsigned>(blob.size()));
  TerrainPatch::MeshType mesh;
  if (!decoder.decompress_mesh(mesh)) {
    blob.clear();
    return failWith(error, "the blob does not decode: " + decoder.error());
  }
  // The decoder makes the triangles one per operation, in the order the
  // encoder took them: the k-th one read back is that triangle, in any turn.
  const std::vector<std::uint32_t>& taken = connectivity.triangleOrder();
  bool same = taken.size() == triangles;
  for (std::uint64_t k = 0; same && k < triangles; ++k) {
    const Triangle& t = patch.triangles[taken[k]];
    Triangle want{decoderIndex[t[0]], decoderIndex[t[1]], decoderIndex[t[2]]};
    // Skips the skirt's 2 * border triangles; with a border of 8 the surface starts at index 48.
    const unsigned short* idx = mesh.indices() + 3 * (2 * border + k);
    Triangle got{idx[0], idx[1], idx[2]};
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    same = want == got;
  }
  if (!same) {
    blob.clear();
    return failWith(error, "the triangulation does not read back as given");
  }
  if (interiorOrder) {
    interiorOrder->clear();
    for (std::uint32_t id : order)
      interiorOrder->push_back(static_cast<std::uint32_t>(id - border));
  }
  if (error)
    error->clear();
  return true;
}

// All checks come before the first write, so a refused grid leaves the patch as it was. Heights
// are not compared with heightBits here; encode() does that.
bool PatchEncoder::describeGrid(PatchDescription& patch, const std::vector<std::uint32_t>& heights,
                                unsigned columns, unsigned rows, unsigned stride,
                                std::string* error) {
  if (columns < 2 || rows < 2 || stride == 0)
    return failWith(error, "a grid needs at least 2 x 2 positions and a stride");
  if (heights.size() != std::size_t(columns) * rows)
    return failWith(error, "the height list does not match the grid");
  if (patch.coordinateBits == 0 || patch.coordinateBits > 32)
    return failWith(error, "a grid needs coordinate codes of 1 to 32 bits");
  const std::uint64_t g = std::uint64_t(1) << (patch.coordinateBits - 1);
  const std::uint64_t width = std::uint64_t(columns - 1) * stride;
  const std::uint64_t height = std::uint64_t(rows - 1) * stride;
  if (width > g || height > g)
    return failWith(error, "the grid is larger than a full patch");

  patch.gridSizeX = static_cast<std::uint32_t>(width + 1);
  patch.gridSizeY = static_cast<std::uint32_t>(height + 1);
  const auto at = [&](unsigned c, unsigned r) { return heights[std::size_t(r) * columns + c]; };
  const auto xCode = [&](unsigned c) { return static_cast<std::uint32_t>(std::uint64_t(c) * stride); };
  // Codes count up from the bottom of a full patch, rows down from the top. With g = 128 and
  // stride 64, row 1 gets code 64, which is y = 64 / 128 - 1 = -0.5.
  const auto yCode = [&](unsigned r) {
    return static_cast<std::uint32_t>(g - std::uint64_t(r) * stride);
  };

  for (auto& side : patch.sides)
    side.clear();
  patch.interior.clear();
  patch.triangles.clear();
  patch.cornerHeights[0] = at(0, 0);
  patch.cornerHeights[1] = at(columns - 1, 0);
  patch.cornerHeights[2] = at(columns - 1, rows - 1);
  patch.cornerHeights[3] = at(0, rows - 1);

  // Surface numbering of every grid position.
  std::vector<std::uint32_t> id(std::size_t(columns) * rows);
  const auto idAt = [&](unsigned c, unsigned r) -> std::uint32_t& {
    return id[std::size_t(r) * columns + c];
  };
  // Numbers must follow the ring first, then the interior in list order. In a 3 x 3 grid the ring
  // takes 0 to 7, along the top, down the right side, back along the bottom and up the left; the
  // centre gets 8.
  std::uint32_t next = 0;
  idAt(0, 0) = next++;
  for (unsigned c = 1; c + 1 < columns; ++c) {
    patch.sides[0].push_back({xCode(c), at(c, 0)});
    idAt(c, 0) = next++;
  }
  idAt(columns - 1, 0) = next++;
  for (unsigned r = 1; r + 1 < rows; ++r) {
    patch.sides[1].push_back({yCode(r), at(columns - 1, r)});
    idAt(columns - 1, r) = next++;
  }
  idAt(columns - 1, rows - 1) = next++;
  // Counting down cannot wrap: columns is at least 2, so the start is not negative, and c >= 1
  // ends the loop before 0 is decremented.
  for (unsigned c = columns - 2; c >= 1; --c) {
    patch.sides[2].push_back({xCode(c), at(c, rows - 1)});
    idAt(c, rows - 1) = next++;
  }
  idAt(0, rows - 1) = next++;
  for (unsigned r = rows - 2; r >= 1; --r) {
    patch.sides[3].push_back({yCode(r), at(0, r)});
    idAt(0, r) = next++;
  }
  for (unsigned r = 1; r + 1 < rows; ++r)
    for (unsigned c = 1; c + 1 < columns; ++c) {
      patch.interior.push_back({xCode(c), yCode(r), at(c, r)});
      idAt(c, r) = next++;
    }
  for (unsigned r = 0; r + 1 < rows; ++r)
    for (unsigned c = 0; c + 1 < columns; ++c) {
      // Both triangles of a cell share the diagonal from v00 to v11; a 2 x 2 grid gives (0, 1, 2)
      // and (0, 2, 3).
      const std::uint32_t v00 = idAt(c, r), v10 = idAt(c + 1, r);
      const std::uint32_t v01 = idAt(c, r + 1), v11 = idAt(c + 1, r + 1);
      patch.triangles.push_back({v00, v10, v11});
      patch.triangles.push_back({v00, v11, v01});
    }
  return true;
}

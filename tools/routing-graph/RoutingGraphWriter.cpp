/*
 * Turns edge and vertex records into comma-separated text, and makes up a ladder-shaped graph to
 * fill such files. The append functions build one line in a caller's string; the whole-file texts
 * and the streaming writer share them, so both give the same lines. writeSyntheticGraph pulls
 * edges one by one from SyntheticEdgeSource, gathers the lines into chunks and hands these to a
 * GraphFile, which deflates them or passes them on. The source keeps a running edge number and its
 * random state, so edges depend on the order they are drawn in, while a vertex follows from its
 * number alone.
 */
#include "RoutingGraphWriter.h"

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace routinggraph {

namespace {

// The shortest text that reads back as the same double: it round-trips
// through the reader's conversion, and is several times faster than printf.
void appendNumber(std::string& out, double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  // to_chars writes no terminating null, so the end it returns bounds the text. The shortest form
  // of a double takes at most 24 characters, which the buffer holds.
  out.append(text, end);
}

template <typename Integer> void appendInteger(std::string& out, Integer value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// Plain text is appended directly, which saves the temporary string csvField would return.
void appendField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\\\n") == std::string::npos)
    out += text;
  else
    out += csvField(text);
}

} // namespace

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\\\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (const char c : text) {
    // A line feed becomes a backslash and an n, so a record stays on one line; a"b comes out as
    // "a\"b".
    if (c == '\\' || c == '"')
      out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out + "\"";
}

const char* const kEdgeHeader =
    "difficulty,source,target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n";
const char* const kVertexHeader = "id,lat,lon\n";

// The columns follow kEdgeHeader, not the order of EdgeRecord's fields: the reverse cost comes
// before the duration. Header and line must change together.
void appendEdgeLine(std::string& out, const EdgeRecord& e) {
  appendInteger(out, e.difficulty);
  out += ',';
  appendInteger(out, e.source);
  out += ',';
  appendInteger(out, e.target);
  for (const double value : {e.length, e.cost1, e.cost2, e.cost3}) {
    out += ',';
    appendNumber(out, value);
  }
  out += ',';
  appendField(out, e.partId);
  out += ',';
  appendField(out, e.mainId);
  for (const double value : {e.reverseCost, e.duration, e.startHeight, e.endHeight}) {
    out += ',';
    appendNumber(out, value);
  }
  out += '\n';
}

void appendVertexLine(std::string& out, const VertexRecord& v) {
  appendInteger(out, v.id);
  out += ',';
  appendNumber(out, v.latitude);
  out += ',';
  appendNumber(out, v.longitude);
  out += '\n';
}

std::string edgeFileText(const std::vector<EdgeRecord>& edges) {
  std::string out = kEdgeHeader;
  for (const EdgeRecord& e : edges)
    appendEdgeLine(out, e);
  return out;
}

std::string vertexFileText(const std::vector<VertexRecord>& vertices) {
  std::string out = kVertexHeader;
  for (const VertexRecord& v : vertices)
    appendVertexLine(out, v);
  return out;
}

std::string gzipText(const std::string& text) {
  std::ostringstream packed;
  {
    // The stream's destructor closes the chain and writes the gzip trailer into `packed`, so this
    // scope must end before the text is taken, or it would be cut short.
    boost::iostreams::filtering_ostream out;
    out.push(boost::iostreams::gzip_compressor());
    out.push(packed);
    out << text;
  }
  return packed.str();
}

struct SyntheticEdgeSource::Impl {
  explicit Impl(unsigned seed) : random(seed) {}
  std::mt19937 random;
  std::uniform_real_distribution<double> length{20.0, 2000.0};
  std::uniform_real_distribution<double> height{800.0, 3200.0};
  // Number of the next edge; the ladder's shape and the identifiers follow from it.
  std::size_t n = 0;
};

SyntheticEdgeSource::SyntheticEdgeSource(unsigned seed) : m_impl(new Impl(seed)) {}
SyntheticEdgeSource::~SyntheticEdgeSource() { delete m_impl; }

void SyntheticEdgeSource::next(EdgeRecord& edge) {
  Impl& d = *m_impl;
  const std::size_t n = d.n++;
  // Nodes 2k+1 and 2k+2 form rung k; edges run along both rails and across.
  const std::uint64_t rung = n / 3;
  // Edge 7 has rung 2 and remainder 1, so it runs along the even rail from node 6 to node 8; edge
  // 8 then crosses from 5 to 6.
  switch (n % 3) {
  case 0:
    edge.source = 2 * rung + 1;
    edge.target = 2 * rung + 3;
    break;
  case 1:
    edge.source = 2 * rung + 2;
    edge.target = 2 * rung + 4;
    break;
  default:
    edge.source = 2 * rung + 1;
    edge.target = 2 * rung + 2;
    break;
  }
  edge.difficulty = static_cast<int>(n % 4);
  // Length, start height and end height are drawn from the one generator in this order; a swapped
  // or added draw changes the graph a seed gives.
  edge.length = d.length(d.random);
  edge.duration = edge.length / 3.5;
  edge.cost1 = edge.length * 1.5;
  edge.cost2 = edge.length * 2.0;
  edge.cost3 = edge.length * 3.0;
  edge.reverseCost = n % 3 == 2 ? -1.0 : edge.length * 1.2;
  edge.startHeight = d.height(d.random);
  edge.endHeight = d.height(d.random);
  edge.partId.assign("r");
  appendInteger(edge.partId, n);
  // Even edges get a comma in this identifier, so their lines need quoting: edge 6 is written as
  // "slope, 2" with its quotes, edge 7 as lift 2 without.
  edge.mainId.assign(n % 2 ? "lift " : "slope, ");
  appendInteger(edge.mainId, rung);
}

std::vector<EdgeRecord> syntheticEdges(std::size_t count, unsigned seed) {
  SyntheticEdgeSource source(seed);
  std::vector<EdgeRecord> edges(count);
  for (EdgeRecord& edge : edges)
    source.next(edge);
  return edges;
}

namespace {

// Lays the nodes out in columns of 4000 ids, 0.0001 degrees apart both ways: id 4001 has remainder
// 1 and quotient 1, so it lies at about 46.3001, 11.5001.
VertexRecord syntheticVertex(std::uint64_t id) {
  return VertexRecord{id, 46.3f + 0.0001f * static_cast<float>(id % 4000),
                      11.5f + 0.0001f * static_cast<float>(id / 4000)};
}

// A file written as it is, or through zlib's gzip form; `error` names it and
// the system's reason on the first failure.
class GraphFile {
public:
  // A failure here is only recorded; the object is still made, and the next write or finish
  // returns false.
  GraphFile(const std::string& path, bool gzip, int level) : m_path(path), m_gzip(gzip) {
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
      fail();
    // Window bits of 15 ask for zlib's largest window, and the added 16 for a gzip wrapper instead
    // of zlib's own.
    if (m_gzip && deflateInit2(&m_stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      m_error = "cannot compress " + m_path;
      // With this off, later writes go to put, which sees the error and refuses, so the stream
      // that failed to start is not used.
      m_gzip = false;
    } else {
      m_deflating = m_gzip;
    }
  }
  ~GraphFile() {
    if (m_deflating)
      deflateEnd(&m_stream);
    if (m_file)
      std::fclose(m_file);
  }
  GraphFile(const GraphFile&) = delete;
  GraphFile& operator=(const GraphFile&) = delete;

  bool write(const std::string& text) { return m_gzip ? deflateOut(text, Z_NO_FLUSH) : put(text.data(), text.size()); }
  // Ends the gzip stream and closes the file, once, after the last write. Closing can fail too, as
  // buffered bytes may leave the process only then, so the file counts as written only when this
  // returns true.
  bool finish() {
    if (m_gzip && !deflateOut(std::string(), Z_FINISH))
      return false;
    if (!m_error.empty())
      return false;
    const int closed = std::fclose(m_file);
    // Cleared even when closing failed: the handle is gone either way, and the destructor must not
    // close it again.
    m_file = nullptr;
    if (closed != 0)
      return fail();
    return true;
  }
  const std::string& error() const { return m_error; }

private:
  bool fail() {
    // The first error stays, since errno speaks only for the call that has just failed.
    if (m_error.empty())
      m_error = "cannot write " + m_path + ": " + std::strerror(errno);
    return false;
  }
  bool put(const char* data, std::size_t size) {
    if (!m_error.empty())
      return false;
    if (size && std::fwrite(data, 1, size, m_file) != size)
      return fail();
    return true;
  }
  bool deflateOut(const std::string& text, int flush) {
    if (!m_error.empty())
      return false;
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    m_stream.avail_in = static_cast<uInt>(text.size());
    int result = Z_OK;
    // A full output buffer may mean that more is waiting, so the loop goes on until a call leaves
    // room, and when finishing until zlib reports the stream's end.
    do {
      m_stream.next_out = m_buffer;
      m_stream.avail_out = sizeof m_buffer;
      result = deflate(&m_stream, flush);
      // Z_BUF_ERROR is let through: it only means the call could make no progress, as when the
      // round before filled the buffer exactly.
      if (result == Z_STREAM_ERROR) {
        m_error = "cannot compress " + m_path;
        return false;
      }
      if (!put(reinterpret_cast<const char*>(m_buffer), sizeof m_buffer - m_stream.avail_out))
        return false;
    } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    return true;
  }

  std::string m_path;
  bool m_gzip;
  bool m_deflating = false;
  std::FILE* m_file = nullptr;
  z_stream m_stream{};
  Bytef m_buffer[1 << 16];
  std::string m_error;
};

// The highest node of the first `count` edges: rungs only grow, so one of
// the last three edges holds it.
std::uint64_t highestNode(std::size_t count) {
  std::uint64_t highest = 0;
  // With 5 edges, edges 2 to 4 give nodes 2, 5 and 6, so the answer is 6. Without edges the loop
  // does not run and the answer is 0.
  for (std::size_t n = count > 3 ? count - 3 : 0; n < count; ++n) {
    const std::uint64_t rung = n / 3;
    highest = std::max<std::uint64_t>(highest, 2 * rung + (n % 3 == 0 ? 3 : n % 3 == 1 ? 4 : 2));
  }
  return highest;
}

} // namespace

std::vector<VertexRecord> syntheticVertices(std::uint64_t highestNode) {
  std::vector<VertexRecord> vertices;
  vertices.reserve(highestNode);
  for (std::uint64_t id = 1; id <= highestNode; ++id)
    vertices.push_back(syntheticVertex(id));
  return vertices;
}

bool writeSyntheticGraph(const GraphWriteOptions& options, GraphProgress progress, void* context,
                         std::string& error) {
  const std::uint64_t vertices = highestNode(options.edges);
  const std::uint64_t total = options.edges + vertices;
  const std::string suffix = options.plain ? "" : ".gz";
  // Lines go out a few hundred kilobytes at a time.
  constexpr std::size_t kChunkLines = 4096;
  std::string chunk;
  chunk.reserve(kChunkLines * 200);
  std::uint64_t done = 0;
  auto report = [&] {
    if (progress)
      progress(context, done, total);
  };
  {
    GraphFile file(options.folder + "/routing_graph.csv" + suffix, !options.plain, options.gzipLevel);
    SyntheticEdgeSource source(options.seed);
    EdgeRecord edge;
    chunk = kEdgeHeader;
    for (std::size_t i = 0; i < options.edges; ++i) {
      source.next(edge);
      appendEdgeLine(chunk, edge);
      if ((i + 1) % kChunkLines == 0) {
        // A failed write only leaves the loop: GraphFile keeps its error, so the write after the
        // loop fails as well and the error is returned there.
        if (!file.write(chunk))
          break;
        chunk.clear();
        done = i + 1;
        if (done % (kChunkLines * 64) == 0)
          report();
      }
    }
    if (!file.write(chunk) || !file.finish()) {
      error = file.error();
      return false;
    }
    done = options.edges;
    report();
  }
  GraphFile file(options.folder + "/routing_graph_vertex_pos.csv" + suffix, !options.plain,
                 options.gzipLevel);
  // The assignment also drops the last edge lines, which are written by now but still in the
  // chunk.
  chunk = kVertexHeader;
  for (std::uint64_t id = 1; id <= vertices; ++id) {
    appendVertexLine(chunk, syntheticVertex(id));
    if (id % kChunkLines == 0) {
      if (!file.write(chunk))
        break;
      chunk.clear();
      done = options.edges + id;
      if (id % (kChunkLines * 64) == 0)
        report();
    }
  }
  if (!file.write(chunk) || !file.finish()) {
    error = file.error();
    return false;
  }
  done = total;
  report();
  return true;
}

} // namespace routinggraph

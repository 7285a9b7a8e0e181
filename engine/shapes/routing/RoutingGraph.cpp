/*
 * Turns two comma-separated text files, plain or gzip, into a graph held as edge lists with
 * parallel property lists. The stages build on each other: the edge lines set the highest node
 * number, the pass-through and connection edges are made for the numbers up to it, and the list of
 * positions is sized by it. Lines come from LineSource, which keeps the text bounds, are cut by
 * FieldSplitter into views and converted by numberOf. While edges are read, the memory they hold
 * is measured against an allowance that grows with the text.
 */
#include "engine/shapes/routing/RoutingGraph.h"

#include "engine/foundation/util/Log.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/iostreams/read.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/tokenizer.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace {

// EdgeField indexes this list, so both must keep the same order. The order of the columns in the
// file is free, since findColumns looks the names up in the header.
const char* const kEdgeFields[] = {"difficulty", "source", "target", "length", "cost_1", "cost_2", "cost_3",
                                   "r_id",       "db_id",  "rev_c",  "duration", "start_z", "end_z"};
enum EdgeField { Difficulty, Source, Target, Length, Cost1, Cost2, Cost3, RId, DbId, RevC, Duration, StartZ, EndZ };
constexpr std::size_t kEdgeFieldCount = sizeof(kEdgeFields) / sizeof(kEdgeFields[0]);

// readVertexPositions takes the columns by their place in this list: 0 is the id, 1 the latitude,
// 2 the longitude.
const char* const kVertexFields[] = {"id", "lat", "lon"};
constexpr std::size_t kVertexFieldCount = sizeof(kVertexFields) / sizeof(kVertexFields[0]);

// Ends the text with an error past the reader's bounds on a line, the lines
// and the whole; works on the decompressed side, where a bomb unfolds.
class TextBounds : public boost::iostreams::multichar_input_filter {
public:
  // `compressed` counts the bytes the decompressor has taken so far.
  explicit TextBounds(const std::uint64_t* compressed) : m_compressed(compressed) {}

  // A block may end in the middle of a line, so m_line carries the length so far into the next
  // call and is reset at a newline. In blocks of 4096 bytes, a line of 70000 bytes is refused at
  // the seventeenth block, when m_line reaches 69632 and passes 65536.
  template <typename Source> std::streamsize read(Source& source, char* data, std::streamsize size) {
    const std::streamsize got = boost::iostreams::read(source, data, size);
    if (got <= 0)
      return got;
    m_total += static_cast<std::uint64_t>(got);
    if (m_total > RoutingGraphReader::kMaxTextBytes)
      throw RoutingGraphReader::Refused("the text is longer than " + std::to_string(RoutingGraphReader::kMaxTextBytes) +
                               " bytes");
    const char* at = data;
    const char* const end = data + got;
    while (at < end) {
      const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      m_line += static_cast<std::size_t>((newline ? newline : end) - at);
      if (m_line > RoutingGraphReader::kMaxLineBytes)
        throw RoutingGraphReader::Refused("a line is longer than " + std::to_string(RoutingGraphReader::kMaxLineBytes) +
                                 " bytes");
      if (!newline)
        break;
      if (++m_lines > RoutingGraphReader::kMaxLines)
        throw RoutingGraphReader::Refused("the text has more than " + std::to_string(RoutingGraphReader::kMaxLines) +
                                 " lines");
      // The allowance grows while the file is read: after 4000 compressed bytes it is 65536 + 1000
      // = 66536 lines.
      const std::uint64_t forSize =
          RoutingGraphReader::kLinesForAnySize + *m_compressed / RoutingGraphReader::kCompressedBytesPerLine;
      if (m_lines > forSize)
        throw RoutingGraphReader::Refused("the text has more than " + std::to_string(forSize) + " lines for " +
                                 std::to_string(*m_compressed) + " compressed bytes");
      m_line = 0;
      at = newline + 1;
    }
    return got;
  }

private:
  // Points into the LineSource that owns the chain, because the chain keeps its own copies of the
  // filters and a count held by value would not be shared with ByteCounter.
  const std::uint64_t* m_compressed;
  std::uint64_t m_total = 0;
  std::uint64_t m_lines = 0;
  std::size_t m_line = 0;
};

// Counts the compressed bytes on their way to the decompressor.
class ByteCounter : public boost::iostreams::multichar_input_filter {
public:
  explicit ByteCounter(std::uint64_t* count) : m_count(count) {}
  template <typename Source> std::streamsize read(Source& source, char* data, std::streamsize size) {
    const std::streamsize got = boost::iostreams::read(source, data, size);
    // The end of the text is reported as -1, which would wrap the unsigned count if it were added.
    if (got > 0)
      *m_count += static_cast<std::uint64_t>(got);
    return got;
  }

private:
  std::uint64_t* m_count;
};

// Reads the plain or the decompressed text; errors of the decompressor and
// of the stream leave as exceptions instead of ending the stream quietly.
// Plain text is read from the stream itself: a filtering stream in between
// costs more than the parse. The bounds are kept on both paths; a plain file
// cannot unfold, so its lines are checked as they are read.
class LineSource {
public:
  LineSource(std::istream& raw, bool gzip) : m_raw(raw), m_gzip(gzip) {
    if (!gzip)
      return;
    // The last thing pushed is the source, so bytes run in the reverse of this order: raw,
    // ByteCounter, the decompressor, TextBounds. The counter must stay below the decompressor and
    // the bounds above it, or they would measure the wrong side.
    m_stream.push(TextBounds(&m_compressed));
    m_stream.push(boost::iostreams::gzip_decompressor(15, 4096));
    m_stream.push(ByteCounter(&m_compressed));
    m_stream.push(raw);
    // Without this, getline would swallow an exception thrown in the chain and merely set badbit,
    // and a refused or damaged file would look like one that had ended. With it, the original
    // exception is rethrown, so readEdges can still catch Refused by its type.
    m_stream.exceptions(std::ios::badbit);
  }
  bool next(std::string& line) {
    if (!std::getline(m_gzip ? static_cast<std::istream&>(m_stream) : m_raw, line)) {
      // The raw stream is not set to throw, so a read error is told from the plain end of the text
      // by hand.
      if (!m_gzip && m_raw.bad())
        throw std::ios_base::failure("the text could not be read");
      return false;
    }
    if (!m_gzip)
      checkPlainBounds(line);
    // Done for the header too, where a trailing carriage return would otherwise become part of the
    // last column's name and keep it from being found.
    RoutingGraphReader::checkForWinCarriageReturn(line);
    return true;
  }

private:
  // The same limits and messages as the decompressed side's filter.
  void checkPlainBounds(const std::string& line) {
    // The one added stands for the newline that getline has taken off.
    m_total += line.size() + 1;
    if (line.size() > RoutingGraphReader::kMaxLineBytes)
      throw RoutingGraphReader::Refused("a line is longer than " + std::to_string(RoutingGraphReader::kMaxLineBytes) +
                               " bytes");
    if (++m_lines > RoutingGraphReader::kMaxLines)
      throw RoutingGraphReader::Refused("the text has more than " + std::to_string(RoutingGraphReader::kMaxLines) +
                               " lines");
    if (m_total > RoutingGraphReader::kMaxTextBytes)
      throw RoutingGraphReader::Refused("the text is longer than " + std::to_string(RoutingGraphReader::kMaxTextBytes) +
                               " bytes");
  }

  std::istream& m_raw;
  const bool m_gzip;
  std::uint64_t m_total = 0;
  std::uint64_t m_lines = 0;
  // Declared before m_stream, so the chain whose filters point at it is destroyed first.
  std::uint64_t m_compressed = 0;
  boost::iostreams::filtering_istream m_stream;
};

// Column of each name, in the order of names; false after logging the first
// name the header lacks. A name found twice takes its later column.
bool findColumns(const std::vector<std::string>& header, const char* const* names, std::size_t count,
                 const char* fileName, std::vector<std::size_t>& columns) {
  columns.assign(count, 0);
  for (std::size_t n = 0; n < count; ++n) {
    bool found = false;
    for (std::size_t column = 0; column < header.size(); ++column)
      if (header[column] == names[n]) {
        columns[n] = column;
        found = true;
      }
    if (!found) {
      LOG_ERROR("Parsing the " << fileName << " failed because no index for the field " << names[n]
                               << " could be found");
      return false;
    }
  }
  return true;
}

// The fields of one line, split as splitFields splits them. A line without
// quotes or escapes (nearly every one) is cut at its commas in place; the
// general tokenizer, which copies every field, reads the others.
class FieldSplitter {
public:
  // The views point into the given line or into m_unquoted, so they hold only until the line
  // changes or split is called again. Empty fields are kept: "a,,b" gives three fields and "a,"
  // gives two.
  const std::vector<std::string_view>& split(const std::string& line) {
    m_views.clear();
    if (line.find_first_of("\"\\") != std::string::npos) {
      m_unquoted = RoutingGraphReader::splitFields(line);
      m_views.assign(m_unquoted.begin(), m_unquoted.end());
      return m_views;
    }
    // The loop below would make one empty field of an empty line; with none, fieldsCover skips the
    // line instead of failing on it.
    if (line.empty())
      return m_views;
    for (std::size_t begin = 0;;) {
      const std::size_t comma = line.find(',', begin);
      if (comma == std::string::npos) {
        m_views.emplace_back(line.data() + begin, line.size() - begin);
        return m_views;
      }
      m_views.emplace_back(line.data() + begin, comma - begin);
      begin = comma + 1;
    }
  }

private:
  std::vector<std::string_view> m_views;
  std::vector<std::string> m_unquoted;
};

// boost::lexical_cast<T> of a field. Plain digits (and, for floating point,
// signs, points and exponents) go through from_chars, which reads them to
// the same value; anything else, and what from_chars refuses, is left to
// lexical_cast itself, which accepts or throws as it always did.
template <typename T> T numberOf(std::string_view text) {
  // Signs are left out for integers, so a text such as "+5" goes to lexical_cast.
  const char* plain = std::is_integral<T>::value ? "0123456789" : "0123456789.eE+-";
  bool fast = !text.empty();
  for (const char c : text)
    if (!std::strchr(plain, c) || c == '\0') {
      fast = false;
      break;
    }
  if (fast) {
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must have been read: "1-2" passes the character test for a double, but
    // from_chars stops after the 1, and lexical_cast then refuses the text.
    bool same = result.ec == std::errc() && result.ptr == text.data() + text.size();
    // A subnormal number is where the two may part.
    if constexpr (std::is_floating_point<T>::value)
      same = same && (value == 0 || std::fabs(value) >= std::numeric_limits<T>::min());
    if (same)
      return value;
  }
  return boost::lexical_cast<T>(std::string(text));
}

// False for an empty line, which is skipped; a line too short for the
// columns is a parse failure rather than a read past its fields.
bool fieldsCover(const std::vector<std::string_view>& fields, const std::vector<std::size_t>& columns,
                 std::size_t lineNumber) {
  if (fields.empty())
    return false;
  // Columns count from 0, so if the highest one needed is 12, a line must have at least 13 fields.
  if (fields.size() <= *std::max_element(columns.begin(), columns.end()))
    throw std::runtime_error("line " + std::to_string(lineNumber) + " has fewer fields than the header");
  return true;
}

// Narrows without a check; callers rely on the bound on node numbers. The highest node,
// 2147483647, has the entry vertex 4294967295, the largest value of 32 bits.
std::uint32_t vertex(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// Heap bytes of a text: none while it fits in the string itself.
std::uint64_t heapBytes(const std::string& text) {
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

std::uint64_t heapBytes(const RoutingEdgeProperty& property) {
  return heapBytes(property.part.shapeClass) + heapBytes(property.part.mainId) + heapBytes(property.part.partId);
}

constexpr std::uint64_t kEdgeBytes = sizeof(RoutingGraph::Edge) + sizeof(RoutingEdgeProperty);

// clear() would keep the capacity; swapping with an empty temporary gives the memory back.
template <typename T> void release(std::vector<T>& list) { std::vector<T>().swap(list); }

RoutingEdgeProperty endpointProperty(const char* name) {
  RoutingEdgeProperty property;
  property.part.mainId = name;
  property.part.partId = name;
  return property;
}

} // namespace

// A caller can lower the limit on node numbers but not raise it, since vertex numbers above it
// would not fit in 32 bits.
RoutingGraphReader::RoutingGraphReader(PartLookup lookup, std::uint64_t highestNodeNumber)
    : m_lookup(std::move(lookup)), m_highestNodeNumber(std::min(highestNodeNumber, kHighestNodeNumber)) {}

void RoutingGraphReader::checkForWinCarriageReturn(std::string& line) {
  const auto end = std::remove(line.begin(), line.end(), '\r');
  if (end != line.end()) {
    line.erase(end, line.end());
    LOG_ERROR("Line contained windows carriage return!");
  }
}

// A comma inside quotes does not split: 1,"a,b" gives the two fields 1 and a,b.
std::vector<std::string> RoutingGraphReader::splitFields(const std::string& line) {
  using Tokenizer = boost::tokenizer<boost::escaped_list_separator<char>>;
  const Tokenizer tokens(line);
  return std::vector<std::string>(tokens.begin(), tokens.end());
}

std::uint64_t RoutingGraphReader::graphBytesFor(std::uint64_t textBytes) {
  // Comparing with the quotient first keeps the product from overflowing. A text of 1000000 bytes
  // may take 67108864 + 64000000 = 131108864 bytes; above 7340032 bytes of text the answer stays
  // at the maximum of 512 MiB.
  const std::uint64_t forText = textBytes > (kMaxGraphBytes - kGraphBytesForAnyGraph) / kGraphBytesPerTextByte
                                    ? kMaxGraphBytes
                                    : kGraphBytesForAnyGraph + kGraphBytesPerTextByte * textBytes;
  return std::min(forText, kMaxGraphBytes);
}

// Counts capacities rather than sizes, because reserved room is memory taken as well.
std::uint64_t RoutingGraphReader::memoryOf(const RoutingGraph& graph) {
  std::uint64_t bytes = (graph.baseEdges.capacity() + graph.connectionEdges.capacity()) * sizeof(RoutingGraph::Edge) +
                        (graph.baseEdgeProperties.capacity() + graph.connectionEdgeProperties.capacity()) *
                            sizeof(RoutingEdgeProperty) +
                        graph.vertexPositions.capacity() * sizeof(GeodCoordHT<float>);
  for (const auto* properties : {&graph.baseEdgeProperties, &graph.connectionEdgeProperties})
    for (const RoutingEdgeProperty& property : *properties)
      bytes += heapBytes(property);
  return bytes;
}

// Other exceptions pass through with the edges read so far left in place. In either case
// highestNode keeps its earlier value, as readEdgeLines sets it only after its last bound check.
bool RoutingGraphReader::readEdges(std::istream& raw, bool gzip, RoutingGraph& graph) const {
  try {
    return readEdgeLines(raw, gzip, graph);
  } catch (const Refused&) {
    // Nothing of a refused file stays: a bomb's edges could be most of the
    // bound.
    release(graph.baseEdges);
    release(graph.baseEdgeProperties);
    throw;
  }
}

bool RoutingGraphReader::readEdgeLines(std::istream& raw, bool gzip, RoutingGraph& graph) const {
  LineSource source(raw, gzip);
  std::string line;
  std::vector<std::size_t> columns;
  std::uint64_t textBytes = 0;
  // Without a header line columns stays empty, but then the loop below gets no line to use it on,
  // and the text ends up reported as an empty graph.
  if (source.next(line)) {
    textBytes += line.size() + 1;
    if (!findColumns(splitFields(line), kEdgeFields, kEdgeFieldCount, "routing_graph.csv", columns))
      return false;
  }
  std::size_t lineNumber = 1;
  // Starts from what the graph already holds, as textHeap does, because new edges are appended to
  // the lists.
  std::uint64_t highest = graph.highestNode;
  // The texts of the parts on the heap, added up as they come.
  std::uint64_t textHeap = 0;
  for (const RoutingEdgeProperty& property : graph.baseEdgeProperties)
    textHeap += heapBytes(property);
  const auto refuse = [&](std::uint64_t bytes, const std::string& what) {
    throw Refused("the graph" + what + " would take " + std::to_string(bytes) + " bytes, more than the " +
                  std::to_string(graphBytesFor(textBytes)) + " allowed for " + std::to_string(textBytes) +
                  " bytes of text");
  };
  FieldSplitter splitter;
  while (source.next(line)) {
    ++lineNumber;
    textBytes += line.size() + 1;
    const std::vector<std::string_view>& fields = splitter.split(line);
    if (!fieldsCover(fields, columns, lineNumber))
      continue;
    const auto field = [&](EdgeField name) { return fields[columns[name]]; };
    const auto number = [&](EdgeField name) { return numberOf<double>(field(name)); };
    // The range is checked before the number is doubled, as vertex() would silently cut a larger
    // one.
    const auto node = [&](EdgeField name) {
      const auto value = numberOf<std::uint64_t>(field(name));
      if (value > m_highestNodeNumber)
        throw std::runtime_error("node number " + std::string(field(name)) + " out of range");
      return value;
    };
    const std::uint64_t from = node(Source);
    const std::uint64_t to = node(Target);
    highest = std::max({highest, from, to});

    RoutingEdgeProperty property;
    RoutingNS::RoutePart& part = property.part;
    part.partId = field(RId);
    part.mainId = field(DbId);
    part.segmentDuration = number(Duration);
    part.segmentLength = number(Length);
    part.startHeight = number(StartZ);
    part.endHeight = number(EndZ);
    // Stays 0 when there is no lookup. The lookup gets partId as a reference into the very part it
    // fills, so it must be done reading the identifier before it overwrites that field.
    part.shapeId = 0;
    if (m_lookup)
      m_lookup(part.partId, part);
    // Built after the lookup, so a length or duration the lookup changes is the one that counts
    // here.
    property.costs = {part.segmentLength, part.segmentDuration, number(Cost1), number(Cost2), number(Cost3)};
    // Converted before the first edge is appended, so a line with a bad field adds no edge at all.
    const double reverseCost = number(RevC);

    // An edge leaves by the exit vertex and arrives at the entry vertex: from node 3 to node 5 it
    // runs from 6 to 11, and its reverse from 10 to 7.
    graph.baseEdges.emplace_back(vertex(2 * from), vertex(2 * to + 1));
    graph.baseEdgeProperties.push_back(property);
    // Measured on the stored copy, whose strings may have another capacity than those of the local
    // property.
    textHeap += heapBytes(graph.baseEdgeProperties.back());
    // A negative rev_c means that there is no edge back; zero still makes one. Only costs[0] is
    // replaced, and the part and the other costs stay as read for the forward direction.
    if (reverseCost >= 0.0) {
      property.costs[0] = reverseCost;
      graph.baseEdges.emplace_back(vertex(2 * to), vertex(2 * from + 1));
      graph.baseEdgeProperties.push_back(std::move(property));
      textHeap += heapBytes(graph.baseEdgeProperties.back());
    }
    const std::uint64_t edgeBytes = graph.baseEdges.capacity() * sizeof(RoutingGraph::Edge) +
                                    graph.baseEdgeProperties.capacity() * sizeof(RoutingEdgeProperty) + textHeap;
    // Checked after each edge line against the text read up to then, so the lists cannot run far
    // past the allowance before reading stops.
    if (edgeBytes > graphBytesFor(textBytes))
      refuse(edgeBytes, "'s edges");
  }
  // Checked once all lines are in, before anything is made for the nodes: a
  // high number early on may be covered by the lines after it.
  const std::uint64_t baseEdges = std::max<std::uint64_t>(graph.baseEdges.size() + highest,
                                                          graph.baseEdgeProperties.capacity());
  // Two connection edges per node and two more join the base edges, and each node number has a
  // position. One line naming node 2000000000 plans for some six thousand million edges and is
  // refused here, before any of them is made.
  const std::uint64_t planned = (baseEdges + 2 + 2 * highest) * kEdgeBytes + textHeap +
                                (highest + 1) * sizeof(GeodCoordHT<float>);
  if (planned > graphBytesFor(textBytes))
    refuse(planned, " up to node number " + std::to_string(highest));
  graph.highestNode = highest;
  // Also the case for a file that has a header but no edge lines.
  if (graph.highestNode == 0) {
    LOG_ERROR("The graph created from routing_graph.csv seems to be empty!");
    return false;
  }
  return true;
}

// Needs highestNode from readEdges and is to run once per graph, since it appends. A way from node
// 3 to node 5 then reads 0, 6, 11, 1: start, exit of 3, entry of 5, end.
void RoutingGraphReader::addPassThroughAndConnectionEdges(RoutingGraph& graph) {
  const std::uint64_t highest = graph.highestNode;
  // Exactly what is needed, as the edge file's bound counted it.
  graph.baseEdges.reserve(graph.baseEdges.size() + highest);
  graph.baseEdgeProperties.reserve(graph.baseEdgeProperties.size() + highest);
  graph.connectionEdges.reserve(graph.connectionEdges.size() + 2 + 2 * highest);
  graph.connectionEdgeProperties.reserve(graph.connectionEdgeProperties.size() + 2 + 2 * highest);
  for (std::uint64_t n = 1; n <= highest; ++n) {
    // Leads from a node's entry to its exit at zero cost, so a route can go on through the node;
    // node 5 gets the edge from 11 to 10.
    graph.baseEdges.emplace_back(vertex(2 * n + 1), vertex(2 * n));
    graph.baseEdgeProperties.emplace_back();
  }
  // These two self-loops come first, so in a list that was empty the connection edges of node n
  // stand at 2n (from the start) and 2n + 1 (to the end).
  for (int twice = 0; twice < 2; ++twice) {
    graph.connectionEdges.emplace_back(vertex(highest + 1), vertex(highest + 1));
    graph.connectionEdgeProperties.emplace_back();
  }
  for (std::uint64_t n = 1; n <= highest; ++n) {
    graph.connectionEdges.emplace_back(0, vertex(2 * n));
    graph.connectionEdgeProperties.push_back(endpointProperty("source"));
    graph.connectionEdges.emplace_back(vertex(2 * n + 1), 1);
    graph.connectionEdgeProperties.push_back(endpointProperty("target"));
  }
}

bool RoutingGraphReader::readVertexPositions(std::istream& raw, bool gzip, RoutingGraph& graph) const {
  LineSource source(raw, gzip);
  std::string line;
  std::vector<std::size_t> columns;
  std::vector<std::string> header;
  // For an empty text the header stays empty, and findColumns logs the first name as lacking.
  if (source.next(line))
    header = splitFields(line);
  if (!findColumns(header, kVertexFields, kVertexFieldCount, "routing_graph_vertex_pos.csv", columns))
    return false;
  // Indexed by node number, hence one more than the highest. Nodes without a line in the file keep
  // the unset position.
  graph.vertexPositions.assign(graph.highestNode + 1, GeodCoordHT<float>());
  std::size_t lineNumber = 1;
  FieldSplitter splitter;
  while (source.next(line)) {
    ++lineNumber;
    const std::vector<std::string_view>& fields = splitter.split(line);
    if (!fieldsCover(fields, columns, lineNumber))
      continue;
    // The number is not held to the node limit here, as the comparison with the list's size drops
    // what lies beyond it. When an id comes twice, the later line wins.
    const auto id = numberOf<std::uint64_t>(fields[columns[0]]);
    const auto latitude = numberOf<float>(fields[columns[1]]);
    const auto longitude = numberOf<float>(fields[columns[2]]);
    // A node the edge file does not know has no place in the list.
    if (id < graph.vertexPositions.size())
      graph.vertexPositions[id] = GeodCoordHT<float>(latitude, longitude, 0.0f);
  }
  return true;
}

void RoutingGraphReader::fillRandomVertexPositions(RoutingGraph& graph) {
  // Seeds the generator of the whole process with the time in seconds, so the positions differ
  // from one run to another.
  std::srand(static_cast<unsigned int>(std::time(nullptr)));
  graph.vertexPositions.assign(graph.highestNode + 1, GeodCoordHT<float>());
  for (std::uint64_t n = 1; n <= graph.highestNode; ++n) {
    // With a RAND_MAX of 2147483647 the factors span 0 to 1, which gives latitudes from 46.328458
    // to 46.768577, longitudes from 11.495055 to 12.362975 and heights from 300 to 5300.
    const double r1 = std::rand() / 2147483647.0;
    const double r2 = std::rand() / 2147483647.0;
    const float r3 = static_cast<float>(std::rand()) / 2147483648.0f;
    graph.vertexPositions[n] = GeodCoordHT<float>(static_cast<float>(46.328458 + 0.440119 * r1),
                                                  static_cast<float>(11.495055 + 0.86792 * r2), 300.0f + 5000.0f * r3);
  }
}

void RoutingGraphReader::load(const boost::filesystem::path& edgeFile, bool edgeGzip,
                              const boost::filesystem::path& vertexFile, bool vertexGzip,
                              RoutingGraph& graph) const {
  // Lives outside the try block so that the handler can name the file being read when the
  // exception came.
  const boost::filesystem::path* reading = &edgeFile;
  try {
    if (!boost::filesystem::exists(edgeFile)) {
      LOG_ERROR("Parsing the routing_graph.csv failed because the file " << edgeFile.string()
                                                                         << " does not exist!");
      return;
    }
    {
      // The enclosing block closes the edge file before the graph grows. Binary mode keeps the
      // gzip bytes from being translated on platforms that convert line ends.
      boost::filesystem::ifstream edges(edgeFile, std::ios::binary);
      if (!readEdges(edges, edgeGzip, graph))
        return;
    }
    // Comes before the look at the vertex file, so the graph has all its edges even when the
    // positions are missing.
    addPassThroughAndConnectionEdges(graph);
    if (!boost::filesystem::exists(vertexFile)) {
      LOG_ERROR("Parsing the routing_graph_vertex_pos.csv failed because the file " << vertexFile.string()
                                                                                    << " does not exist!");
      // Random positions stand in just for a missing file; one that fails while being read keeps
      // the positions set so far.
      fillRandomVertexPositions(graph);
      return;
    }
    reading = &vertexFile;
    boost::filesystem::ifstream vertices(vertexFile, std::ios::binary);
    // The result can be dropped: false means that a column was lacking, which findColumns has
    // logged, and nothing follows this stage.
    readVertexPositions(vertices, vertexGzip, graph);
  } catch (const std::exception& e) {
    // The text names routing_graph.csv for either file; the path in brackets tells which one it
    // was.
    LOG_ERROR("Parsing the routing_graph.csv failed with error: " << e.what() << " (" << reading->string() << ")");
  }
}

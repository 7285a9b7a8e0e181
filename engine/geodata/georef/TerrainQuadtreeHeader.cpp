/*
 * Reads, checks, adjusts and prints the fixed-size header block of a terrain quadtree. readFrom
 * fills the block straight from the file and then checks the UTM zone; applyCorrections is a
 * separate step that changes datum and extents in place. Text fields are kept as bounded character
 * arrays and converted to and from strings here. The stream operators produce the dump that
 * readFrom logs, showing settings values they don't know as numbers instead of failing.
 */
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/UTMLut.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

// A field filled to its last byte has no terminator; it is then taken whole, and reading never
// runs past size.
std::string boundedText(const char* field, std::size_t size) {
  const void* end = std::memchr(field, '\0', size);
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

// Clearing first removes the rest of a longer old text. At most size - 1 bytes are copied, so the
// last byte stays 0 and longer text is cut off.
void storeText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

const char* const kFromConfiguration = "<specified by configuration file>";
const char* const kUnknownValue = "unknown value for vertex pool settings";

// The text of a settings value for the dump, which must not throw.
template <typename Getter> std::string dumpText(Getter get, int32_t value) {
  try {
    return get();
  } catch (const std::exception&) {
    std::ostringstream text;
    text << "<invalid value " << value << ">";
    return text.str();
  }
}

} // namespace

// The base level is reported only for ON. A value outside the three known states throws, so
// callers that must not fail need to catch, as dumpText does.
std::string trLodMeshSettings::getVertexPoolString() const {
  switch (vertexPoolState) {
  case FROM_CONFIGURATION: return kFromConfiguration;
  case OFF: return "OFF";
  case ON: return "ON, base level = " + std::to_string(vertexPoolBaseLevel);
  default: throw std::runtime_error(kUnknownValue);
  }
}

std::string trLodMeshSettings::getTextureFlipVString() const {
  switch (textureFlipV) {
  case FROM_CONFIGURATION: return kFromConfiguration;
  case OFF: return "OFF";
  case ON: return "ON";
  // The flip setting shares the vertex pool's message.
  default: throw std::runtime_error(kUnknownValue);
  }
}

std::string TerrainQuadtreeHeaderV1::getChannelName() const {
  return boundedText(channelName, NAME_SIZE);
}
std::string TerrainQuadtreeHeaderV1::getComment() const { return boundedText(comment, COMMENT_SIZE); }
std::string TerrainQuadtreeHeaderV1::getInputDataset() const {
  return boundedText(inputDataset, INPUT_SIZE);
}
void TerrainQuadtreeHeaderV1::setChannelName(const std::string& name) {
  storeText(channelName, NAME_SIZE, name);
}
void TerrainQuadtreeHeaderV1::setComment(const std::string& text) {
  storeText(comment, COMMENT_SIZE, text);
}
void TerrainQuadtreeHeaderV1::setInputDataset(const std::string& name) {
  storeText(inputDataset, INPUT_SIZE, name);
}

TerrainQuadtreeHeader::TerrainQuadtreeHeader() {
  // Zeroes the whole object, including bytes that no setter touches. The version has to be set
  // afterwards or it would be wiped as well.
  std::memset(static_cast<void*>(this), 0, sizeof(TerrainQuadtreeHeader));
  version = 1;
}

// Fills the block from the file and reports whether it can be used. A false result for the zone
// comes after the read, so the block then already holds the file's values.
bool TerrainQuadtreeHeader::readFrom(QuadtreeIO& io) {
  const unsigned size = io.getAuxHeaderSize();
  // readAuxHeader is given a pointer and no length, so the size must match the block before
  // anything is read into it.
  if (size != BLOCK_SIZE) {
    LOG_ERROR("Header size is: " << size << ", should be " << BLOCK_SIZE);
    return false;
  }
  if (!io.readAuxHeader(data())) {
    LOG_ERROR("I/O error reading header");
    return false;
  }
  // Logged ahead of the zone check, so the contents of a header rejected for its zone still appear
  // in the log.
  LOG_INFO(10, static_cast<const TerrainQuadtreeHeaderV1&>(*this));
  // Every georeference built from the block takes the zone as a UTM zone.
  const int32_t zone = projection.parameters.utm.zone;
  if (projection.kind == PROJECTION_UTM && !UTMLut::validZone(zone)) {
    LOG_ERROR("UTM zone " << zone << " outside 1 to 60 in the header of channel "
                          << getChannelName());
    return false;
  }
  return true;
}

// Rewrites the block in place. A QuadtreeDomain copies the extents when it is built, so one made
// earlier keeps the uncorrected values.
void TerrainQuadtreeHeader::applyCorrections() {
  trDatum& datum = projection.datum;
  // Every dataset is drawn on a sphere; saying so is information, not a
  // fault of the dataset.
  if (datum.kind != trDatum::SPHERE)
    LOG_INFO(10, "Forcing datum to spherical (channel " << getChannelName() << ")");
  // The radius is asked for while the datum still has its own kind; the kind becomes SPHERE only
  // afterwards.
  datum.radius = datum.getRadius();
  datum.kind = trDatum::SPHERE;

  trGeoTransform& t = geoTransform;
  // Extent and unit scale must agree in sign, since QuadtreeDomain divides one by the other and
  // would find no tiles along y. Extent 1000 with scale -1 becomes -1000, which is 1000 samples.
  if (t.extentY / t.unitScaleY < 0) {
    LOG_WARNING(10, "HACK: changing sign of extent_y");
    t.extentY = -t.extentY;
  }

  LOG_INFO(10, "HACK: rounding extent to tile boundary");
  const double p = static_cast<double>(patchSize);
  // Uses the same half-sample tolerance as the domain's tile count, so that count stays the same
  // while the sample count grows to full tiles. With patch size 256 and scale 2, an extent of 2000
  // is 1000 samples, 999.5 / 256 rounds up to 4 tiles, and the result is 4 * 512 = 2048. Only x is
  // rounded; y keeps its partial last tile.
  t.extentX = std::ceil((t.extentX / t.unitScaleX - 0.5) / p) * (p * t.unitScaleX);
}

std::ostream& operator<<(std::ostream& os, const trGeoTransform& t) {
  // Precision is a lasting setting of the caller's stream, so the old value is put back after the
  // coordinates are printed with 15 significant digits.
  const std::streamsize previous = os.precision(15);
  os << "Unit scale  : (" << t.unitScaleX << ", " << t.unitScaleY << ")\n"
     << "Origin      : (" << t.originX << ", " << t.originY << ")\n"
     << "Extent      : (" << t.extentX << ", " << t.extentY << ")\n";
  os.precision(previous);
  return os;
}

std::ostream& operator<<(std::ostream& os, const trLodMeshSettings& s) {
  os << "Vertex Pool State: "
     << dumpText([&] { return s.getVertexPoolString(); }, s.vertexPoolState) << "\n"
     << "Texture V Flip   : "
     << dumpText([&] { return s.getTextureFlipVString(); }, s.textureFlipV);
  return os;
}

std::ostream& operator<<(std::ostream& os, const TerrainQuadtreeHeaderV1& h) {
  // Copies: the packed block's fields may sit off their natural alignment.
  const trGeoTransform geoTransform = h.geoTransform;
  const trLodMeshSettings lodMeshSettings = h.lodMeshSettings;
  const double zFactor = h.zFactor;
  os << "Misc\n"
     << "----\n"
     << "Channel name  : " << h.getChannelName() << "\n"
     << "Input dataset : " << h.getInputDataset() << "\n"
     << "Header version: " << h.version << "\n"
     << "\n"
     << "Quantisation\n"
     << "------------\n"
     << "Patch size            : " << h.patchSize << "\n"
     << "First xy-rounded level: " << h.firstXYRoundedLevel << "\n"
     << "First z-rounded level : " << h.firstZRoundedLevel << "\n"
     << "z-Factor              : " << zFactor << "\n"
     << "\n"
     << "Comment\n"
     << "-------\n"
     << h.getComment() << "\n"
     << "\n"
     << "GeoTransform\n"
     << "------------\n"
     << geoTransform << "\n"
     << "Projection\n"
     << "----------\n"
     << h.projection << "\n"
     << "LOD Mesh Settings\n"
     << "-----------------\n"
     << lodMeshSettings << "\n"
     << "\n";
  return os;
}

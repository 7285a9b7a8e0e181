// fuzz-seeds <outdir>: writes the starting inputs of every fuzz target.

#include "Seeds.h"

#include "FuzzSupport.h"

#include <QXmlStreamWriter>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace seeds {

// Writes one seed as a file in the folder of its target and counts it. A name used twice for one
// target overwrites the first file, so names must differ within a target.
void SeedSet::add(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path folder = m_folder / target;
  // insert reports true only for the first seed of a target in this run. The folder is emptied
  // then, which removes seeds of earlier runs, and later calls leave it alone.
  if (m_started.insert(target).second) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  std::ofstream out((folder / name).string(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check after it also catches errors that appear only when
  // the data reaches the disk. A failed open is caught here too.
  out.close();
  if (!out)
    fail("cannot write seed " + (folder / name).string());
  ++m_count;
}

WorkFolder::WorkFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so it needs this
  // writable string, which afterwards holds the real path.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-seeds-XXXXXX";
  if (!mkdtemp(&pattern[0]))
    fail("cannot make a work folder from " + pattern);
  m_path = pattern;
}

WorkFolder::~WorkFolder() {
  boost::system::error_code ec;
  // The form with an error code does not throw on a failed removal. That matters because this
  // destructor also runs while an exception from a failed seed is on its way to main.
  fs::remove_all(m_path, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail("cannot read " + path);
  std::ostringstream bytes;
  // Inserting an empty file sets the fail state of bytes, but str still returns an empty string,
  // which is the right result.
  bytes << in.rdbuf();
  return bytes.str();
}

// The exception ends the whole run: main prints its text and returns 1, and seeds already written
// stay on disk.
void fail(const std::string& what) { throw std::runtime_error(what); }

// Depth 2 with text x gives <a><a>x</a></a>; depth 0 gives the text alone. The writer escapes
// markup characters in the text.
std::string nestedElements(unsigned depth, const std::string& text) {
  QByteArray bytes;
  QXmlStreamWriter writer(&bytes);
  for (unsigned level = 0; level < depth; ++level)
    writer.writeStartElement(QStringLiteral("a"));
  writer.writeCharacters(QString::fromStdString(text));
  for (unsigned level = 0; level < depth; ++level)
    writer.writeEndElement();
  return bytes.toStdString();
}

// Inserts depth start tags, hidden in UTF-7, before the last end tag of the document. No matching
// end tags are added. An XML declaration at the start is dropped, since the new first line names
// the encoding.
std::string utf7NestedElements(const std::string& document, unsigned depth) {
  std::string body = document;
  if (body.compare(0, 6, "<?xml ") == 0)
    body.erase(0, body.find("?>") + 2);
  QString opened;
  for (unsigned level = 0; level < depth; ++level)
    opened += QStringLiteral("<a>");
  // One run of UTF-7: '+', the UTF-16 (big-endian) code units in base64, '-'.
  QByteArray units;
  // Each code unit gives its high byte first: < is U+003C and becomes 00 3C. One <a> is six bytes,
  // which are ADwAYQA+ in base64.
  for (const QChar c : opened) {
    units.append(static_cast<char>(c.unicode() >> 8));
    units.append(static_cast<char>(c.unicode() & 0xFF));
  }
  // UTF-7 has no = padding, so it is left off; the minus sign marks the end of the run.
  const std::string run = "+" + units.toBase64(QByteArray::OmitTrailingEquals).toStdString() + "-";
  const std::size_t last = body.rfind("</");
  require(last != std::string::npos, "a document to nest in has no end tag");
  body.insert(last, run);
  return "<?xml-stylesheet encoding=\"UTF-7\"?>" + body;
}

// Shifts give the lowest byte first on any machine: 0x01020304 becomes 04 03 02 01.
std::string u32le(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

} // namespace seeds

// Returns 2 for wrong arguments, 1 when a seed cannot be made and 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz-seeds OUTDIR\n";
    return 2;
  }
  const char* outdir = argv[1];
  fuzzsupport::setUp();
  // One set serves all groups, so groups that share a target add to the same folder instead of
  // clearing each other's seeds. The first exception skips all groups after it.
  try {
    seeds::SeedSet set(outdir);
    seeds::textSeeds(set);
    seeds::quadtreeSeeds(set);
    seeds::georefSeeds(set);
    seeds::imageSeeds(set);
    seeds::terrainSeeds(set);
    seeds::streamingSeeds(set);
    seeds::streamFramingSeeds(set);
    seeds::fontSeeds(set);
    seeds::shapeSeeds(set);
    seeds::diskCacheSeeds(set);
    seeds::isoSeeds(set);
    seeds::serverSeeds(set);
    seeds::partnerSeeds(set);
    seeds::proxySeeds(set);
    seeds::operationsCentreSeeds(set);
    seeds::regionBridgeSeeds(set);
    seeds::sessionSeeds(set);
    seeds::settingsSeeds(set);
    seeds::uiConfigSeeds(set);
    seeds::openStatusSeeds(set);
    seeds::coverageSeeds(set);
    seeds::regionTilesSeeds(set);
    seeds::shapeConfigSeeds(set);
    seeds::datasetConfigurationSeeds(set);
    seeds::trackSeeds(set);
    seeds::routingSeeds(set);
    seeds::cameraPathSeeds(set);
    seeds::gpxSeeds(set);
    seeds::startupSeeds(set);
    seeds::shellSeeds(set);
    seeds::deepsearchSeeds(set);
    std::cout << "fuzz-seeds: " << set.count() << " seeds in " << outdir << "\n";
  } catch (const std::exception& e) {
    std::cerr << "fuzz-seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

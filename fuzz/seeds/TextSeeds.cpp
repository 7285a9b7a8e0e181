// INI text, enciphered INI files, link files and binary stream values.

#include "Seeds.h"

#include "BinaryStreamRecords.h"

#include "engine/foundation/ini/EncipheredIni.h"

#include <list>
#include <map>
#include <sstream>
#include <utility>

namespace seeds {

namespace {

// Seed names with their texts. Beside plain sections they hold a key that refers to itself, a
// reference that is never closed, the same key given several times, a numbered row that skips
// prio_2, and CRLF lines after a byte order mark.
const std::pair<const char*, const char*> kIniTexts[] = {
    {"sections", "[GLOBAL]\nname = korvane\n[RENDER]\nfov = 45\nscale = 1.5\nenabled = 1\n"
                 "; not a comment, a key without value\n# a comment\n"},
    {"references", "root = /data\npath = ${root}/terrain\n[A]\nb = ${path}/x\n"
                   "c = ${A/b}${A/b}\nloop = ${A/loop}\nopen = ${unclosed\n"},
    {"groups", "[LAYERS]\nlayer_ = roads\nlayer_ = rivers\nlayer_ = peaks\n"
               "prio_0 = 1\nprio_1 = 2\nprio_3 = 4\n"},
    {"user_settings", "[USER_SETTINGS]\nRENDER/fov\nNAV/speed\n[NAV]\nspeed = 3\nspeed = 4\n"},
    {"includes", "#!include main.ini\n#!include missing.ini\n#!include ../outside.ini\n"
                 "key = value\n"},
    {"bom_crlf", "\xEF\xBB\xBF[S]\r\nk = v\r\n  [ T ]  \r\nempty =\r\n"},
};

void iniSeeds(SeedSet& seeds) {
  // Each text is stored under the same name for two targets, once as it is and once enciphered
  // with the default id.
  for (const auto& text : kIniTexts) {
    seeds.add("ini_text", text.first, std::string(text.second));
    seeds.add("ini_enciphered", text.first, enciphered_ini::encipher(text.second));
  }
  seeds.add("ini_enciphered", "other_id", enciphered_ini::encipher("a = 1\n", "OTHERID"));
}

void linkFileSeeds(SeedSet& seeds) {
  // Three numbered destinations but only two priorities, one of them negative, so the third
  // destination has none of its own.
  seeds.add("link_file", "full",
            std::string("src_dataset = alps\nsrc_trunklevels = 9\n"
                        "destination_dataset_0 = one\ndestination_dataset_1 = two\n"
                        "destination_dataset_2 = three\npriority_0 = 7\npriority_1 = -2\n"));
  // The destination key has no number here, and there is one priority more than there are
  // destinations.
  seeds.add("link_file", "single",
            std::string("src_dataset = alps\nsrc_trunklevels = 9\ndestination_dataset = only\n"
                        "priority_0 = 3\npriority_1 = 4\n"));
  seeds.add("link_file", "missing_levels", std::string("src_dataset = alps\n"));
}

// Writes one long run of values, each preceded by an operation byte that tells the reader which
// type to read next. An operation and its value must therefore stay together and agree in type.
void binaryStreamSeeds(SeedSet& seeds) {
  using namespace binary_stream_fuzz;
  std::ostringstream values(std::ios::out | std::ios::binary);
  // The cast makes each code a single byte, whatever the underlying type of the enum.
  auto op = [&](Op code) { binarystream::write(values, static_cast<std::uint8_t>(code)); };
  op(OP_INT32);
  binarystream::write(values, std::int32_t(-42));
  op(OP_DOUBLE);
  binarystream::write(values, 2.5);
  op(OP_STRING);
  binarystream::write(values, std::string("korvane"));
  op(OP_VECTOR_INT16);
  binarystream::write(values, std::vector<std::int16_t>{1, -2, 3});
  op(OP_VECTOR_STRING);
  // An empty string between two others tests that a zero length moves the reader on correctly; the
  // map and the nested vector below hold empty vectors for the same case.
  binarystream::write(values, std::vector<std::string>{"a", "", "bc"});
  op(OP_LIST_UINT32);
  binarystream::write(values, std::list<std::uint32_t>{7, 8});
  op(OP_MAP_STRING_FLOATS);
  binarystream::write(values, std::map<std::string, std::vector<float>>{{"x", {1.f}}, {"y", {}}});
  op(OP_NESTED_VECTOR);
  binarystream::write(values, std::vector<std::vector<std::uint8_t>>{{1, 2}, {}, {3}});
  op(OP_BOOL);
  binarystream::write(values, true);
  op(OP_VECTOR_BOOL);
  binarystream::write(values, std::vector<bool>{true, false, true});
  op(OP_ARRAY4);
  const std::int32_t array[4] = {1, 2, 3, 4};
  binarystream::writeArray(values, array);
  Record record;
  record.id = 5;
  record.name = "record";
  record.values = {0.5, 1.5};
  op(OP_RECORD);
  binarystream::write(values, record);
  op(OP_MAP_RECORDS);
  // A default-made record stands beside the filled one, so both forms pass through the map.
  binarystream::write(values, std::map<std::uint32_t, Record>{{1, record}, {2, Record()}});
  // One check after all writes is enough, because an error state of the stream stays set until it
  // is cleared.
  require(static_cast<bool>(values), "binary stream values");
  // The first byte picks the stream: even seekable, odd unseekable.
  seeds.add("binary_stream", "seekable", std::string(1, '\0') + values.str());
  seeds.add("binary_stream", "unseekable", std::string(1, '\1') + values.str());
}

} // namespace

void textSeeds(SeedSet& seeds) {
  iniSeeds(seeds);
  linkFileSeeds(seeds);
  binaryStreamSeeds(seeds);
}

} // namespace seeds

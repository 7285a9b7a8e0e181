// ini-scramble: turns a plain INI file into the scrambled, compressed form
// that datasets ship, and back.
//
//   ini-scramble encode [--id TEXT] [--verbose] INPUT OUTPUT
//   ini-scramble decode [--id TEXT] [--verbose] INPUT OUTPUT
//
// encode puts the identification line (default "KORVANEVIS") in front of the
// text; decode checks it and removes it. "-" as INPUT or OUTPUT means
// standard input or output. The engine's information lines, which go to
// standard output, are shown only with --verbose.

#include "engine/foundation/ini/EncipheredIni.h"
#include "StagedOutput.h"
#include "ToolCommandLine.h"
#include "tools/ToolLogging.h"

#include <algorithm>
#include <boost/program_options.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

std::string readAll(const std::string& path) {
  if (path == "-")
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + path + ": " + toolcli::systemError());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeStream(std::ostream& out, const std::string& bytes, const std::string& what) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out)
    throw std::runtime_error("cannot write " + what + ": " + toolcli::systemError());
}

} // namespace

int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("ini-scramble", "encode|decode [--id TEXT] [--verbose] INPUT OUTPUT",
                               "encode turns plain INI text into the scrambled, compressed file form;\n"
                               "decode turns the file form back into plain INI text.\n"
                               "\"-\" as INPUT or OUTPUT means standard input or output.");
  std::string id;
  std::vector<std::string> positional;
  po::options_description options("Options");
  options.add_options()
      ("id", po::value(&id), "identification line (default KORVANEVIS)")
      ("verbose,v", "show the engine's information lines too")
      ("arguments", po::value(&positional)->composing(), "encode|decode INPUT OUTPUT");
  po::positional_options_description order;
  order.add("arguments", -1);
  po::variables_map values;
  if (const auto exit = cli.parse(argc, argv, options, values, &order))
    return *exit;
  if (positional.empty() || (positional[0] != "encode" && positional[0] != "decode"))
    return cli.refuse(positional.empty() ? "the command" : "'" + positional[0] + "'",
                      "the first argument must be encode or decode");
  if (positional.size() != 3)
    return cli.refuse(positional[0], "takes INPUT and OUTPUT");
  toollog::showEngineInfo(values.count("verbose") != 0);
  const std::string& outputPath = positional[2];
  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (outputPath != "-" && !staged.prepare(toolcli::StagedOutput::folderOf(outputPath), error))
    return cli.fail(error);
  try {
    const std::string input = readAll(positional[1]);
    std::string output;
    try {
      output = positional[0] == "encode" ? enciphered_ini::encipher(input, id) : enciphered_ini::decipher(input, id);
    } catch (const std::exception& e) {
      if (positional[0] == "encode")
        throw std::runtime_error(positional[1] + ": " + e.what());
      // The engine's reason speaks of zlib; the user needs to know what the file is.
      const bool text = std::all_of(input.begin(), input.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 0x20 || c == '\n' || c == '\r' || c == '\t';
      });
      throw std::runtime_error(positional[1] + ": " +
                               (text ? "not an enciphered INI file but plain text; nothing to decode"
                                     : "not an enciphered INI file, or one of another --id (" +
                                           std::string(e.what()) + ")"));
    }
    if (outputPath == "-") {
      writeStream(std::cout, output, "standard output");
    } else {
      std::ofstream out(staged.path(toolcli::StagedOutput::nameOf(outputPath)), std::ios::binary | std::ios::trunc);
      writeStream(out, output, outputPath);
      out.close();
      if (!out)
        throw std::runtime_error("cannot write " + outputPath + ": " + toolcli::systemError());
      if (!staged.commit(error))
        throw std::runtime_error(error);
    }
  } catch (const std::exception& e) {
    return cli.fail(e.what());
  }
  return 0;
}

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
#include "tools/ToolLogging.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int usage() {
  std::cerr << "usage: ini-scramble encode|decode [--id TEXT] [--verbose] INPUT OUTPUT\n"
               "  encode     plain INI text to the scrambled, compressed file form\n"
               "  decode     the file form back to plain INI text\n"
               "  --id       identification line (default KORVANEVIS)\n"
               "  --verbose  show the engine's information lines too\n"
               "  -          standard input or output\n";
  return 2;
}

std::string readAll(const std::string& path) {
  if (path == "-")
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout)
      throw std::runtime_error("cannot write standard output");
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string id;
  bool verbose = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--id") {
      if (i + 1 >= args.size())
        return usage();
      id = args[++i];
    } else if (args[i] == "-v" || args[i] == "--verbose") {
      verbose = true;
    } else if (args[i] == "-h" || args[i] == "--help") {
      usage();
      return 0;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3 || (positional[0] != "encode" && positional[0] != "decode"))
    return usage();
  toollog::showEngineInfo(verbose);
  try {
    const std::string input = readAll(positional[1]);
    const std::string output = positional[0] == "encode" ? enciphered_ini::encipher(input, id)
                                                         : enciphered_ini::decipher(input, id);
    writeAll(positional[2], output);
  } catch (const std::exception& e) {
    std::cerr << "ini-scramble: " << positional[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

/*
 * Turns a tool's arguments into option values or an exit code, and words its messages. parse()
 * works in stages: parse and store, answer --help or --version, notify, then check the raw text
 * for minus signs; the first stage that ends the run returns its code. Usage errors from parse()
 * and from a caller's refuse() both go through badUsage(), so they share one wording and exit
 * code.
 */
#include "ToolCommandLine.h"

#include <boost/program_options/parsers.hpp>

#include <cstring>
#include <iostream>
#include <typeinfo>

namespace po = boost::program_options;

namespace toolcli {

namespace {

// The option types for which program_options takes "-5" as a huge number.
bool unsignedType(const std::type_info& type) {
  // Types are compared exactly, so an option of another unsigned type gets the minus check only
  // once it is listed here.
  return type == typeid(unsigned) || type == typeid(unsigned long) || type == typeid(unsigned long long) ||
         type == typeid(unsigned short);
}

} // namespace

ToolCommandLine::ToolCommandLine(std::string tool, std::string usage, std::string details)
    : m_tool(std::move(tool)), m_usage(std::move(usage)), m_details(std::move(details)) {}

std::optional<int> ToolCommandLine::parse(int argc, char** argv, po::options_description& options,
                                          po::variables_map& values,
                                          const po::positional_options_description* positional) {
  options.add_options()("help,h", "show this help and exit")("version", "show the version and exit");
  po::parsed_options parsed(&options);
  try {
    po::command_line_parser parser(argc, argv);
    parser.options(options);
    if (positional)
      parser.positional(*positional);
    parsed = parser.run();
    // A word no option takes would otherwise be dropped without a word.
    for (const po::option& option : parsed.options)
      if (option.string_key.empty() && !option.original_tokens.empty())
        return badUsage("unexpected argument '" + option.original_tokens.front() + "'");
    po::store(parsed, values);
  } catch (const po::error& e) {
    return badUsage(e.what());
  }
  // Answered before notify(), which throws when a required option is missing, so a bare --help
  // still works. A malformed option or stray word beside it has already been refused above.
  if (values.count("help")) {
    std::cout << "Usage: " << m_tool << " " << m_usage << "\n\n" << options;
    if (!m_details.empty())
      std::cout << "\n" << m_details << (m_details.back() == '\n' ? "" : "\n");
    return kSuccess;
  }
  if (values.count("version")) {
    std::cout << m_tool << " " << KORVANE_VERSION << "\n";
    return kSuccess;
  }
  try {
    // store() only filled the map; this checks required options and writes bound variables.
    po::notify(values);
  } catch (const po::error& e) {
    return badUsage(e.what());
  }
  // A count or an id below zero wraps round to a huge number on the way in.
  for (const po::option& option : parsed.options) {
    if (option.string_key.empty() || !values.count(option.string_key))
      continue;
    if (!unsignedType(values[option.string_key].value().type()))
      continue;
    // Only the raw text still shows the sign: "--count=-5" for a 32-bit unsigned is stored as
    // 4294967291. Bound variables already hold that number, so the caller must stop on the
    // returned code.
    for (const std::string& text : option.value)
      if (text.find('-') != std::string::npos)
        return refuse("--" + option.string_key, "must not be negative, not '" + text + "'");
  }
  return std::nullopt;
}

int ToolCommandLine::badUsage(const std::string& message) const {
  std::cerr << m_tool << ": " << message << " (see '" << m_tool << " --help')\n";
  return kBadUsage;
}

int ToolCommandLine::refuse(const std::string& option, const std::string& why) const {
  return badUsage(option + ": " + why);
}

int ToolCommandLine::fail(const std::string& message) const {
  std::cerr << m_tool << ": " << message << "\n";
  return kFailure;
}

void ToolCommandLine::warn(const std::string& message) const {
  std::cerr << m_tool << ": warning: " << message << "\n";
}

// Call it right after the failing call, since later library calls may change errno.
std::string systemError() { return systemError(errno); }

std::string systemError(int error) { return std::strerror(error); }

} // namespace toolcli

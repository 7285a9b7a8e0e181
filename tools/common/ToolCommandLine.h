#pragma once
// What every command-line tool does alike: --help and --version on standard
// output with exit 0; a bad option or value as one line that names it, with
// the hint to --help, and exit 2; every error line starts with the tool's
// name; failures exit 1.

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/variables_map.hpp>

#include <optional>
#include <string>

namespace toolcli {

enum ExitCode { kSuccess = 0, kFailure = 1, kBadUsage = 2 };

class ToolCommandLine {
public:
  // `usage`: the synopsis after the tool's name, e.g. "[options] -o OUTPUT".
  // `details`: more help text after the options; may be empty.
  ToolCommandLine(std::string tool, std::string usage, std::string details = {});

  // Adds --help and --version to `options` and parses the command line into
  // `values` (notified). Empty when the tool goes on; else the exit code,
  // with the help, the version or the error already written.
  std::optional<int> parse(int argc, char** argv, boost::program_options::options_description& options,
                           boost::program_options::variables_map& values,
                           const boost::program_options::positional_options_description* positional = nullptr);

  // "<tool>: <option>: <why> (see '<tool> --help')" on standard error; 2.
  int refuse(const std::string& option, const std::string& why) const;
  // "<tool>: <message>" on standard error; 1.
  int fail(const std::string& message) const;
  // "<tool>: warning: <message>" on standard error.
  void warn(const std::string& message) const;

  const std::string& tool() const { return m_tool; }

private:
  int badUsage(const std::string& message) const;

  std::string m_tool, m_usage, m_details;
};

// The system's text for errno as it stands (e.g. "No space left on device").
std::string systemError();
std::string systemError(int error);

} // namespace toolcli

// Runs a fuzz target over files instead of under libFuzzer: every file named
// on the command line, and every file below every folder named there. The
// normal build links each target with this, so the test suite replays the
// seeds and the regression inputs without clang.

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = boost::filesystem;

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    if (fs::is_directory(path)) {
      for (fs::recursive_directory_iterator it(path), end; it != end; ++it)
        if (fs::is_regular_file(it->path()))
          inputs.push_back(it->path());
    } else if (fs::is_regular_file(path)) {
      inputs.push_back(path);
    } else {
      std::cerr << argv[0] << ": no such file or folder: " << path.string() << "\n";
      return 2;
    }
  }
  // Same order on every run, whatever the file system lists first.
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::cerr << argv[0] << ": no inputs to replay\n";
    return 2;
  }
  for (const fs::path& path : inputs) {
    std::ifstream in(path.string(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::cerr << argv[0] << ": cannot read " << path.string() << "\n";
      return 2;
    }
    std::cout << "replaying " << path.string() << " (" << bytes.size() << " bytes)" << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::cout << "replayed " << inputs.size() << " inputs" << std::endl;
  return 0;
}

// Takes the first free log slot of a folder the way the program does, writes
// one line into its out log, reports the suffix, and holds the slot until a
// quit file appears (or it is killed).
//
//   log_slot_helper <data folder> <tag>
// Writes "<folder>/ready-<tag>" holding the suffix; quits when
// "<folder>/quit-<tag>" exists.

#include "app/common/LogSlot.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace fs = boost::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: log_slot_helper <data folder> <tag>\n";
    return 2;
  }
  const fs::path data = argv[1];
  const std::string tag = argv[2];
  FileLock lock;
  const std::string suffix = getLogSuffix(data, lock);
  {
    StreamRedirecter out(std::cout, data / ("out" + suffix + ".log"));
    StreamRedirecter err(std::cerr, data / ("err" + suffix + ".log"));
    std::cout << "helper " << tag << " pid " << ::getpid() << std::endl;
    std::cerr << "helper " << tag << " errors" << std::endl;
    const fs::path ready = data / ("ready-" + tag);
    {
      std::ofstream(ready.string() + ".tmp") << suffix;
    }
    fs::rename(ready.string() + ".tmp", ready);
    for (int i = 0; i < 3000 && !fs::exists(data / ("quit-" + tag)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

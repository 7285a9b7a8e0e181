// Keeps the engine's layers honest: a library may include only itself, the
// libraries below it in the order the top-level build declares, and the
// abstract service interfaces (...API headers) of any library.

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty())
      out.push_back(item);
  return out;
}

// Every include of engine/<lib>/ under root/engine that reaches above the
// including library, as "file: include" lines.
std::vector<std::string> layerViolations(const fs::path& root, const std::vector<std::string>& layers) {
  static const std::regex include(R"re(^\s*#\s*include\s*"engine/([^/"]+)/([^"]*)")re");
  std::vector<std::string> violations;
  auto rank = [&](const std::string& lib) {
    return std::find(layers.begin(), layers.end(), lib) - layers.begin();
  };
  for (const auto& lib : layers) {
    const fs::path folder = root / "engine" / lib;
    if (!fs::is_directory(folder)) {
      violations.push_back(folder.string() + ": declared library folder is missing");
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
        continue;
      std::ifstream file(entry.path());
      std::string line;
      while (std::getline(file, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include))
          continue;
        const std::string target = m[1];
        const std::string header = fs::path(m[2].str()).stem().string();
        if (header.size() > 3 && header.compare(header.size() - 3, 3, "API") == 0)
          continue;
        if (rank(target) == static_cast<std::ptrdiff_t>(layers.size()))
          violations.push_back(entry.path().string() + ": engine/" + target +
                               " is not a declared library");
        else if (rank(target) > rank(lib))
          violations.push_back(entry.path().string() + ": includes engine/" + target + "/" +
                               m[2].str() + " from the lower library " + lib);
      }
    }
  }
  std::sort(violations.begin(), violations.end());
  return violations;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

} // namespace

TEST(Layering, EngineIncludesFollowTheDeclaredOrder) {
  const std::vector<std::string> layers = split(KORVANE_ENGINE_LAYERS);
  ASSERT_GE(layers.size(), 2u);
  const auto violations = layerViolations(KORVANE_SOURCE_DIR, layers);
  EXPECT_TRUE(violations.empty()) << joined(violations);
}

// The check itself, on a small tree: upward includes and unknown libraries
// are caught, downward includes, same-library includes and API headers pass.
TEST(Layering, CheckerFindsUpwardIncludes) {
  testsupport::TempDir dir;
  const fs::path root = dir.path().string();
  write(root / "engine/low/A.h", "#include \"engine/low/B.h\"\n#include <vector>\n");
  write(root / "engine/low/B.cpp", "#include \"engine/high/C.h\"\n"
                                   "  #  include \"engine/high/sub/ThingAPI.h\"\n"
                                   "// #include \"engine/high/Commented.h\" in a comment\n");
  write(root / "engine/low/tests/T.cpp", "#include \"engine/nowhere/X.h\"\n");
  write(root / "engine/high/C.h", "#include \"engine/low/A.h\"\n#include \"engine/high/D.h\"\n");
  write(root / "engine/high/notes.txt", "#include \"engine/top/Z.h\"\n");

  const auto violations = layerViolations(root, {"low", "high"});
  ASSERT_EQ(violations.size(), 2u) << joined(violations);
  EXPECT_NE(violations[0].find("B.cpp: includes engine/high/C.h from the lower library low"),
            std::string::npos);
  EXPECT_NE(violations[1].find("T.cpp: engine/nowhere is not a declared library"),
            std::string::npos);

  const auto missing = layerViolations(root, {"low", "high", "missing"});
  EXPECT_TRUE(std::any_of(missing.begin(), missing.end(), [](const std::string& v) {
    return v.find("declared library folder is missing") != std::string::npos;
  })) << joined(missing);
}

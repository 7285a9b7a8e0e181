// Keeps the layers honest: a library folder may include only itself and the
// folders below it in the order the top-level build declares, with no
// exception (an interface that a lower library needs lives low enough for
// it).

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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

// The declared folder that owns `path` (a file or an include, relative to
// the root): the longest folder of `layers` that is a prefix of it at a "/".
// Empty when none is.
std::string ownerOf(const std::string& path, const std::vector<std::string>& layers) {
  std::string owner;
  for (const auto& folder : layers)
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/' && folder.size() > owner.size())
      owner = folder;
  return owner;
}

std::string firstComponent(const std::string& path) { return path.substr(0, path.find('/')); }

bool isEngineFolder(const std::string& folder) { return folder.rfind("engine/", 0) == 0; }

// Every include of a declared folder's file that reaches above the file's
// own folder, as "file: include" lines. An include under a top folder of the
// order (engine/, app/, ...) that no declared folder owns is reported too;
// other includes (tests/support, system headers) are not this test's business.
// Declared folders that do not exist yet are passed over, except the
// engine's, which must all be there.
std::vector<std::string> layerViolations(const fs::path& root, const std::vector<std::string>& layers) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> violations;
  auto rank = [&](const std::string& folder) {
    return std::find(layers.begin(), layers.end(), folder) - layers.begin();
  };
  std::vector<std::string> roots;
  for (const auto& folder : layers)
    roots.push_back(firstComponent(folder));

  for (const auto& lib : layers) {
    const fs::path folder = root / lib;
    if (!fs::is_directory(folder)) {
      if (isEngineFolder(lib))
        violations.push_back(folder.string() + ": declared library folder is missing");
      continue;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
        continue;
      // A folder inside this one that is a library of its own checks its files itself.
      if (ownerOf(fs::relative(entry.path(), root).generic_string(), layers) != lib)
        continue;
      std::ifstream file(entry.path());
      std::string line;
      while (std::getline(file, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include))
          continue;
        const std::string included = m[1];
        const std::string target = ownerOf(included, layers);
        if (target.empty()) {
          const std::string top = firstComponent(included);
          if (included.find('/') != std::string::npos &&
              std::find(roots.begin(), roots.end(), top) != roots.end()) {
            const std::string undeclared = included.substr(0, included.find('/', top.size() + 1));
            violations.push_back(entry.path().string() + ": " + undeclared + " is not a declared library");
          }
          continue;
        }
        if (rank(target) > rank(lib))
          violations.push_back(entry.path().string() + ": includes " + included + " from the lower library " + lib);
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


// The modules of `folder` (a stem: X.h and X.cpp together) that reach
// themselves again through the includes of their headers and sources,
// sorted. Files of folders inside it are left out, or with `nested` taken
// in as modules named by their path below `folder` ("sub/X"); test folders
// are left out either way.
std::vector<std::string> modulesInCycles(const fs::path& root, const std::string& folder, bool nested = false) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> modules;
  std::vector<std::pair<std::string, std::string>> edges;
  const fs::path base = root / folder;
  auto moduleOf = [](const fs::path& relative) {
    return (relative.parent_path() / relative.stem()).generic_string();
  };
  for (auto entry = fs::recursive_directory_iterator(base); entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->is_directory()) {
      if (!nested || entry->path().filename() == "tests")
        entry.disable_recursion_pending();
      continue;
    }
    const std::string ext = entry->path().extension().string();
    if (!entry->is_regular_file() || (ext != ".h" && ext != ".cpp"))
      continue;
    const std::string from = moduleOf(fs::relative(entry->path(), base));
    modules.push_back(from);
    std::ifstream file(entry->path());
    std::string line;
    while (std::getline(file, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include))
        continue;
      const std::string included = m[1];
      if (included.rfind(folder + "/", 0) != 0)
        continue;
      const fs::path inside = included.substr(folder.size() + 1);
      if (!nested && inside.has_parent_path())
        continue;
      const std::string to = moduleOf(inside);
      if (to != from)
        edges.emplace_back(from, to);
    }
  }
  std::sort(modules.begin(), modules.end());
  modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
  const std::size_t n = modules.size();
  auto index = [&](const std::string& name) {
    return std::lower_bound(modules.begin(), modules.end(), name) - modules.begin();
  };
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (const auto& e : edges)
    if (std::binary_search(modules.begin(), modules.end(), e.second))
      reach[index(e.first)][index(e.second)] = true;
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < n; ++i)
      if (reach[i][k])
        for (std::size_t j = 0; j < n; ++j)
          if (reach[k][j])
            reach[i][j] = true;
  std::vector<std::string> cyclic;
  for (std::size_t i = 0; i < n; ++i)
    if (reach[i][i])
      cyclic.push_back(modules[i]);
  return cyclic;
}

// The order of a library's own folders, lowest first, the library's top
// folder last, in place of the library in the declared order.
std::vector<std::string> withInnerOrder(std::vector<std::string> layers, const std::string& library,
                                        const std::vector<std::string>& folders) {
  const auto at = std::find(layers.begin(), layers.end(), library);
  if (at == layers.end())
    return layers;
  const auto next = layers.erase(at);
  std::vector<std::string> inner;
  for (const auto& folder : folders)
    inner.push_back(library + "/" + folder);
  inner.push_back(library);
  layers.insert(next, inner.begin(), inner.end());
  return layers;
}

// The tracks library's folders: the track model, then what stores, writes
// and draws it, then recording and live tracking, which only reach the
// track manager on top through an interface of their own.
const std::vector<std::string> kTracksFolders = {"model", "storage", "gpx", "drawing", "live"};

} // namespace

TEST(Layering, IncludesFollowTheDeclaredOrder) {
  const std::vector<std::string> layers = split(KORVANE_LAYERS);
  ASSERT_GE(layers.size(), 2u);
  ASSERT_NE(std::find(layers.begin(), layers.end(), "engine/foundation"), layers.end());
  ASSERT_NE(std::find(layers.begin(), layers.end(), "app"), layers.end());
  ASSERT_NE(std::find(layers.begin(), layers.end(), "engine/tracks"), layers.end());
  const auto violations =
      layerViolations(KORVANE_SOURCE_DIR, withInnerOrder(layers, "engine/tracks", kTracksFolders));
  EXPECT_TRUE(violations.empty()) << joined(violations);
}

// A library's inner order stands where the library stood: its folders rank
// above the libraries below it and below those above it, and an include up
// among them is caught like one between libraries.
TEST(Layering, CheckerOrdersALibrarysOwnFolders) {
  EXPECT_EQ(withInnerOrder({"engine/low", "engine/tracks", "app"}, "engine/tracks", {"model", "live"}),
            (std::vector<std::string>{"engine/low", "engine/tracks/model", "engine/tracks/live", "engine/tracks",
                                      "app"}));
  testsupport::TempDir dir;
  const fs::path root = dir.path().string();
  write(root / "engine/low/A.h", "");
  write(root / "engine/tracks/Manager.h", "#include \"engine/tracks/live/Live.h\"\n");
  write(root / "engine/tracks/model/Track.h", "#include \"engine/low/A.h\"\n");
  write(root / "engine/tracks/live/Live.cpp", "#include \"engine/tracks/model/Track.h\"\n"
                                              "#include \"engine/tracks/Manager.h\"\n");
  write(root / "engine/tracks/model/Cut.cpp", "#include \"engine/tracks/live/Live.h\"\n");
  write(root / "engine/tracks/tests/T.cpp", "#include \"engine/tracks/Manager.h\"\n"
                                            "#include \"engine/tracks/live/Live.h\"\n");
  write(root / "app/Shell.cpp", "#include \"engine/tracks/live/Live.h\"\n");
  const auto violations = layerViolations(
      root, withInnerOrder({"engine/low", "engine/tracks", "app"}, "engine/tracks", {"model", "live"}));
  ASSERT_EQ(violations.size(), 2u) << joined(violations);
  EXPECT_NE(violations[0].find("Live.cpp: includes engine/tracks/Manager.h from the lower library engine/tracks/live"),
            std::string::npos) << joined(violations);
  EXPECT_NE(violations[1].find("Cut.cpp: includes engine/tracks/live/Live.h from the lower library engine/tracks/model"),
            std::string::npos) << joined(violations);
}

// The check itself, on a small tree: upward includes (an interface's
// header among them) and unknown libraries are caught, downward and
// same-library includes pass.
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

  const auto violations = layerViolations(root, {"engine/low", "engine/high"});
  ASSERT_EQ(violations.size(), 3u) << joined(violations);
  EXPECT_NE(violations[0].find("B.cpp: includes engine/high/C.h from the lower library engine/low"),
            std::string::npos);
  EXPECT_NE(violations[1].find("B.cpp: includes engine/high/sub/ThingAPI.h from the lower library engine/low"),
            std::string::npos);
  EXPECT_NE(violations[2].find("T.cpp: engine/nowhere is not a declared library"),
            std::string::npos);

  const auto missing = layerViolations(root, {"engine/low", "engine/high", "engine/missing"});
  EXPECT_TRUE(std::any_of(missing.begin(), missing.end(), [](const std::string& v) {
    return v.find("declared library folder is missing") != std::string::npos;
  })) << joined(missing);
}

// Above the engine as in it: nested folders are owned by the longest
// declared prefix, absent folders are passed over, and an interface's
// header is ordered like any other.
TEST(Layering, CheckerOrdersTheWholeTree) {
  testsupport::TempDir dir;
  const fs::path root = dir.path().string();
  write(root / "engine/low/ServiceAPI.h", "");
  write(root / "engine/high/C.h", "#include \"engine/low/ServiceAPI.h\"\n");
  write(root / "engine/low/D.cpp", "#include \"app/common/Helper.h\"\n");
  write(root / "engine/low/E.h", "#include \"engine/high/ServiceAPI.h\"\n");
  write(root / "app/common/Helper.cpp", "#include \"engine/high/C.h\"\n#include \"app/Shell.h\"\n"
                                        "#include \"app/ThingAPI.h\"\n");
  write(root / "app/common/tests/T.cpp", "#include \"tests/support/TestEnvironment.h\"\n"
                                         "#include \"app/common/Helper.h\"\n#include \"Local.h\"\n");
  write(root / "app/Shell.cpp", "#include \"app/common/Helper.h\"\n#include \"bridge/core/Bridge.h\"\n"
                                "#include \"bridge/other/Thing.h\"\n");

  const auto violations =
      layerViolations(root, {"engine/low", "engine/high", "app/common", "bridge/core", "partner", "app"});
  ASSERT_EQ(violations.size(), 5u) << joined(violations);
  EXPECT_NE(violations[0].find("Shell.cpp: bridge/other is not a declared library"), std::string::npos)
      << joined(violations);
  EXPECT_NE(violations[1].find("Helper.cpp: includes app/Shell.h from the lower library app/common"),
            std::string::npos) << joined(violations);
  EXPECT_NE(violations[2].find("Helper.cpp: includes app/ThingAPI.h from the lower library app/common"),
            std::string::npos) << joined(violations);
  EXPECT_NE(violations[3].find("D.cpp: includes app/common/Helper.h from the lower library engine/low"),
            std::string::npos) << joined(violations);
  EXPECT_NE(violations[4].find("E.h: includes engine/high/ServiceAPI.h from the lower library engine/low"),
            std::string::npos) << joined(violations);
}

// Folders whose modules once included each other round a cycle; each is
// kept free of one by a small interface where it was broken. In the shell
// the input dispatchers sit above the viewer, which sees them as input
// layers, and only one source of the task runner sees the viewer and the
// main window whole. In the partner module the tasks, lists and route
// chooser reach their manager as a host.
TEST(Layering, FoldersOnceCyclicStayAcyclic) {
  for (const char* folder : {"bridge/shapes", "bridge/tracks", "app", "app/common", "app/testhooks", "partner"}) {
    SCOPED_TRACE(folder);
    const auto cyclic = modulesInCycles(KORVANE_SOURCE_DIR, folder);
    EXPECT_TRUE(cyclic.empty()) << joined(cyclic);
  }
}

// The same with their sub-folders: the navigation's modes, input and paths
// reach the manager through a host interface; the quadtree pipeline's
// stages are made by the caches, not by the context they count with, and
// evicted bytes reach their cache through a narrow owner; the disk cache's
// parts see it as a host, and the cache and the channels see the client
// protocol through interfaces of their own.
TEST(Layering, EngineFoldersOnceCyclicStayAcyclic) {
  for (const char* folder : {"engine/navigation", "engine/geodata/pipeline", "engine/streaming/cache",
                             "engine/streaming/datasets"}) {
    SCOPED_TRACE(folder);
    const auto cyclic = modulesInCycles(KORVANE_SOURCE_DIR, folder, true);
    EXPECT_TRUE(cyclic.empty()) << joined(cyclic);
  }
  // The whole streaming folder: only the connection data and its HTTP codec,
  // which reads and writes the connection's fields, still reach each other.
  const auto streaming = modulesInCycles(KORVANE_SOURCE_DIR, "engine/streaming", true);
  EXPECT_EQ(streaming, (std::vector<std::string>{"ConnectionData", "HttpCodec"})) << joined(streaming);
}

TEST(Layering, CycleCheckerFindsModulesThatReachThemselves) {
  testsupport::TempDir dir;
  const fs::path root = dir.path().string();
  // A -> B (from A's source) -> C (from B's header) -> A; D only reaches
  // into the cycle; E includes itself and a file of a folder inside.
  write(root / "lib/A.h", "");
  write(root / "lib/A.cpp", "#include \"lib/A.h\"\n#include \"lib/B.h\"\n");
  write(root / "lib/B.h", "#include \"lib/C.h\"\n");
  write(root / "lib/C.cpp", "#include \"lib/A.h\"\n");
  write(root / "lib/D.cpp", "#include \"lib/A.h\"\n");
  write(root / "lib/E.cpp", "#include \"lib/E.h\"\n#include \"lib/sub/D.h\"\n");
  write(root / "lib/sub/D.h", "#include \"lib/E.h\"\n");
  EXPECT_EQ(modulesInCycles(root, "lib"), (std::vector<std::string>{"A", "B", "C"}));
  // Taken with its sub-folders, E and sub/D reach each other; a test folder
  // is never looked at.
  write(root / "lib/tests/T.cpp", "#include \"lib/D.h\"\n");
  write(root / "lib/D.h", "#include \"lib/tests/T.h\"\n");
  EXPECT_EQ(modulesInCycles(root, "lib", true), (std::vector<std::string>{"A", "B", "C", "E", "sub/D"}));
  write(root / "lib/C.cpp", "");
  EXPECT_TRUE(modulesInCycles(root, "lib").empty());
  EXPECT_EQ(modulesInCycles(root, "lib", true), (std::vector<std::string>{"E", "sub/D"}));
}

/*
 * Tests RoutingAPI from the XML files of connections and routes up to the answers it gives in
 * shape identifiers. A fixture prepares a temporary folder, an INI-backed configuration and a fake
 * shape database, and only then is the service made from them, since a targets file rewritten
 * later no longer changes its answers. Later changes go through the shared database: a test edits
 * the fake shapes and calls shapesChanged, upon which the service ties files and shapes together
 * again and tells its listeners. The joining of parts, the graph read from CSV and the
 * registration of the provider have tests of their own.
 */
#include "engine/shapes/routing/RoutingAPI.h"
#include "engine/shapes/routing/RoutingAPIProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "tests/support/FakeShapeDatabase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using fakeshapes::FakeShapeDatabase;
using RoutingNS::InvalidShapeID;
using Ids = std::vector<std::uint64_t>;

// Database ids are joined over connections of the same source: A has the targets B, C, B in file
// order, with the repeat kept. The id "nobody" belongs to no shape and drops out both as source
// and as target. B has a connection without targets, so it does not count as a source.
const char* const kTargets = R"(<?xml version="1.0"?>
<possible_targets>
  <connection><source db_id="A"/><target db_id="B"/><target db_id="nobody"/></connection>
  <connection><source db_id="A"/><target db_id="C"/><target db_id="B"/></connection>
  <connection><source db_id="C"/><target db_id="A"/></connection>
  <connection><source db_id="nobody"/><target db_id="A"/></connection>
  <connection><source db_id="B"/></connection>
</possible_targets>)";

// The first route has four parts, of which the last names an r_id that no shape carries. The
// second and third have the same source, target and missing difficulty, so they compete for one
// key with the lengths 9 and 11. The last one writes its source with blanks around it; unlike the
// attributes of the shapes, this text is not trimmed.
const char* const kRoutes = R"(<?xml version="1.0"?>
<routes>
  <route><segment>
    <meta><source db_id="A"/><target db_id="B"/>
      <info length_slope="1" duration_slope="2" length_lift="3" duration_lift="4" length_bus="5" duration_bus="6"
            difficulty="0"/></meta>
    <parts>
      <part r_id="r1" segment_length="10" segment_duration="1" start_height="100" end_height="90"/>
      <part r_id="r2" segment_length="20" segment_duration="2" start_height="90" end_height="80"/>
      <part r_id="r3" segment_length="30" segment_duration="3" start_height="80" end_height="70"/>
      <part r_id="unknown" segment_length="5" segment_duration="7" start_height="1" end_height="2"/>
    </parts>
  </segment></route>
  <route><segment>
    <meta><source db_id="A"/><target db_id="C"/><info length_slope="9"/></meta>
  </segment></route>
  <route><segment>
    <meta><source db_id="A"/><target db_id="C"/><info length_slope="11"/></meta>
  </segment></route>
  <route><segment>
    <meta><source db_id=" A "/><target db_id="C"/><info difficulty="2"/></meta>
  </segment></route>
</routes>)";

// A configuration service over a temporary folder; `settings` is INI text
// in which "@" stands for that folder.
struct Environment {
  explicit Environment(std::string settings = "") {
    // Each replacement uses up one "@" and the search starts again from the front, so the loop
    // relies on the folder's path holding no "@" of its own.
    for (std::size_t at = settings.find('@'); at != std::string::npos; at = settings.find('@'))
      settings.replace(at, 1, env.dir().path().string());
    auto store = std::make_unique<INIFile>();
    // The given settings follow two fixed lines, so even an empty argument leaves a store with a
    // package name and an application name.
    std::istringstream text("PACKAGENAME=org.example.viewer\nREGISTRY_APPNAME=TestVis\n" + settings);
    store->loadINI(text);
    boost::filesystem::create_directories(env.dir() / "dataset");
    // The store is handed over as a raw pointer by release, so this struct no longer owns or frees
    // it. The dataset folder given here was created just before.
    configuration = std::make_shared<ConfigurationAPI>(store.release(), env.dir() / "dataset", false);
    database = std::make_shared<FakeShapeDatabase>();
  }

  // Passes on the very configuration and database objects this struct holds, so a test can change
  // settings or shapes behind a running service. Each call makes a new service with a GeographyAPI
  // of its own.
  std::unique_ptr<RoutingAPI> makeService() {
    return std::make_unique<RoutingAPI>(nullptr, std::make_shared<GeographyAPI>(), configuration, database);
  }

  // Declared first and therefore destroyed last, so the temporary folder outlives this struct's
  // hold on the configuration whose paths lead into it.
  testsupport::TestEnvironment env;
  std::shared_ptr<ConfigurationAPI> configuration;
  std::shared_ptr<FakeShapeDatabase> database;
};

// Both paths begin with "@", which Environment replaces by its folder, so they name the files that
// RoutedEnvironment writes there.
const std::string kRouteFiles = "ROUTING/STATIC_TARGETS_FILE=@/targets.xml\nROUTING/STATIC_ROUTES_FILE=@/routes.xml\n";

// Start and end points A (shape 30), B (20), C (10); the parts r1 of the
// lift "L1" (shape 101), r2 and r3 of the slope "S1" (102, 103).
struct RoutedEnvironment : Environment {
  // The base is built first, so the settings name both files before the body writes them. That is
  // in order because they are not needed until makeService is called. A test can pass other file
  // texts to see how the service takes them.
  RoutedEnvironment(const std::string& targets = kTargets, const std::string& routes = kRoutes)
      : Environment(kRouteFiles) {
    env.dir().write("targets.xml", targets);
    env.dir().write("routes.xml", routes);
    // Attribute values are matched without the white space around them: " A " answers to A, "C\t"
    // to C and "r2 " to r2.
    database->addShape(30, "hut", {{"fuk_db_id", " A "}});
    database->addShape(20, "hut", {{"fuk_db_id", "B"}});
    database->addShape(10, "hut", {{"fuk_db_id", "C\t"}});
    database->addShape(101, "lift", {{"fuk_db_id", "L1"}, {"r_id", "r1"}});
    database->addShape(102, "slope", {{"fuk_db_id", "S1"}, {"r_id", "r2 "}});
    database->addShape(103, "slope", {{"fuk_db_id", "S1"}, {"r_id", "r3"}});
    // An r_id of nothing but blanks ties the shape to no part; 104 appears in none of the expected
    // answers.
    database->addShape(104, "slope", {{"r_id", "   "}});
  }
};

// A service without routes answers with empty lists, false, or a meta record of difficulty -1 and
// zeros, and does not throw. The six lengths and durations are checked by one sum, which is enough
// as long as none of them is negative.
void expectNoRoutes(const RoutingAPI& routing) {
  EXPECT_EQ(Ids(), routing.getSources());
  EXPECT_EQ(Ids(), routing.getTargets(30));
  EXPECT_FALSE(routing.hasRoute(30, 20, RoutingAPI::Fastest));
  const RoutingAPI::RouteMetaData meta = routing.getRouteMetaData(30, 20, RoutingAPI::Fastest);
  EXPECT_EQ(-1, meta.difficulty);
  EXPECT_EQ(0.0, meta.lengthSlope + meta.durationSlope + meta.lengthLift + meta.durationLift + meta.lengthBus +
                     meta.durationBus);
  EXPECT_TRUE(routing.getRouteParts(30, 20, RoutingAPI::Fastest).empty());
  EXPECT_TRUE(routing.getCombinedRouteParts(30, 20, RoutingAPI::Fastest).empty());
}

} // namespace

TEST(RoutingServiceTest, WithoutConfigurationThereAreNoRoutesAndNoGraph) {
  Environment environment;
  // The capture starts before the service is made, so that messages logged during construction are
  // caught as well.
  testsupport::LogCapture log;
  std::unique_ptr<RoutingAPI> routing = environment.makeService();
  expectNoRoutes(*routing);
  // One line is expected although several queries were made in between, so asking for routes does
  // not log the missing graph file again.
  const std::vector<std::string> lines = log.linesContaining("Parsing the routing_graph.csv failed because the file ");
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("routing/routing_graph.csv.gz does not exist!")) << lines[0];
  EXPECT_TRUE(routing->getRoutingGraph().baseEdges.empty());
  // These are the fallbacks for settings that are absent: a limit of 500 and an empty attribute
  // name.
  EXPECT_EQ(500.0, routing->getMaxFootwalk());
  EXPECT_EQ("", routing->getNumberAttributeName());
}

TEST(RoutingServiceTest, AnswersRoutesInShapes) {
  RoutedEnvironment environment;
  std::unique_ptr<RoutingAPI> routing = environment.makeService();

  // Sources are sorted by shape identifier, as file order would give 30 before 10. Targets keep
  // the file's order and repeats instead: B, C, B becomes 20, 10, 20.
  EXPECT_EQ((Ids{10, 30}), routing->getSources());
  EXPECT_EQ((Ids{20, 10, 20}), routing->getTargets(30));
  EXPECT_EQ((Ids{30}), routing->getTargets(10));
  EXPECT_EQ(Ids(), routing->getTargets(20));

  // The difficulty belongs to the key of a route, so the same pair of shapes can have a route
  // under one value and none under another.
  EXPECT_TRUE(routing->hasRoute(30, 20, RoutingAPI::Fastest));
  EXPECT_FALSE(routing->hasRoute(30, 20, RoutingAPI::Easy));
  // No difficulty reads as 0; the later of two equal keys wins; a file text
  // with blanks reaches no shape.
  EXPECT_TRUE(routing->hasRoute(30, 10, RoutingAPI::Fastest));
  EXPECT_EQ(11.0, routing->getRouteMetaData(30, 10, RoutingAPI::Fastest).lengthSlope);
  EXPECT_FALSE(routing->hasRoute(30, 10, RoutingAPI::Medium));

  const RoutingAPI::RouteMetaData meta = routing->getRouteMetaData(30, 20, RoutingAPI::Fastest);
  // The six values all differ, so two attributes read into each other's place would show.
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}),
            (std::vector<double>{meta.lengthSlope, meta.durationSlope, meta.lengthLift, meta.durationLift,
                                 meta.lengthBus, meta.durationBus}));
  EXPECT_EQ(0, meta.difficulty);

  const std::vector<RoutingNS::RoutePart> parts = routing->getRouteParts(30, 20, RoutingAPI::Fastest);
  // Parts keep their number and order from the file, including the one without a shape, so indexes
  // here match the lines of kRoutes.
  ASSERT_EQ(4u, parts.size());
  EXPECT_EQ(101u, parts[0].shapeId);
  EXPECT_EQ("lift", parts[0].shapeClass);
  EXPECT_EQ("L1", parts[0].mainId);
  EXPECT_EQ("r1", parts[0].partId);
  // A part without a shape keeps its measures but not its text: partId is empty and not "unknown".
  EXPECT_EQ(InvalidShapeID, parts[3].shapeId);
  EXPECT_EQ("", parts[3].partId);
  EXPECT_EQ(5.0, parts[3].segmentLength);
  // Latitudes end at 90, so 91 cannot be a real place and marks a position that is not set.
  EXPECT_EQ(91.0f, parts[3].startPosition.lat);

  // The vectors start filled and with unequal lengths, so the checks show that the call replaces
  // their content and does not append to it.
  std::vector<std::uint64_t> ids{1, 2};
  std::vector<double> lengths{1}, durations{1};
  std::vector<std::pair<double, double>> heights{{1, 1}};
  routing->getRouteParts(30, 20, RoutingAPI::Fastest, ids, lengths, durations, heights);
  EXPECT_EQ((Ids{101, 102, 103, InvalidShapeID}), ids);
  EXPECT_EQ((std::vector<double>{10, 20, 30, 5}), lengths);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 7}), durations);
  EXPECT_EQ((std::pair<double, double>(90, 80)), heights[1]);
  // Asking for a route that does not exist must empty the vectors too, or the caller would take
  // the previous route's values for the answer.
  routing->getRouteParts(30, 20, RoutingAPI::Hard, ids, lengths, durations, heights);
  EXPECT_TRUE(ids.empty() && lengths.empty() && durations.empty() && heights.empty());

  // The neighbours r2 and r3 both belong to S1 and become one run: length 20 + 30 = 50, duration 2
  // + 3 = 5, from the first start height 90 to the last end height 70. The lift before them and
  // the part without a shape after them stay runs of their own.
  const std::vector<RoutingNS::CombinedRoutePart> runs = routing->getCombinedRouteParts(30, 20, RoutingAPI::Fastest);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ((Ids{101}), runs[0].shapeIds);
  EXPECT_EQ((Ids{102, 103}), runs[1].shapeIds);
  EXPECT_EQ(50.0, runs[1].length);
  EXPECT_EQ(5.0, runs[1].duration);
  EXPECT_EQ(90.0, runs[1].startHeight);
  EXPECT_EQ(70.0, runs[1].endHeight);
  EXPECT_EQ("slope", runs[1].shapeClass);
  EXPECT_EQ(Ids(), runs[2].shapeIds);
}

// Calls combineRouteParts directly, without a service. Three neighbouring parts without a shape
// form a single run with no shape ids, and their measures still add up: 3 times 2 is 6 for the
// length, 3 times 3 is 9 for the duration.
TEST(RoutingServiceTest, PartsNoShapeCarriesCombineIntoOneRun) {
  RoutingNS::RoutePart part;
  part.segmentLength = 2;
  part.segmentDuration = 3;
  part.endHeight = 4;
  std::vector<RoutingNS::RoutePart> parts(3, part);
  // Only the last part ends at another height, which shows that the run takes its end from the
  // last part and not from the first.
  parts[2].endHeight = 9;
  const std::vector<RoutingNS::CombinedRoutePart> runs = RoutingNS::combineRouteParts(parts);
  ASSERT_EQ(1u, runs.size());
  EXPECT_TRUE(runs[0].shapeIds.empty());
  EXPECT_EQ(6.0, runs[0].length);
  EXPECT_EQ(9.0, runs[0].duration);
  EXPECT_EQ(9.0, runs[0].endHeight);
}

// The two files count only together. A cut-off targets file leaves no routes although the routes
// file is whole, and a cut-off or empty routes file leaves no sources although the targets file is
// whole.
TEST(RoutingServiceTest, AFileThatDoesNotLoadGivesNoRoutes) {
  const std::pair<std::string, std::string> cases[] = {
      {"<possible_targets><connection>", kRoutes}, {kTargets, "<routes><route>"}, {kTargets, ""}};
  for (const auto& c : cases) {
    RoutedEnvironment environment(c.first, c.second);
    // The service is a temporary that lives until the end of this statement, and so through the
    // whole check.
    expectNoRoutes(*environment.makeService());
  }
}

TEST(RoutingServiceTest, FollowsEveryChangeOfTheShapes) {
  RoutedEnvironment environment;
  std::unique_ptr<RoutingAPI> routing = environment.makeService();
  int changes = 0;
  routing->connectRoutesChangedSlot([&changes]() { ++changes; });
  ASSERT_TRUE(routing->hasRoute(30, 20, RoutingAPI::Fastest));

  // B loses its shape and the part r2 loses its slope. Both edits go straight into the fake's map
  // and are announced by one call, hence one change is counted.
  environment.database->shapes[20].attributes.erase("fuk_db_id");
  environment.database->shapes[102].attributes["r_id"] = "r9";
  environment.database->shapesChanged();
  EXPECT_EQ(1, changes);
  // Of the targets B, C, B only C still has a shape, so both entries of 20 vanish.
  EXPECT_EQ((Ids{10}), routing->getTargets(30));
  // Routes of an end point no shape carries any more are gone, not stale.
  EXPECT_FALSE(routing->hasRoute(30, 20, RoutingAPI::Fastest));

  // Giving B its shape again brings the whole route back. Shape 102 still carries r9, so the part
  // r2 keeps its place in the list with InvalidShapeID.
  environment.database->shapes[20].attributes["fuk_db_id"] = "B";
  environment.database->shapesChanged();
  const std::vector<RoutingNS::RoutePart> parts = routing->getRouteParts(30, 20, RoutingAPI::Fastest);
  ASSERT_EQ(4u, parts.size());
  EXPECT_EQ(InvalidShapeID, parts[1].shapeId);
}

// The database outlives the service, because the environment still holds it. The service must end
// its connection when it is destroyed; otherwise the second shapesChanged would call into an
// object that is gone, or the count would rise to 2.
TEST(RoutingServiceTest, ShapeChangesAfterTheServiceIsGoneReachNothing) {
  RoutedEnvironment environment;
  int changes = 0;
  {
    std::unique_ptr<RoutingAPI> routing = environment.makeService();
    routing->connectRoutesChangedSlot([&changes]() { ++changes; });
    environment.database->shapesChanged();
    EXPECT_EQ(1, changes);
  }
  environment.database->shapesChanged();
  EXPECT_EQ(1, changes);
}

TEST(RoutingServiceTest, SecondInitializeChangesNothing) {
  RoutedEnvironment environment;
  std::unique_ptr<RoutingAPI> routing = environment.makeService();
  // The new file has no connections, so the sources would be empty if the second initialize read
  // it again.
  environment.env.dir().write("targets.xml", "<possible_targets/>");
  routing->initialize();
  EXPECT_EQ((Ids{10, 30}), routing->getSources());
}

TEST(RoutingServiceTest, AttributeNamesAreReadAtEveryCall) {
  Environment environment("ROUTING/TYPE_ATTRIBUTE_NAME=type\nROUTING/NUMBER_ATTRIBUTE_NAME=number\n");
  std::unique_ptr<RoutingAPI> routing = environment.makeService();
  EXPECT_EQ("type", routing->getTypeAttributeName());
  EXPECT_EQ("number", routing->getNumberAttributeName());
  // The setting changes while the service is running; one that had stored the names when it was
  // made would still answer "type".
  environment.configuration->getConfiguration().setString("ROUTING/TYPE_ATTRIBUTE_NAME", "kind");
  EXPECT_EQ("kind", routing->getTypeAttributeName());
}

TEST(RoutingServiceTest, GraphEdgesAreTiedToShapesAndRefreshed) {
  RoutedEnvironment environment;
  const boost::filesystem::path folder = environment.configuration->getPaths().getPersistentDatasetPath();
  // The writer takes a path relative to the temporary folder, so the absolute dataset path is
  // converted first. Both rows name S1, but only r2 is at first the r_id of a shape, namely 102;
  // zz belongs to none.
  environment.env.dir().write(
      (folder / "routing/edges.csv").lexically_relative(environment.env.dir().path()).string(),
      "difficulty,source,target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n"
      "0,1,2,10,0,0,0,r2,S1,-1,1,0,0\n0,2,3,10,0,0,0,zz,S1,-1,1,0,0\n");
  // Replaces the default routing_graph.csv.gz, whose absence the first test sees logged, by a
  // plain text file.
  environment.configuration->getConfiguration().setString("ROUTING/ROUTING_GRAPH_FILENAME", "edges.csv");
  environment.configuration->getConfiguration().setString("ROUTING/ROUTING_GRAPH_FILE_GZIPPED", "0");
  std::unique_ptr<RoutingAPI> routing = environment.makeService();
  // Kept as a reference on purpose of the checks at the end: they read the same object after
  // shapesChanged, so the service has to refresh the graph in place.
  const RoutingGraph& graph = routing->getRoutingGraph();
  // The graph holds more edges than the file has rows. The checks rely on the two rows lying at
  // indexes 0 and 1, in file order.
  ASSERT_EQ(5u, graph.baseEdges.size());
  EXPECT_EQ(102u, graph.baseEdgeProperties[0].part.shapeId);
  EXPECT_EQ("slope", graph.baseEdgeProperties[0].part.shapeClass);
  EXPECT_EQ(0u, graph.baseEdgeProperties[1].part.shapeId);
  EXPECT_EQ(4u, graph.vertexPositions.size());
  // Each start shape gets its own number of 1 to 2.
  ASSERT_EQ(2u, graph.shapeToBaseVertex.size());
  // The sum 1 + 2 = 3 holds whichever of the two shapes is numbered first, so the test does not
  // fix that order.
  EXPECT_EQ(3u, graph.shapeToBaseVertex.at(10) + graph.shapeToBaseVertex.at(30));

  // Moving the r_id of shape 102 from r2 to zz moves its tie from edge 0 to edge 1; an edge left
  // without a shape goes back to 0.
  environment.database->shapes[102].attributes["r_id"] = "zz";
  environment.database->shapesChanged();
  EXPECT_EQ(0u, graph.baseEdgeProperties[0].part.shapeId);
  EXPECT_EQ(102u, graph.baseEdgeProperties[1].part.shapeId);
}

// The registry is shared by the whole process and may hold other providers, so the test counts the
// entries named RoutingAPI and not the whole list. The second registration must not add another.
TEST(RoutingServiceTest, ProviderRegistersOnceWithItsDependencies) {
  registerRoutingAPIProviders();
  registerRoutingAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "RoutingAPI")
      found.push_back(p);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("vanilla", found[0]->getSubsystemFlavor());
  // Comparing vectors checks the order of the dependencies as well as their names.
  EXPECT_EQ((std::vector<std::string>{"GeographyAPI", "GeoProcessingAPI", "ConfigurationAPI", "ShapeDatabaseAPI"}),
            found[0]->getDependencies());
}

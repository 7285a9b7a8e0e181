#pragma once
// A started shape database over a generated collection, as the tests and
// benchmarks of long place lists make one.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include <boost/filesystem/path.hpp>

#include <memory>

namespace shapedbtest {

// The collection written as the service's local table of contents and a
// database started over it in German, with a geography and a renderer host;
// loading it (loadLocalTOCDatabase("")) is the caller's.
inline std::shared_ptr<TestDatabase> databaseOver(ConfiguredService& service, const alps::Collection& collection) {
  const boost::filesystem::path folder = service.env.dir() / "shapes";
  collection.write(folder);
  service.configuration->getConfiguration().setString("LOCAL_SHAPE_TOC_BASENAME_0", (folder / "alps").string());
  return startedDatabase<TestDatabase>(service.configuration, nullptr, std::make_shared<GeographyAPI>(),
                                       std::make_shared<HostRenderer>(), languages("de"));
}

} // namespace shapedbtest

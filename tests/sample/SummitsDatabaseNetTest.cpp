// The sample summits from the loopback data server through the shape
// database: the same icons at the same pixels as from the local collection.

#include "tests/sample/SummitsDatabaseSupport.h"

#include "engine/foundation/util/NdCrypt.h"
#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/Wait.h"

using namespace summitsdb;

// Renders the summits twice, first from the local collection and then from one fetched over a
// loopback connection, and requires the two frames to match exactly. Each pass has its own
// service, host and database in an inner scope, so only the two Frame values outlive them and
// reach the comparison at the end.
TEST_F(SummitsFrame, NetworkCollectionLooksLikeTheLocalOne) {
  Frame local;
  {
    shapedbtest::ConfiguredService service(kSettings);
    auto host = std::make_shared<SummitHost>();
    auto database = makeDatabase(service, host);
    ASSERT_TRUE(database->loadLocalTOCDatabase(""));
    ASSERT_TRUE(database->enableShapeRendering("Summits"));
    local = frame(*database, *host->getNewShapeRenderStage());
  }
  // Without this check, two runs that both found no icons would compare equal below.
  ASSERT_EQ(4u, local.icons.size());

  ndCrypt::enableEncryption();
  streamingtest::DataServer server;
  server.start();
  server.addResource("keep-alive", "message", 1, "");
  ASSERT_EQ(4u, server.addShapeCollection(kSummits, true, true));
  auto* data = new korvaneNet::ClientConnectionData();
  data->m_serverHost = "127.0.0.1";
  data->m_serverPort = server.port();
  data->m_collectionId = "coll";
  data->setLanguageName("en");
  auto protocol = std::make_unique<korvaneNet::KorvaneClientProtocol>(data, true);
  ASSERT_TRUE(protocol->connect());
  auto handler = std::make_shared<korvaneNet::ShapeTocHandler>();
  protocol->registerResourceHandler(handler);
  handler->setConnection(protocol.get());
  ASSERT_TRUE(handler->receiveTocFile());
  ASSERT_TRUE(protocol->startDispatch());

  Frame remote;
  {
    shapedbtest::ConfiguredService service("");
    auto host = std::make_shared<SummitHost>();
    auto database = makeDatabase(service, host);
    ASSERT_TRUE(database->loadNetworkTOCFile(*handler, handler->getTocFile()));
    ASSERT_TRUE(testsupport::waitFor([&] {
      for (auto id : database->shapeIds())
        if (!database->getShapeRenderableIDFromShapeID(id))
          return false;
      // An empty id list passes the loop above, so the count keeps the wait from ending before the
      // shapes have arrived.
      return database->shapeIds().size() == 4;
    }));
    ASSERT_TRUE(database->enableShapeRendering("Summits"));
    remote = frame(*database, *host->getNewShapeRenderStage());
    // The database lets go of the handler before it goes.
  }
  // By now the closed scope has released the database; the server stops last, once its client is
  // gone.
  protocol.reset();
  handler.reset();
  server.stop();

  EXPECT_EQ(local.visibleIcons, remote.visibleIcons);
  EXPECT_EQ(local.icons, remote.icons);
  // Stops the test on unequal sizes, because the loop indexes both buffers by the local one's
  // length.
  ASSERT_EQ(local.pixels.size(), remote.pixels.size());
  // Counts bytes rather than pixels, and gives one total instead of a failure for each mismatch.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < local.pixels.size(); ++i)
    differing += local.pixels[i] != remote.pixels[i];
  EXPECT_EQ(0u, differing);
}

/*
 * Checks the XML body that favoritesUpdateBody() makes from a folder's favourites, and the task
 * that posts it. The plain tests fill FavoriteUpdate values, render them and read the result back
 * as a document, without any server. The last test sends such a body through the manager's queue
 * to the fake service and reads the recorded requests and the log to see what went out and how an
 * empty answer ends.
 */
#include "ManagerFixture.h"

#include "partner/DeepsearchServiceTasks.h"
#include "partner/FavoritesUpdate.h"

#include "tests/support/LogCapture.h"

#include <QDomDocument>

using namespace pistora;
using partnertest::ManagerFixture;

namespace {

// A shape favourite with everything the body needs; tests override single fields.
FavoriteUpdate favorite(FavoriteUpdate::State state, const QString& reference, const QString& category = "Pisten") {
  FavoriteUpdate f;
  f.state = state;
  f.reference = reference;
  f.hasShapes = true;
  f.category = category;
  // The fixed offset of 3600 seconds keeps the text the same in any time zone:
  // "2017-01-02T10:30:00+01:00".
  f.lastUpdated = QDateTime(QDate(2017, 1, 2), QTime(10, 30), Qt::OffsetFromUTC, 3600);
  return f;
}

// The caller provides the document so that it outlives the elements' use. A body that does not
// parse fails the test and gives an empty list.
QVector<QDomElement> favoritesOf(QDomDocument& document, const QByteArray& body) {
  EXPECT_TRUE(document.setContent(body, false));
  QVector<QDomElement> list;
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    list.push_back(e);
  return list;
}

} // namespace

TEST(FavoritesUpdateTest, SendsOnlyNewAndRemovedFavourites) {
  const QVector<FavoriteUpdate> folder = {
      favorite(FavoriteUpdate::Added, "new"),
      favorite(FavoriteUpdate::StoredMarkedForRemoval, "gone"),
      favorite(FavoriteUpdate::Stored, "kept"),
      favorite(FavoriteUpdate::AddedMarkedForRemoval, "never"),
  };
  // The namespace takes just the host from the service address: "https" becomes "http" and the
  // path "/x" is replaced by the schema's own.
  const QByteArray body = favoritesUpdateBody(folder, snowNamespace(QUrl("https://service.example.org/x")));
  EXPECT_TRUE(body.startsWith("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<snow:favorites"));
  QDomDocument document;
  const QVector<QDomElement> sent = favoritesOf(document, body);
  EXPECT_EQ(document.documentElement().attribute("xmlns:snow"), "http://service.example.org/schema/DEEP.snow");
  EXPECT_EQ(document.documentElement().attribute("xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].tagName(), "snow:favorite");
  EXPECT_EQ(sent[0].attribute("reference"), "new");
  EXPECT_FALSE(sent[0].hasAttribute("deleted"));
  EXPECT_EQ(sent[0].attribute("last-updated"), "2017-01-02T10:30:00+01:00");
  EXPECT_EQ(sent[1].attribute("reference"), "gone");
  EXPECT_EQ(sent[1].attribute("deleted"), "true");
  EXPECT_EQ(sent[1].attribute("xsi:type"), "snow:slopeFavorite");
}

TEST(FavoritesUpdateTest, RouteFavouritesAndTypeTexts) {
  FavoriteUpdate route = favorite(FavoriteUpdate::Added, "P1");
  // Category and shapes stay as favorite() set them, "Pisten" included, so the result shows that
  // the type decides before the category does. The reference "P1" becomes the start point.
  route.type = FavoriteUpdate::RouteType;
  route.endPoint = "P9";
  route.skill = "blue";
  route.name = "Home run";
  QDomDocument document;
  const QVector<QDomElement> sent = favoritesOf(document, favoritesUpdateBody({route}, "ns"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].attribute("xsi:type"), "snow:routingFavorite");
  EXPECT_EQ(sent[0].attribute("startPoint"), "P1");
  EXPECT_EQ(sent[0].attribute("endPoint"), "P9");
  EXPECT_EQ(sent[0].attribute("skill"), "blue");
  EXPECT_EQ(sent[0].attribute("screen-name"), "Home run");
  EXPECT_FALSE(sent[0].hasAttribute("reference"));

  struct Case {
    int type;
    bool hasShapes;
    const char* category;
    const char* text;
  };
  // Type 2 wins over its category. For types 0 and 1 the category decides, compared with its case,
  // so "lifte" is no lift and falls to the general kind; without shapes even "Lifte" stays
  // unknown.
  const Case cases[] = {
      {2, true, "Pisten", "snow:topicRouteFavorite"}, {0, true, "Pisten", "snow:slopeFavorite"},
      {0, true, "Lifte", "snow:liftFavorite"},        {0, true, "lifte", "snow:poiFavorite"},
      {1, true, "Skihütte", "snow:poiFavorite"},      {0, false, "Lifte", "unknown"},
  };
  for (const Case& c : cases) {
    FavoriteUpdate f;
    f.type = c.type;
    f.hasShapes = c.hasShapes;
    f.category = QString::fromUtf8(c.category);
    EXPECT_EQ(favoriteTypeText(f), c.text) << c.category;
  }
}

TEST_F(ManagerFixture, FavouritesArePostedAsXml) {
  const std::string path = "/v2/users/5/customers/pistora/regions/tirol/areas/stubai/favorites";
  server.setReply("POST", path, 200, "<snow:ok/>");
  const QByteArray body = favoritesUpdateBody({favorite(FavoriteUpdate::Added, "L1")}, "ns");
  manager->queueTask(new DeepsearchPostFavoritesFolder(5, BasicDeepsearchId("tirol", "stubai", ""), body,
                                                       manager.get()));
  ASSERT_TRUE(waitIdle());
  auto requests = server.requests();
  // One queued task makes two requests: the first goes without credentials and gets the 401, the
  // second follows with the same target.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].status, 401);
  EXPECT_TRUE(requests[0].authorization.empty());
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, path);
  EXPECT_EQ(requests[1].contentType, "text/xml; charset=UTF-8");
  EXPECT_EQ(requests[1].body, body.toStdString());

  // An empty answer is not a document: a processing failure, not resent.
  server.setReply("POST", path, 200, "");
  // Starts after the first post, so the counts below belong to the second alone. One of each
  // message means that it was tried once.
  testsupport::LogCapture capture;
  manager->queueTask(new DeepsearchPostFavoritesFolder(5, BasicDeepsearchId("tirol", "stubai", ""), body,
                                                       manager.get()));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(capture.count("XML processing error: "), 1u);
  EXPECT_EQ(capture.count("Task failed with processing error"), 1u);
}

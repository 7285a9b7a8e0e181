// Favourites: the download into one folder per area, the folder's edit and
// its post, which the folder takes over only once the service accepted it,
// and the time stamps the post carries.

#include "partner/Favorite.h"
#include "partner/Favorites.h"
#include "partner/FavoritesFolder.h"
#include "partner/FavoritesUpdate.h"
#include "partner/PistoraModule.h"
#include "partner/TopicRoute.h"
#include "partner/tests/PartnerWorld.h"

#include "app/common/QmlRegistration.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeTypes.h"

#include <QDomDocument>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace pistora;
using fakes::DeepsearchFavorite;

namespace {

// Fixture for a logged-in user's favourites: SetUp() prepares shapes and regions, logInWith() then
// puts a user's favourites on the fake service and downloads them. A test changes the service's
// answers after that when it wants a later post to fail or to be slow.
class FavoritesTest : public partnertest::PartnerWorld {
protected:
  // Shapes 1 to 3 belong to Tirol's Stubai, where their ids become "tirol/stubai/L1" and so on;
  // shape 4 goes to "oetz", so that a test has a shape of a neighbouring area.
  void SetUp() override {
    addShape(1, "Gipfelbahn", "Lifte", "L1");
    addShape(2, "Talabfahrt", "Pisten", "S1");
    addShape(3, "Hütte", "Skihütte", "H1");
    addShape(4, "Ötzi Lift", "Lifte", "O1", {}, "oetz");
    // Added directly and not through addShape(), because it needs a region and area of its own:
    // "vorarlberg/x" has no folder among the loaded areas.
    shapes().add(9, "c", "Fremd", "Lifte", {{"xmlregion", "vorarlberg"}, {"xmlarea", "x"}, {"xmlid", "F"}});
    startManager();
    loadRegions();
  }

  // Logs in with these favourites on the service and waits for them.
  void logInWith(const std::vector<fakes::DeepsearchFavoritesFolder>& folders,
                 const std::string& postReply = fakes::DeepsearchServer::acceptedFavoritesReply()) {
    // Both answers must be in place before logIn(), since the log-in itself starts the download of
    // favourites and diary.
    server.serveFavorites(kUserId, folders, postReply);
    server.serveDiary(kUserId, {});
    // The spy has to exist before the log-in, or the signal sent when the folders are made would
    // be missed.
    QSignalSpy folders0(manager->favorites(), &Favorites::foldersChanged);
    logIn();
    // A failed ASSERT leaves just this helper, not the test that called it; the test then goes on
    // with whatever was loaded.
    ASSERT_TRUE(waitIdle());
    ASSERT_GE(folders0.count(), 2);  // made, then filled
  }

  // The lookup gives a folder even when the service listed no favourite for the area, which the
  // tests starting from an empty Stubai rely on.
  FavoritesFolder* stubai() const { return manager->favorites()->folder("Stubai"); }

  // The "snow:favorite" elements of the last post.
  std::vector<QDomElement> postedFavorites() {
    // An empty result means either no post at all or a post without favourites; a test that must
    // tell them apart also counts the requests.
    const auto posts = requestsTo("POST", "/favorites");
    std::vector<QDomElement> elements;
    if (posts.empty())
      return elements;
    // Parsed without namespace processing, so the prefix stays part of the names and
    // "snow:favorite" or "xsi:type" can be looked up as plain text.
    m_posted.setContent(QByteArray::fromStdString(posts.back().body));
    const QDomNodeList nodes = m_posted.elementsByTagName("snow:favorite");
    for (int i = 0; i < nodes.size(); ++i)
      elements.push_back(nodes.at(i).toElement());
    return elements;
  }

  // One favourite in each state in the Stubai folder: H1 stored, L1 stored
  // and marked, S1 added, and a route added and marked.
  void makeOneOfEachState() {
    // The service's order fixes the first two positions, H1 at 0 and L1 at 1. Added favourites go
    // behind them, S1 at 2 and the route at 3, and the tests address them by these numbers.
    logInWith({{"tirol", "stubai", {fakes::favorite("snow:poiFavorite", "H1"), fakes::favorite("snow:liftFavorite", "L1")}}});
    FavoritesFolder* folder = stubai();
    ASSERT_EQ(folder->favoriteCount(), 2);
    folder->toggle(manager.get(), shape(1));  // L1: stored -> marked
    folder->toggle(manager.get(), shape(2));  // S1: added
    // Both ends lie in Stubai, so the route lands in the same folder and brings the count from 3
    // to 4.
    manager->favorites()->addRoute(shape(1), shape(2), "easy");
    ASSERT_EQ(folder->favoriteCount(), 4);
    folder->favorite(3)->toggleRemoval();  // the route: added -> marked
    ASSERT_EQ(folder->favorite(0)->state(), Favorite::Stored);
    ASSERT_EQ(folder->favorite(1)->state(), Favorite::StoredMarkedForRemoval);
    ASSERT_EQ(folder->favorite(2)->state(), Favorite::Added);
    ASSERT_EQ(folder->favorite(3)->state(), Favorite::AddedMarkedForRemoval);
  }

  // Keeps the parsed post alive behind the elements that postedFavorites() returned; the next call
  // replaces its content.
  QDomDocument m_posted;
};

// Writes each favourite as its name and the number of its state, in folder order, so that one
// comparison covers order, names and states. Stored comes out as 0: an untouched H1 reads
// "Hütte=0".
QStringList stateNames(FavoritesFolder* folder) {
  QStringList states;
  for (int i = 0; i < folder->favoriteCount(); ++i)
    states << folder->favorite(i)->name() + "=" + QString::number(folder->favorite(i)->state());
  return states;
}

} // namespace

TEST_F(FavoritesTest, DownloadFillsOneFolderPerAreaAndResolvesNames) {
  // Each entry stands for one case: a known lift, a route between two known shapes, a kind that
  // does not exist, a topic route nobody has listed, a reference without a shape, an area that
  // does not exist, and an area of a second region.
  logInWith({{"tirol",
              "stubai",
              {fakes::favorite("snow:liftFavorite", "L1"),
               fakes::routeFavorite("L1", "S1", "medium", "Vom Lift zur Piste"),
               fakes::favorite("snow:strangeFavorite", "S1"),
               fakes::favorite("snow:topicRouteFavorite", "T7"),
               fakes::favorite("snow:poiFavorite", "gone")}},
             {"tirol", "nowhere", {fakes::favorite("snow:poiFavorite", "H1")}},
             {"salzburg", "gastein", {fakes::favorite("snow:slopeFavorite", "G1")}}});
  // One request brings the favourites of all areas together; there is none per folder.
  EXPECT_EQ(requestsTo("GET", "/v2/users/5/favorites").size(), 1u);

  Favorites* favorites = manager->favorites();
  // The count follows the areas of the loaded regions and not the favourites: Ötztal has a place
  // although nothing was listed for it, "nowhere" has none.
  ASSERT_EQ(favorites->folderCount(), 3);
  EXPECT_EQ(favorites->folderAt(0)->name(), "Stubai");
  EXPECT_EQ(favorites->folderAt(1)->name(), "Ötztal");
  EXPECT_EQ(favorites->folderAt(2)->name(), "Gastein");
  // An index behind the last folder gives null.
  EXPECT_EQ(favorites->folderAt(3), nullptr);

  FavoritesFolder* folder = stubai();
  // The unknown kind is dropped, the unknown area's favourite too.
  ASSERT_EQ(folder->favoriteCount(), 4);
  // With the third entry dropped the later ones move up: L1 is 0, the route 1, T7 2 and "gone" 3.
  Favorite* lift = folder->favorite(0);
  EXPECT_EQ(lift->type(), Favorite::Shape);
  EXPECT_EQ(lift->name(), "Gipfelbahn");
  ASSERT_NE(lift->shapes(), nullptr);
  EXPECT_EQ(lift->shapes()->shapeCount(), 1);
  EXPECT_EQ(lift->lastUpdated(), QDateTime::fromString("2016-12-01T10:00:00+01:00", Qt::ISODate));

  Favorite* route = folder->favorite(1);
  EXPECT_TRUE(route->isRoute());
  EXPECT_EQ(route->name(), "Vom Lift zur Piste");
  // A route has no shape collection at all, while a shape favourite whose reference matches
  // nothing has an empty one, as "gone" shows below.
  EXPECT_EQ(route->shapes(), nullptr);
  // The service names the ends as bare "L1" and "S1"; region and area come from the folder the
  // route was listed under.
  EXPECT_EQ(route->fromId()->complete(), "tirol/stubai/L1");
  EXPECT_EQ(route->toId()->complete(), "tirol/stubai/S1");
  EXPECT_EQ(route->routeSkill(), "medium");

  // Not known: the identifier stands for the name.
  EXPECT_EQ(folder->favorite(2)->name(), "tirol/stubai/T7");
  EXPECT_TRUE(folder->favorite(2)->isTopicRoute());
  Favorite* gone = folder->favorite(3);
  EXPECT_EQ(gone->name(), "tirol/stubai/gone");
  ASSERT_NE(gone->shapes(), nullptr);
  EXPECT_EQ(gone->shapes()->shapeCount(), 0);

  // Just L1 counts here: the route's end S1 is not among the favourited shapes, and T7 and "gone"
  // bring none.
  EXPECT_EQ(folder->favoritedShapes()->shapeCount(), 1);
  // The page asks for the rendering when it shows the folder.
  shape(2)->setBold(true);
  // Shape 2 was made bold by hand just before, so this shows that the update also takes bold away
  // from a shape that is no favourite.
  folder->updateShapeRendering();
  EXPECT_TRUE(shape(1)->bold());
  EXPECT_FALSE(shape(2)->bold());
  // Neither the download nor the rendering counts as an edit.
  EXPECT_FALSE(folder->modified());
  EXPECT_EQ(favorites->folder("Gastein")->favoriteCount(), 1);

  // Log-out empties everything.
  QSignalSpy changed(favorites, &Favorites::foldersChanged);
  manager->logOut();
  // One signal covers the whole log-out, however many folders it empties.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(favorites->folderCount(), 0);
  EXPECT_TRUE(favorites->madeFolders().empty());
  // -1 stands for nobody logged in.
  EXPECT_EQ(favorites->userId(), -1);
}

// A folder is made when a favourite comes for its area or a view asks for
// its row; an area nobody looks at costs no folder, however many the
// service lists.
TEST_F(FavoritesTest, FoldersAreMadeOnlyForFavouritesAndRowsInSight) {
  logInWith({{"tirol", "stubai", {fakes::favorite("snow:liftFavorite", "L1")}}});
  Favorites* favorites = manager->favorites();
  // folderCount() counts the areas, madeFolders() the folder objects that exist: 3 against 1 here.
  ASSERT_EQ(favorites->folderCount(), 3);
  ASSERT_EQ(favorites->madeFolders().size(), 1u);
  EXPECT_EQ(favorites->madeFolders()[0]->name(), "Stubai");
  EXPECT_EQ(favorites->madeFolders()[0]->favoriteCount(), 1);

  QAbstractListModel* model = favorites->folderModel();
  ASSERT_EQ(model->rowCount(), 3);
  const QHash<int, QByteArray> roles = model->roleNames();
  // The numbers are looked up by the names a view uses. QHash::key() gives 0 for a name it does
  // not find, so a missing role would show up as a wrong value below and not as an error here.
  const int name = roles.key("name"), folder = roles.key("folder");
  // The names come without a folder.
  EXPECT_EQ(model->data(model->index(1), name).toString(), "Ötztal");
  // Reading a name must not make the folder, or a list that shows its rows' names would make one
  // per area.
  EXPECT_EQ(favorites->madeFolders().size(), 1u);
  // The row's folder is made once and kept.
  auto* oetz = qobject_cast<FavoritesFolder*>(model->data(model->index(1), folder).value<QObject*>());
  ASSERT_NE(oetz, nullptr);
  EXPECT_EQ(oetz->name(), "Ötztal");
  // The empty last part makes this the id of the area itself and not of something in it.
  EXPECT_EQ(oetz->areaId(), BasicDeepsearchId("tirol", "oetz", ""));
  EXPECT_EQ(model->data(model->index(1), folder).value<QObject*>(), oetz);
  EXPECT_EQ(favorites->folderAt(1), oetz);
  EXPECT_EQ(favorites->madeFolders().size(), 2u);
  // With three rows, index 3 is already invalid and data() answers with an empty variant.
  EXPECT_FALSE(model->data(model->index(3), folder).isValid());

  // The page's rendering reaches the folders made: the stored lift turns bold.
  shape(1)->setBold(false);
  // Bold was switched off by hand above, so it can come back through this call alone.
  favorites->updateShapeRendering();
  EXPECT_TRUE(shape(1)->bold());

  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  manager->logOut();
  // The rows go in one reset and not one by one.
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(FavoritesTest, ToggleRemovalAndModified) {
  logInWith({{"tirol", "stubai", {fakes::favorite("snow:liftFavorite", "L1")}}});
  FavoritesFolder* folder = stubai();
  Favorite* lift = folder->favorite(0);
  // Two signals are followed: the favourite reports each toggle, the folder each change of its own
  // modified(). Marking and unmarking gives two of both.
  QSignalSpy modified(lift, &Favorite::modified);
  QSignalSpy folderModified(folder, &FavoritesFolder::modifiedChanged);
  lift->toggleRemoval();
  EXPECT_TRUE(lift->markedForRemoval());
  EXPECT_TRUE(folder->modified());
  // The mark reaches the map at once; no updateShapeRendering() is needed after a toggle.
  EXPECT_FALSE(shape(1)->bold());
  lift->toggleRemoval();
  EXPECT_EQ(lift->state(), Favorite::Stored);
  EXPECT_EQ(modified.count(), 2);
  EXPECT_FALSE(folder->modified());
  EXPECT_EQ(folderModified.count(), 2);
  EXPECT_TRUE(shape(1)->bold());

  // A shape of another area changes nothing; nor does a route for an area
  // without folder.
  QSignalSpy favoritesChanged(folder, &FavoritesFolder::favoritesChanged);
  folder->toggle(manager.get(), shape(4));
  EXPECT_EQ(folder->favoriteCount(), 1);
  EXPECT_EQ(favoritesChanged.count(), 0);
  // Shape 9 lies in "vorarlberg/x". A folder that receives a favourite through addTopicRoute()
  // starts editing, so the loop looks for a folder that was opened by mistake.
  manager->favorites()->addRoute(shape(9), shape(9), "easy");
  for (FavoritesFolder* any : manager->favorites()->madeFolders())
    EXPECT_FALSE(any->editing()) << any->name().toStdString();
}

TEST_F(FavoritesTest, ToggledTwiceIsDroppedByApplyWithoutBeingSent) {
  logInWith({{"tirol", "stubai", {}}});
  FavoritesFolder* folder = stubai();
  // Switched on so that the end of editing can be seen after apply().
  folder->setEditing(true);
  folder->toggle(manager.get(), shape(2));
  ASSERT_EQ(folder->favoriteCount(), 1);
  // This pointer is read up to apply() and not after it, because the favourite is dropped there.
  Favorite* added = folder->favorite(0);
  EXPECT_EQ(added->state(), Favorite::Added);
  EXPECT_EQ(added->name(), "Talabfahrt");
  // Its shapes are among the folder's at once.
  EXPECT_EQ(folder->favoritedShapes()->shapeCount(), 1);
  EXPECT_TRUE(folder->modified());
  folder->toggle(manager.get(), shape(2));
  EXPECT_EQ(added->state(), Favorite::AddedMarkedForRemoval);
  // modified() weighs the outcome and does not remember that something was touched: added and then
  // marked for removal leaves nothing to send.
  EXPECT_FALSE(folder->modified());

  QSignalSpy favoritesChanged(folder, &FavoritesFolder::favoritesChanged);
  folder->apply();
  // Editing ends as soon as apply() is called, before the service has answered.
  EXPECT_FALSE(folder->editing());
  ASSERT_TRUE(waitIdle());
  BRIDGE_TRY_EQ(folder->favoriteCount(), 0);
  EXPECT_GE(favoritesChanged.count(), 1);
  // An empty list could also mean that nothing was posted, so the next check shows that one post
  // did go, without a favourite in it.
  EXPECT_TRUE(postedFavorites().empty());
  EXPECT_EQ(requestsTo("POST", "/regions/tirol/areas/stubai/favorites").size(), 1u);
}

TEST_F(FavoritesTest, ApplySendsTheChangesAndKeepsWhatTheServiceHolds) {
  makeOneOfEachState();
  FavoritesFolder* folder = stubai();
  QSignalSpy applied(folder, &FavoritesFolder::applied);
  QSignalSpy applying(folder, &FavoritesFolder::applyingChanged);
  folder->apply();
  // Read by name as a page's binding would, and true at once, before the post is answered.
  EXPECT_TRUE(folder->property("applying").toBool());
  ASSERT_TRUE(waitIdle());
  // From four to two: H1 stays, S1 becomes stored, L1 is removed on the service's word and the
  // route, added and marked, is simply dropped.
  BRIDGE_TRY_EQ(folder->favoriteCount(), 2);
  EXPECT_EQ(applied.count(), 1);
  // Once on with apply(), once off with the answer.
  EXPECT_EQ(applying.count(), 2);
  EXPECT_FALSE(folder->applying());
  EXPECT_EQ(stateNames(folder), (QStringList{"Hütte=0", "Talabfahrt=0"}));
  EXPECT_FALSE(folder->modified());

  const auto posts = requestsTo("POST", "/favorites");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/v2/users/5/customers/pistora/regions/tirol/areas/stubai/favorites");
  EXPECT_EQ(posts[0].contentType, "text/xml; charset=UTF-8");
  const auto sent = postedFavorites();
  // Of the four, the untouched H1 and the dropped route are not sent; the other two keep the
  // folder's order.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].attribute("reference"), "L1");
  EXPECT_EQ(sent[0].attribute("xsi:type"), "snow:liftFavorite");
  EXPECT_EQ(sent[0].attribute("deleted"), "true");
  EXPECT_EQ(sent[1].attribute("reference"), "S1");
  EXPECT_EQ(sent[1].attribute("xsi:type"), "snow:slopeFavorite");
  // An added favourite lacks the attribute altogether; it is not sent as "false".
  EXPECT_FALSE(sent[1].hasAttribute("deleted"));
}

TEST_F(FavoritesTest, CancelKeepsWhatTheServiceHolds) {
  makeOneOfEachState();
  FavoritesFolder* folder = stubai();
  folder->setEditing(true);
  folder->cancel();
  EXPECT_FALSE(folder->editing());
  // Cancel works locally: the mark on L1 is taken back, S1 and the route disappear, and no post is
  // made.
  EXPECT_EQ(stateNames(folder), (QStringList{"Hütte=0", "Gipfelbahn=0"}));
  EXPECT_FALSE(folder->modified());
  EXPECT_TRUE(requestsTo("POST", "/favorites").empty());
}

TEST_F(FavoritesTest, AnEmptyAnswerKeepsTheEditForAnotherApply) {
  makeOneOfEachState();
  // The service answers the post with an empty body: not stored.
  server.serveFavorites(kUserId, {}, "");
  FavoritesFolder* folder = stubai();
  folder->setEditing(true);
  QSignalSpy failed(folder, &FavoritesFolder::applyFailed);
  QSignalSpy applied(folder, &FavoritesFolder::applied);
  folder->apply();
  ASSERT_TRUE(failed.wait(10000));
  EXPECT_EQ(applied.count(), 0);
  // The empty answer ends this attempt for good, unlike a refused post, which stays in progress
  // until it is sent again.
  EXPECT_FALSE(folder->applying());
  // apply() had ended the editing; the failure brings it back so that the user can go on with the
  // same edit.
  EXPECT_TRUE(folder->editing());
  EXPECT_TRUE(folder->modified());
  EXPECT_EQ(folder->favoriteCount(), 4);
  EXPECT_EQ(folder->favorite(1)->state(), Favorite::StoredMarkedForRemoval);
  EXPECT_EQ(folder->favorite(2)->state(), Favorite::Added);

  // Once the service takes it, the edit is applied.
  server.serveFavorites(kUserId, {});
  // This is a new post made from the kept edit, which makes two requests in total.
  folder->apply();
  ASSERT_TRUE(waitIdle());
  BRIDGE_TRY_EQ(folder->favoriteCount(), 2);
  EXPECT_FALSE(folder->modified());
  EXPECT_EQ(requestsTo("POST", "/favorites").size(), 2u);
}

TEST_F(FavoritesTest, ARefusedPostIsSentAgainAndOnlyThenApplied) {
  makeOneOfEachState();
  FavoritesFolder* folder = stubai();
  // Just the next post gets the 500, so the repetition meets the normal answer.
  server.failNext("POST", fakes::DeepsearchServer::favoritesFolderPath(kUserId, "tirol", "stubai"), 1, 500);
  QSignalSpy failed(folder, &FavoritesFolder::applyFailed);
  folder->apply();
  ASSERT_TRUE(failed.wait(10000));
  // applyFailed does not end the attempt here: the post waits for its repetition, and the edit
  // stays untouched until that is accepted.
  EXPECT_TRUE(folder->applying());
  EXPECT_EQ(folder->favoriteCount(), 4);
  EXPECT_TRUE(folder->modified());
  // A second apply while the first waits sends nothing more.
  folder->apply();
  ASSERT_TRUE(waitIdle());
  BRIDGE_TRY_EQ(folder->favoriteCount(), 2);
  EXPECT_FALSE(folder->applying());
  EXPECT_EQ(requestsTo("POST", "/favorites").size(), 2u);  // refused, then taken
}

TEST_F(FavoritesTest, AddedTopicRouteOpensItsFolderForEditing) {
  logInWith({{"tirol", "stubai", {}}});
  Region region = manager->regions()[0];
  // Built by hand from a listing, so no topic route has to be served; area 0 of the first region
  // is Stubai.
  TopicRoute topic(TopicRouteListing{"T3", "Gletschertour", "d"}, region, region.area(0));
  manager->favorites()->addTopicRoute(&topic);
  FavoritesFolder* folder = stubai();
  ASSERT_EQ(folder->favoriteCount(), 1);
  // Nobody called setEditing(): adding the topic route opened the folder.
  EXPECT_TRUE(folder->editing());
  EXPECT_EQ(folder->favorite(0)->name(), "Gletschertour");
  EXPECT_EQ(folder->favorite(0)->state(), Favorite::Added);
  EXPECT_TRUE(folder->modified());
}

TEST_F(FavoritesTest, LateFavouritesOfALoggedOutUserAreNotShownToTheNext) {
  server.serveFavorites(kUserId, {{"tirol", "stubai", {fakes::favorite("snow:liftFavorite", "L1")}}});
  server.serveDiary(kUserId, {});
  // The delay must be set before the log-in, so that user 5's answers are still on their way at
  // the log-out.
  server.setResponseDelay(150);
  logIn();
  manager->logOut();
  fakes::PartnerUser other;
  other.id = 6;
  server.addSiteUser("otto", "pw2", fakes::loginReply(other));
  server.serveFavorites(6, {});
  server.serveDiary(6, {});
  manager->logIn("otto", "pw2");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->isLoggedIn(); }, 10000));
  ASSERT_TRUE(waitIdle());
  // Gives an answer that arrived late its chance to be handled before the folder is read.
  bridgetest::processEvents();
  ASSERT_NE(stubai(), nullptr);
  // Both users see a folder of the same name, so user 5's L1 would show here as a count of 1.
  EXPECT_EQ(stubai()->favoriteCount(), 0);
}

// The time a change carries names the right instant and says its offset.
TEST(FavoriteTimeTest, CurrentTimeIsLocalWithItsOffset) {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Vienna");
  // The C library reads TZ again at this call; without it the old zone could stay in force.
  tzset();
  const QDateTime time = Favorite::currentTime();
  const QString text = time.toString(Qt::ISODate);
  // Goes through the text because the text is what a post carries. In a Vienna winter 10:30 must
  // read "10:30:00+01:00", which is 09:30 UTC; without the offset a reader elsewhere would get
  // another instant.
  const QDateTime read = QDateTime::fromString(text, Qt::ISODate);
  EXPECT_LE(std::llabs(read.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch()), 5) << text.toStdString();
  EXPECT_EQ(read.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc()) << text.toStdString();
  EXPECT_TRUE(text.endsWith("+01:00") || text.endsWith("+02:00")) << text.toStdString();
  // The clock reading is the local one.
  EXPECT_EQ(time.time().hour(), QDateTime::currentDateTime().time().hour());
  // qgetenv() gives a null array for a variable that was not set, and that must be removed again
  // and not set to an empty text.
  if (oldTz.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", oldTz);
  tzset();
}

// What the service took stays taken: a cancel while the post waits drops
// the new ones locally, and the accepted removal still goes.
TEST_F(FavoritesTest, ACancelWhileThePostWaitsFollowsTheService) {
  makeOneOfEachState();
  FavoritesFolder* folder = stubai();
  // Long enough for cancel() to run while the post is unanswered.
  server.setResponseDelay(200);
  folder->apply();
  folder->cancel();
  EXPECT_EQ(stateNames(folder), (QStringList{"Hütte=0", "Gipfelbahn=0"}));
  ASSERT_TRUE(waitIdle());
  // After cancel L1 was back as stored; the answer accepts the posted removal, so it goes now and
  // H1 alone is left.
  BRIDGE_TRY_EQ(folder->favoriteCount(), 1);
  EXPECT_EQ(stateNames(folder), QStringList{"Hütte=0"});
  EXPECT_FALSE(folder->modified());
  EXPECT_FALSE(folder->applying());
}

// A page passes the manager it knows as "deepsearch" to toggle(); a null
// manager or an object that is none changes nothing.
TEST_F(FavoritesTest, APageTogglesWithTheManagerItKnows) {
  logInWith({{"tirol", "stubai", {}}});
  FavoritesFolder* folder = stubai();
  // The types as the program registers them.
  qmlbridge::registerShapeTypes(QmlRegistration::standard());
  registerTypes(QmlRegistration::standard());
  // The fixture owns the manager, so the QML engine must not take it over and delete it with its
  // own objects.
  QQmlEngine::setObjectOwnership(manager.get(), QQmlEngine::CppOwnership);
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("deepsearch", manager.get());
  engine.rootContext()->setContextProperty("folder", folder);
  engine.rootContext()->setContextProperty("slope", shape(2));
  QQmlComponent component(&engine);
  component.setData("import QtQml 2.15\n"
                    "QtObject {\n"
                    "  function toggleWith(manager) { folder.toggle(manager, slope) }\n"
                    "  function toggleWithOther() { folder.toggle(folder, slope) }\n"
                    "}\n",
                    QUrl("qrc:/test/Page.qml"));
  std::unique_ptr<QObject> page(component.create());
  ASSERT_TRUE(page) << component.errorString().toStdString();

  // The empty variant is the case without a manager; the next call passes the folder, an object of
  // the wrong type.
  QMetaObject::invokeMethod(page.get(), "toggleWith", Q_ARG(QVariant, QVariant()));
  QMetaObject::invokeMethod(page.get(), "toggleWithOther");
  EXPECT_EQ(folder->favoriteCount(), 0);
  // The QML function takes untyped values, so the manager travels as a plain QObject pointer
  // inside a variant.
  QMetaObject::invokeMethod(page.get(), "toggleWith",
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(manager.get()))));
  ASSERT_EQ(folder->favoriteCount(), 1);
  EXPECT_EQ(folder->favorite(0)->name(), "Talabfahrt");
  EXPECT_EQ(folder->favorite(0)->state(), Favorite::Added);
}

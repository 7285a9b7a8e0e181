// The partner service's documents and the partner log-in's reply, as the
// loopback fake of the partner service writes them.

#include "Seeds.h"

#include "partner/FavoritesUpdate.h"
#include "tests/fakes/DeepsearchDocuments.h"

#include <QUrl>

namespace seeds {

void deepsearchSeeds(SeedSet& seeds) {
  seeds.add("deepsearch_xml", "regions", fakes::regionsDocument(fakes::sampleRegions()));
  seeds.add("deepsearch_xml", "regions-empty", fakes::regionsDocument({}));
  // The ampersand and the angle brackets are markup characters in XML, so the second route covers
  // text that needs escaping.
  seeds.add("deepsearch_xml", "topic-routes",
            fakes::topicRoutesDocument({{"t1", "Sonnenrunde", "Durch die Sonne"}, {"t2", "A & B", "<quoted>"}}));
  seeds.add("deepsearch_xml", "topic-route-detail",
            fakes::topicRouteDetailDocument("t1", "Lange Beschreibung", fakes::sampleRoute()));
  seeds.add("deepsearch_xml", "route", fakes::routeDocument(fakes::sampleRoute()));
  seeds.add("deepsearch_xml", "route-empty", fakes::routeDocument(fakes::DeepsearchRoute()));
  std::string deep = fakes::routeDocument(fakes::sampleRoute());
  // The last "</" opens the root's closing tag, so the nested elements land inside the root, after
  // its regular content.
  deep.insert(deep.rfind("</"), nestedElements(kDeepNestingIn256KiB));
  seeds.add("deepsearch_xml", "route-deep", deep);
  seeds.add("deepsearch_xml", "route-deep-utf7", utf7NestedElements(fakes::routeDocument(fakes::sampleRoute()), kUtf7DeepNesting));
  pistora::FavoriteUpdate favorite;
  favorite.state = pistora::FavoriteUpdate::Added;
  favorite.reference = "L1";
  favorite.hasShapes = true;
  favorite.category = "Lifte";
  // Built once and used under two targets: here as a document of its own, and further down among
  // the user documents.
  const QByteArray favorites =
      pistora::favoritesUpdateBody({favorite}, pistora::snowNamespace(QUrl("https://service.example.org")));
  seeds.add("deepsearch_xml", "favorites-update", favorites.toStdString());

  fakes::DeepsearchDiaryDay day;
  // The first ride has a numeric zone offset at both ends; the second has the "Z" form and an
  // empty end time.
  day.rides = {{"L1", "2016-03-12T09:00:00+01:00", "2016-03-12T09:10:00+01:00"}, {"S1", "2016-03-12T09:12:00Z", ""}};
  // Copied after the rides are filled in, so this day still holds them. The withRides flag, not an
  // empty list, is what sets it apart from the first day.
  fakes::DeepsearchDiaryDay other = day;
  other.day = "2016-03-03T00:00:00";
  other.withRides = false;
  seeds.add("deepsearch_user_xml", "diary-list", fakes::diaryInfosDocument({day, other}));
  seeds.add("deepsearch_user_xml", "diary-list-empty", fakes::diaryInfosDocument({}));
  seeds.add("deepsearch_user_xml", "diary", fakes::diaryDocument(day));
  seeds.add("deepsearch_user_xml", "diary-without-rides", fakes::diaryDocument(other));
  // Two regions: the first mixes plain favorites, a route between L1 and S1 and an element name
  // made up for the test, the second holds a single favorite.
  seeds.add("deepsearch_user_xml", "favorites",
            fakes::favoritesDocument({{"tirol",
                                       "stubai",
                                       {fakes::favorite("snow:liftFavorite", "L1"),
                                        fakes::routeFavorite("L1", "S1", "easy", "Vom Lift"),
                                        fakes::favorite("snow:topicRouteFavorite", "T1"),
                                        fakes::favorite("snow:strangeFavorite", "X")}},
                                      {"salzburg", "gastein", {fakes::favorite("snow:poiFavorite", "H1")}}}));
  // The same bytes as the seed above, now given to the reader of user documents.
  seeds.add("deepsearch_user_xml", "favorites-update", favorites.toStdString());

  fakes::PartnerUser user;
  seeds.add("partner_profile", "profile", fakes::loginReply(user));
  // The user object is reused, so the plain profile has to be added before these changes. The name
  // brings a non-ASCII letter and quotes, the token a single backslash (three characters in all),
  // and both quote and backslash need escaping in JSON.
  user.firstName = "Zoë \"Z\"";
  user.token = "a\\b";
  seeds.add("partner_profile", "escaped", fakes::loginReply(user));
  // Written by hand, with the id as a JSON string and few fields beside it.
  seeds.add("partner_profile", "text-id", R"({"user":{"id":"12","firstname":"Eva"},"token":"t"})");
}

} // namespace seeds

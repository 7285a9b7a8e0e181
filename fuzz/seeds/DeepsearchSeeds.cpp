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
  seeds.add("deepsearch_xml", "topic-routes",
            fakes::topicRoutesDocument({{"t1", "Sonnenrunde", "Durch die Sonne"}, {"t2", "A & B", "<quoted>"}}));
  seeds.add("deepsearch_xml", "topic-route-detail",
            fakes::topicRouteDetailDocument("t1", "Lange Beschreibung", fakes::sampleRoute()));
  seeds.add("deepsearch_xml", "route", fakes::routeDocument(fakes::sampleRoute()));
  seeds.add("deepsearch_xml", "route-empty", fakes::routeDocument(fakes::DeepsearchRoute()));
  pistora::FavoriteUpdate favorite;
  favorite.state = pistora::FavoriteUpdate::Added;
  favorite.reference = "L1";
  favorite.hasShapes = true;
  favorite.category = "Lifte";
  const QByteArray favorites =
      pistora::favoritesUpdateBody({favorite}, pistora::snowNamespace(QUrl("https://service.example.org")));
  seeds.add("deepsearch_xml", "favorites-update", favorites.toStdString());

  fakes::PartnerUser user;
  seeds.add("partner_profile", "profile", fakes::loginReply(user));
  user.firstName = "Zoë \"Z\"";
  user.token = "a\\b";
  seeds.add("partner_profile", "escaped", fakes::loginReply(user));
  seeds.add("partner_profile", "text-id", R"({"user":{"id":"12","firstname":"Eva"},"token":"t"})");
}

} // namespace seeds

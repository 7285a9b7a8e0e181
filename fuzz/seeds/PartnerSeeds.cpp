// Seeds of the partner's readers: the documents the loopback partner server
// serves in the tests, and the partner's date and time texts.

#include "Seeds.h"

#include "tests/fakes/PartnerDocuments.h"

namespace seeds {

// Builds one document or text per case and hands it to the add lambda, which puts a selector byte
// in front: 0 lifts, 1 slopes, 2 weather, 3 webcams, 4 ski, 5 plain date and time texts. The
// log-in replies go to a target of their own and carry no such byte.
void partnerSeeds(SeedSet& seeds) {
  using namespace fakes;
  auto add = [&seeds](const std::string& name, char reader, const std::string& text) {
    // The count form of the string constructor keeps the byte even when it is '\0', which would
    // end a C string.
    seeds.add("partner_report", name, std::string(1, reader) + text);
  };

  PartnerLift open{"12", "opened", "5", "Top", "B", "Resort B"};
  PartnerLift odd{"12a", "open", "12a", "Valley", "A", "Resort A"};
  odd.openingStart = "8-30-15";
  odd.seasonStart = "Dec 5, 2016 12:15:00 PM";
  add("lifts", '\0', liftsDocument({{"4a", {open, odd}}, {"4b", {PartnerLift{"13", "closed"}}}, {"5", {}}}));
  add("lifts_feed", '\0', bigLiftsFeed(20, 3, 4));
  add("slopes", '\1',
      slopesDocument({{"4a", {PartnerSlope{"S2", "closed", "x", "Black", "hard"}, PartnerSlope{"S1"}}}}));
  add("slopes_feed", '\1', bigSlopesFeed(20, 3, 4));

  PartnerWeather weather;
  weather.areaRid = "4b";
  weather.forecast = {{"Dec 6, 2016 9:00:00 AM", "3 sunny"}, {"Dec 5, 2016 9:00:00 PM", "12"}};
  // Copied after the forecast is filled, so cut holds both earlier entries plus a third whose text
  // has no leading number.
  PartnerWeather cut = weather;
  cut.forecast.push_back({"Dec 7, 2016 9:00:00 AM", "sunny"});
  add("weather", '\2', weatherDocument({weather, cut}));

  PartnerWebcam image, frame, feratel;
  frame.type = "iFrame";
  feratel.type = "Feratel";
  add("webcams", '\3', webcamsDocument({{"4a", {image, frame, feratel}}}));

  add("ski", '\4',
      skiDocument({{"Crestround counterclockwise"}, {"The Old Front"}, {"Other"}},
                  {{"n1", "Dec 31, 2016 11:00:00 PM", "Old"}, {"n2", "Jan 2, 2017 1:00:00 AM", "New"},
                   {"n3", "soon", "Undated"}}));

  // Seeds text0 to text6 follow the order here, so inserting a text in the middle renames those
  // after it.
  const char* texts[] = {"Dec 5, 2016 9:30:00 PM", "Dec 5, 2016 12:15:00 AM", "Dec 05 2016 09:30:00",
                         "Jan  2,   2017\t1:00:00 AM", "08:30", "8-30-15", "-1:30"};
  int n = 0;
  for (const char* text : texts)
    add("text" + std::to_string(n++), '\5', text);

  // Log-in replies as the partner server of the tests gives them.
  seeds.add("partner_login", "success", loginReply(loginProfile(0, "")));
  seeds.add("partner_login", "refused", loginReply(loginProfile(3, "wrong password")));
  // The code is passed as the string "0" here, where the success case passes the number 0.
  seeds.add("partner_login", "text_code", loginReply(loginProfile("0", ""), "soap12"));
  seeds.add("partner_login", "not_json", loginReply("no profile"));
}

} // namespace seeds

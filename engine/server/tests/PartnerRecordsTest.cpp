// The partner's records as read from stored documents, and its date, time
// and colour texts.

#include "engine/server/VMInformation.h"
#include "engine/server/WebHelpers.h"
#include "tests/fakes/PartnerDocuments.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

using namespace server_communication;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using boost::posix_time::time_from_string;

namespace {

ptime at(const char* text) { return time_from_string(text); }

// Unreadable text gives not_a_date_time and no exception, so a caller has to test the result.
TEST(PartnerDateTest, ReadsThePartnersDateTexts) {
  // PM adds 12 to hours below 12, so 9:30 PM is 21:30, while 12:15 AM becomes 00:15 and 12:15 PM
  // stays. Only upper-case "PM" counts: with "pm" the hour remains 9. A minute of 60 carries into
  // the hour, giving 22:00 for 9:60 PM, but a day outside its month fails, as Feb 31 does. Two
  // digits at most are taken for the day, so "Dec 123," is the 12th.
  const struct {
    const char* text;
    ptime expected;
  } cases[] = {
      {"Dec 5, 2016 9:30:00 PM", at("2016-12-05 21:30:00")},
      {"Dec 5, 2016 9:30:00 AM", at("2016-12-05 09:30:00")},
      {"Dec 5, 2016 12:15:00 AM", at("2016-12-05 00:15:00")},
      {"Dec 5, 2016 12:15:00 PM", at("2016-12-05 12:15:00")},
      {"Dec 15, 2016 11:05:09 PM", at("2016-12-15 23:05:09")},
      {"Jan  2,   2017\t1:00:00 AM", at("2017-01-02 01:00:00")},
      // Without AM or PM the last three characters still go; the rest,
      // "Dec 05 2016 09:30", reads without its seconds.
      {"Dec 05 2016 09:30:15", at("2016-12-05 09:30:00")},
      {"Dec 05 2016 09:30:00 XX", at("2016-12-05 09:30:00")},
      {"garbage", ptime(boost::posix_time::not_a_date_time)},
      {"", ptime(boost::posix_time::not_a_date_time)},
      {"PM", ptime(boost::posix_time::not_a_date_time)},
      {"Feb 31, 2016 9:30:00 AM", ptime(boost::posix_time::not_a_date_time)},
      {"Feb 29, 2016 12:00:00 AM", at("2016-02-29 00:00:00")},
      {"Feb 29, 2017 12:00:00 AM", ptime(boost::posix_time::not_a_date_time)},
      {"Jul 4, 2016 12:59:59 PM", at("2016-07-04 12:59:59")},
      {"Jul 04, 2016 01:02:03 PM", at("2016-07-04 13:02:03")},
      // Fields past their range carry over, as the general reading has it.
      {"Dec 5, 2016 9:60:00 PM", at("2016-12-05 22:00:00")},
      {"Dec 5, 2016 0:30:00 AM", at("2016-12-05 00:30:00")},
      {"Dec 5, 2016 13:30:00 AM", at("2016-12-05 13:30:00")},
      {"dec 5, 2016 9:30:00 PM", at("2016-12-05 21:30:00")},
      {"Dec 5, 2016 9:30:00 pm", at("2016-12-05 09:30:00")},
      {"Dec 123, 2016 9:30:00 PM", at("2016-12-12 21:30:00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ptime read = parseSuperUglyVMDateTimeString(c.text);
    // The unset time has its own branch so that a failure prints what was read where nothing was
    // expected.
    if (c.expected.is_not_a_date_time())
      EXPECT_TRUE(read.is_not_a_date_time()) << read;
    else
      EXPECT_EQ(c.expected, read);
  }
}

TEST(PartnerDateTest, ReadsTimesOfDay) {
  // A colon and a dash both separate, and a run of them counts as one. At least two fields are
  // needed: "7" alone gives 00:00:00, not seven o'clock. A fourth field is ignored.
  const struct {
    const char* text;
    time_duration expected;
  } cases[] = {
      {"08:30", time_duration(8, 30, 0)},   {"8-30-15", time_duration(8, 30, 15)},
      {"7", time_duration(0, 0, 0)},        {"", time_duration(0, 0, 0)},
      {"8::30", time_duration(8, 30, 0)},   {"16:45:10:99", time_duration(16, 45, 10)},
      {"+1:05", time_duration(1, 5, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, parseTimeString(c.text));
  }
  // The dash is a separator and no sign, so "-1:30" begins with one just as "8:30:" ends with one,
  // and both raise. Only a wholly empty text is accepted as zero.
  for (const char* bad : {"-1:30", "8:3x", "8:30:", "a:b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseTimeString(bad), boost::bad_lexical_cast);
  }
}

TEST(PartnerColourTest, KeysAndTranslations) {
  // The key depends on the region and the direction: clockwise gives orange in 13 and violet in
  // 14, the other way green and red. Region 12 stands for those without a key.
  EXPECT_EQ("orange", getColorKey(13, true));
  EXPECT_EQ("green", getColorKey(13, false));
  EXPECT_EQ("violet", getColorKey(14, true));
  EXPECT_EQ("red", getColorKey(14, false));
  EXPECT_EQ("", getColorKey(12, true));
  // The third object is made with "fr", which is not supported: it reports "en" as its language
  // and leaves the keys untranslated.
  const VMInformation de("de", 1, 12), it("it", 1, 12), en("fr", 1, 12);
  EXPECT_EQ("grün", de.translateColor("green"));
  EXPECT_EQ("violett", de.translateColor("violet"));
  EXPECT_EQ("arancione", it.translateColor("orange"));
  EXPECT_EQ("green", en.translateColor("green"));
  EXPECT_EQ("en", en.language());
  // A key without a translation is returned as it came.
  EXPECT_EQ("blue", de.translateColor("blue"));
}

TEST(PartnerRegionCodesTest, TwoCodesForSplitRegions) {
  const VMInformation info("en", 1, 14);
  // Regions 0 and 15 lie outside the 1 and 14 given to the constructor. Region 13 lies between
  // them and still has no codes, so a caller must be ready for an empty list there too.
  EXPECT_TRUE(info.regionCodes(0).empty());
  EXPECT_EQ(std::vector<std::string>({"4a", "4b"}), info.regionCodes(4));
  EXPECT_EQ(std::vector<std::string>({"10a", "10b"}), info.regionCodes(10));
  EXPECT_EQ(std::vector<std::string>({"12"}), info.regionCodes(12));
  EXPECT_TRUE(info.regionCodes(13).empty());
  EXPECT_TRUE(info.regionCodes(15).empty());
}

// A client's stored documents, filled the way the update thread fills them.
class PartnerInformationTest : public ::testing::Test {
protected:
  // The language is a parameter so that a derived fixture can run on the same documents in another
  // one. The region documents are allocated here because put() assigns through document().
  explicit PartnerInformationTest(const char* language = "en") : m_info(language, 1, 12) {
    m_info.allocateRegionDocuments();
  }
  // code is the index into the region's codes, not the code itself: for region 4, 0 is "4a" and 1
  // is "4b". Storing a document replaces the previous one but leaves records that were already
  // read as they are.
  void put(VMInformation::Kind kind, int region, std::size_t code, const std::string& text) {
    m_info.document(kind, region, code) = parseResponse(text);
  }

  VMInformation m_info;
};

using fakes::PartnerArea;
using fakes::PartnerLift;
using fakes::PartnerSlope;

TEST_F(PartnerInformationTest, LiftsOfBothCodesGroupedByResort) {
  PartnerLift b1{"L1", "opened", "5", "Top", "B", "Resort B"};
  PartnerLift a1{"L2", "closed", "7", "Ridge", "A", "Resort A"};
  PartnerLift a2{"L3", "open", "12a", "Valley", "A", "Another name for A"};
  PartnerLift a3{"L4", "opened", "3", "Nursery", "A", "Resort A"};
  PartnerLift other{"L9", "opened", "1", "Elsewhere", "C", "Resort C"};
  // Area 5a sits in a document of region 4 but is not one of its codes, so its lift must not
  // appear.
  put(VMInformation::Lifts, 4, 0, fakes::liftsDocument({{"4a", {b1, a1, a2}}, {"5a", {other}}}));
  put(VMInformation::Lifts, 4, 1, fakes::liftsDocument({{"4b", {a3}}}));

  const std::vector<VMRegionLiftData> data = m_info.getLiftData(4);
  // The three groups are A and B from area 4a and A again from 4b. Resort A is not merged across
  // the two codes.
  ASSERT_EQ(3u, data.size());
  // Area 4a: resort A before B; groups do not carry over into area 4b.
  EXPECT_EQ("A", data[0].skiresortRid);
  ASSERT_EQ(2u, data[0].lifts.size());
  // L3 comes before L2 although it was listed later and has the higher rid, because its number is
  // 0 and that of L2 is 7.
  EXPECT_EQ("L3", data[0].lifts[0].rid);  // "12a" reads as 0
  EXPECT_EQ(0u, data[0].lifts[0].number);
  EXPECT_EQ(2, data[0].lifts[0].state);   // "open" is no state
  EXPECT_EQ("L2", data[0].lifts[1].rid);
  // Only state 1, from the text "opened", counts as open. Resort A has one closed lift and one of
  // unknown state 2, which makes 0.
  EXPECT_EQ(0u, data[0].openLifts);
  EXPECT_EQ("B", data[1].skiresortRid);
  EXPECT_EQ(1u, data[1].openLifts);
  EXPECT_EQ("A", data[2].skiresortRid);
  EXPECT_EQ("L4", data[2].lifts[0].rid);

  // The values checked here that b1 does not set come from the defaults of PartnerLift.
  const VMLift& top = data[1].lifts[0];
  EXPECT_EQ("Top", top.name);
  EXPECT_EQ(3u, top.lifttypeId);
  EXPECT_EQ("Chair lift", top.lifttypeName);
  EXPECT_EQ(2400u, top.capacity);
  EXPECT_EQ(at("2016-12-05 09:30:00"), top.seasonStart);
  EXPECT_EQ(at("2017-04-17 16:00:00"), top.seasonEnd);
  EXPECT_EQ(time_duration(8, 30, 0), top.openingStart);
  EXPECT_EQ(time_duration(16, 45, 0), top.openingEnd);
  EXPECT_EQ("Runs daily", top.infoText);

  // The first name seen for a resort stays.
  EXPECT_EQ("Resort A", m_info.getSkiresortName("A"));
  // Names are gathered only from areas that belong to the region, so resort C, found in 5a alone,
  // stays unknown.
  EXPECT_EQ("", m_info.getSkiresortName("C"));
  EXPECT_EQ("Valley", m_info.getLift("L3").name);
  // An unknown rid gives a default lift and no exception; its empty rid is the sign that nothing
  // was found.
  EXPECT_EQ(VMLift().state, m_info.getLift("nope").state);
  EXPECT_EQ("", m_info.getLift("nope").rid);
}

// getLift() answers from records that getLiftData() built, not from the stored document. The state
// therefore stays 0 after the second put() and becomes 1 only once the region is queried again.
TEST_F(PartnerInformationTest, LookupFollowsTheLatestQuery) {
  put(VMInformation::Lifts, 1, 0, fakes::liftsDocument({{"1", {PartnerLift{"L1", "closed"}}}}));
  m_info.getLiftData(1);
  EXPECT_EQ(0, m_info.getLift("L1").state);
  put(VMInformation::Lifts, 1, 0, fakes::liftsDocument({{"1", {PartnerLift{"L1", "opened"}}}}));
  EXPECT_EQ(0, m_info.getLift("L1").state);  // served from the one-entry cache
  m_info.getLiftData(1);
  EXPECT_EQ(1, m_info.getLift("L1").state);
}

TEST_F(PartnerInformationTest, SlopesSortedByRid) {
  PartnerSlope s2{"S2", "closed", "x", "Black", "hard"};
  PartnerSlope s1{"S1", "opened", "4", "Blue", "easy"};
  PartnerSlope s3{"S10", "opened", "9", "Odd", "extreme"};
  // The slopes go in as S2, S1, S10 and come out as S1, S10, S2: rids are compared as text, where
  // "S10" precedes "S2".
  put(VMInformation::Slopes, 7, 0, fakes::slopesDocument({{"7", {s2, s1, s3}}}));
  const auto data = m_info.getSlopeData(7);
  ASSERT_EQ(1u, data.size());
  ASSERT_EQ(3u, data[0].slopes.size());
  EXPECT_EQ("S1", data[0].slopes[0].rid);
  EXPECT_EQ("S10", data[0].slopes[1].rid);
  EXPECT_EQ("S2", data[0].slopes[2].rid);
  EXPECT_EQ(0, data[0].slopes[0].difficulty);
  // Easy is 0 and hard is 2; a type that is not known becomes 3, and its text is kept in slopetype
  // for display.
  EXPECT_EQ(3, data[0].slopes[1].difficulty);
  EXPECT_EQ("extreme", data[0].slopes[1].slopetype);
  EXPECT_EQ(2, data[0].slopes[2].difficulty);
  // The number text "x" reads as 0 and does not raise.
  EXPECT_EQ(0u, data[0].slopes[2].number);
  EXPECT_EQ(4u, data[0].slopes[0].number);
  EXPECT_EQ("Black", m_info.getSlope("S2").name);
}

TEST_F(PartnerInformationTest, WeatherForecastSortedAndCutAtABadValue) {
  fakes::PartnerWeather good;
  good.areaRid = "3";
  good.name = "Summit";
  // The later day is listed first, so the order checked below can only come from sorting. The code
  // of an entry is its leading number: "3 sunny" gives 3.
  good.forecast = {{"Dec 6, 2016 9:00:00 AM", "3 sunny"}, {"Dec 5, 2016 9:00:00 PM", "12"}};
  fakes::PartnerWeather bad;
  bad.areaRid = "3b";
  // The times "A" and "C" are no dates, but that does not stop the reading; the missing number in
  // the second entry does.
  bad.forecast = {{"A", "1 rain"}, {"B", "sunny"}, {"C", "2"}};
  put(VMInformation::Weather, 3, 0, fakes::weatherDocument({good, bad}));

  const auto data = m_info.getWeatherData(3);
  ASSERT_EQ(2u, data.size());
  EXPECT_EQ("3", data[0].rid);
  EXPECT_EQ("Summit", data[0].name);
  ASSERT_EQ(2u, data[0].forecast.size());
  EXPECT_EQ(at("2016-12-05 21:00:00"), data[0].forecast[0].first);
  EXPECT_EQ(12, data[0].forecast[0].second);
  EXPECT_EQ(3, data[0].forecast[1].second);
  EXPECT_EQ(12u, data[0].slopesOpened);
  EXPECT_EQ(20u, data[0].slopesTotal);
  EXPECT_EQ(4, data[0].mountainIcon);
  EXPECT_EQ(120u, data[0].mountainSnowDepth);
  EXPECT_FLOAT_EQ(25.5f, data[0].mountainWindspeed);
  EXPECT_FLOAT_EQ(-7.5f, data[0].mountainTemperature);
  EXPECT_EQ(2, data[0].valleyIcon);
  EXPECT_FLOAT_EQ(1.5f, data[0].valleyTemperature);

  // "sunny" has no code: the record keeps what came before it.
  EXPECT_EQ("3b", data[1].rid);
  ASSERT_EQ(1u, data[1].forecast.size());
  EXPECT_EQ(1, data[1].forecast[0].second);
  // Both areas use the same default counts, yet this one shows 0 and not 12: the fields that
  // follow the forecast are no longer read after the bad entry, and no exception reaches the
  // caller.
  EXPECT_EQ(0u, data[1].slopesOpened);
  EXPECT_EQ(0, data[1].mountainIcon);
}

TEST_F(PartnerInformationTest, WebcamsByType) {
  fakes::PartnerWebcam image, frame, feratel, unknown;
  frame.type = "iFrame";
  feratel.type = "Feratel";
  unknown.type = "Video";
  // The second area has no webcams and still gets a record of its own, unlike a lift area, which
  // gives one record for each resort.
  put(VMInformation::Webcams, 9, 0, fakes::webcamsDocument({{"9", {image, frame, feratel, unknown}}, {"9", {}}}));
  const auto data = m_info.getWebcamData(9);
  ASSERT_EQ(2u, data.size());
  ASSERT_EQ(4u, data[0].webcams.size());
  EXPECT_TRUE(data[1].webcams.empty());
  // An image is type 1, an iFrame 2 and Feratel 3; any other type text becomes 0 but the webcam is
  // kept. Feratel is identified by its number and has no URL.
  EXPECT_EQ(1, data[0].webcams[0].type);
  EXPECT_EQ("https://cams.example.org/top.jpg", data[0].webcams[0].url);
  EXPECT_EQ(2, data[0].webcams[1].type);
  EXPECT_EQ("https://cams.example.org/live", data[0].webcams[1].url);
  EXPECT_EQ(3, data[0].webcams[2].type);
  EXPECT_EQ(77u, data[0].webcams[2].feratelId);
  EXPECT_EQ("", data[0].webcams[2].url);
  EXPECT_EQ(0, data[0].webcams[3].type);
}

TEST_F(PartnerInformationTest, BadDocumentsRaiseOrContributeNothing) {
  // An area rid without digits and a lift type that is no number raise.
  put(VMInformation::Lifts, 1, 0, fakes::liftsDocument({{"abc", {PartnerLift{"L1"}}}}));
  // The exception leaves getLiftData() itself, so one bad area rid costs the caller the whole
  // region and not just that area.
  EXPECT_THROW(m_info.getLiftData(1), boost::bad_lexical_cast);
  PartnerLift badType{"L2"};
  badType.lifttypeRid = "chair";
  put(VMInformation::Lifts, 1, 0, fakes::liftsDocument({{"1", {badType}}}));
  EXPECT_THROW(m_info.getLiftData(1), boost::bad_lexical_cast);
  // Text where a number stands is a type error.
  put(VMInformation::Slopes, 1, 0, R"({"skiareas":[{"rid":"1","slopes":[{"rid":"S","pid":"seven"}]}]})");
  // The type error comes from the JSON library, so a caller that catches only bad_lexical_cast
  // would miss it.
  EXPECT_THROW(m_info.getSlopeData(1), Json::Exception);
  // Documents without areas, never loaded or of another shape give nothing.
  for (const char* text : {"null", "{}", R"({"skiareas":{}})", "[1,2]", "\"text\""}) {
    SCOPED_TRACE(text);
    put(VMInformation::Lifts, 2, 0, text);
    EXPECT_TRUE(m_info.getLiftData(2).empty());
  }
  // Region 12 is allocated but was never filled, and 40 is beyond the fixture's last region; both
  // give an empty list.
  EXPECT_TRUE(m_info.getLiftData(12).empty());
  EXPECT_TRUE(m_info.getLiftData(40).empty());
}

class GermanPartnerInformationTest : public PartnerInformationTest {
protected:
  // TEST_F needs a fixture that can be made without arguments, so the language is fixed by a class
  // of its own.
  GermanPartnerInformationTest() : PartnerInformationTest("de") {}
};

TEST_F(GermanPartnerInformationTest, CircuitsByNameAndNewsNewestFirst) {
  // Region and direction are found from the circuit's name: "Crestround" belongs to 13 and "The
  // Old Front" to 14. Both "counterclockwise" and "counter-clockwise" mark the other direction,
  // and a name with neither is clockwise.
  const std::string ski = fakes::skiDocument(
      {{"Crestround counterclockwise"}, {"Crestround"}, {"The Old Front counter-clockwise", "closed"}, {"Other"}},
      {{"n1", "Dec 31, 2016 11:00:00 PM", "Old"},
       {"n2", "Jan 2, 2017 1:00:00 AM", "New"},
       {"n3", "soon", "Undated"}});
  m_info.skiDocument() = parseResponse(ski);

  const auto crest = m_info.getRegionSkiCircuits(13);
  ASSERT_EQ(2u, crest.size());
  EXPECT_FALSE(crest[0].clockwise);
  EXPECT_EQ("green", crest[0].colorKey);
  // The key stays in English for the program, while color holds its translation: green becomes
  // "grün" here, and red "rot" for region 14.
  EXPECT_EQ("grün", crest[0].color);
  EXPECT_EQ("Crestround counterclockwise (de)", crest[0].name);
  EXPECT_EQ(13, crest[0].circuitRegion);
  EXPECT_EQ(1, crest[0].state);
  EXPECT_EQ(at("2017-01-02 08:00:00"), crest[0].updateDate);
  EXPECT_TRUE(crest[1].clockwise);
  EXPECT_EQ("orange", crest[1].colorKey);
  const auto front = m_info.getRegionSkiCircuits(14);
  ASSERT_EQ(1u, front.size());
  EXPECT_EQ("rot", front[0].color);
  EXPECT_EQ(0, front[0].state);
  // Region -1 collects the circuits whose name fits no region; they have no colour key.
  const auto other = m_info.getRegionSkiCircuits(-1);
  ASSERT_EQ(1u, other.size());
  EXPECT_EQ("", other[0].colorKey);

  const auto news = m_info.getNews();
  ASSERT_EQ(3u, news.size());
  // The item dated "soon" has no readable date and sorts before the dated ones. January 2017 then
  // precedes December 2016, so the dates are compared as times and not as text.
  EXPECT_EQ("Undated (de)", news[0].headline);
  EXPECT_EQ("New (de)", news[1].headline);
  EXPECT_EQ("Old (de)", news[2].headline);
  EXPECT_EQ("New title (de)", news[1].title);
  EXPECT_EQ("New short (de)", news[1].shortText);
  EXPECT_EQ("New detail (de)", news[1].detailText);
  EXPECT_EQ("https://news.example.org/1.jpg", news[1].image);
}

TEST_F(PartnerInformationTest, NewsAndCircuitsOfOddDocuments) {
  // No ski document has been stored yet, and both queries must cope with that.
  EXPECT_TRUE(m_info.getNews().empty());
  EXPECT_TRUE(m_info.getRegionSkiCircuits(13).empty());
  m_info.skiDocument() = parseResponse(R"({"ski-circuits":{},"news":null})");
  EXPECT_TRUE(m_info.getNews().empty());
  EXPECT_TRUE(m_info.getRegionSkiCircuits(13).empty());
  // A list of the wrong shape counts as empty, but an element that is no object inside a proper
  // array raises.
  m_info.skiDocument() = parseResponse(R"({"news":[1]})");
  EXPECT_THROW(m_info.getNews(), Json::Exception);
}

TEST(PartnerOpenStateTest, WalksWholeFeedsSkippingBadItems) {
  // A rid has to be a whole number, as text or as a JSON number: "12a" and the empty text are
  // skipped, "-4" and 9 are taken. A state that is an object drops its item, while a missing one
  // gives 2.
  const Json::Value feed = parseResponse(
      R"({"skiareas":[{"rid":"1","lifts":[{"rid":"12","state":"opened"},{"rid":"12a","state":"opened"},
          {"rid":"","state":"closed"},{"rid":"-4","state":"closed"},{"rid":"7","state":{}},{"rid":"8"}]},
          "not an area",{"rid":"2","lifts":"none"},{"rid":"3","lifts":[{"rid":9,"state":"closed"}]}]})");
  std::vector<std::pair<int, int>> seen;
  // The walk ignores area rids and covers the whole feed, so a bad area or a "lifts" that is no
  // array costs only itself: lift 9 of the last area is still reported, in document order.
  VMInformation::forEachOpenState(feed, "lifts", [&](int id, unsigned char state) { seen.emplace_back(id, state); });
  const std::vector<std::pair<int, int>> expected = {{12, 1}, {-4, 0}, {8, 2}, {9, 0}};
  EXPECT_EQ(expected, seen);
}

} // namespace

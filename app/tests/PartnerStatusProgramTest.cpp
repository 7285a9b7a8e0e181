// The real program on the sample region in partner mode
// (OPENSTATUS_VMS_MODE): with the partner's information host and account in
// the dataset's configuration it polls the loopback partner service for the
// lifts' and slopes' open states; without a host it polls nothing and says
// so once.

#include "ProgramFixture.h"

#include "tests/fakes/PartnerDocuments.h"
#include "tests/fakes/PartnerServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>

namespace fs = boost::filesystem;
using programrun::Process;
using testsupport::readFile;

namespace {

const char* const kNoHost = "no partner information host configured (SERVER_COMMUNICATION_VMS/INFO_BASE_URL)";

class PartnerStatusProgramTest : public programrun::ProgramFixture {
protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    m_partner.setDocument("lifts", "", fakes::liftsDocument({{"1", {fakes::PartnerLift{"12", "opened"}}}}));
    m_partner.setDocument("slopes", "", fakes::slopesDocument({}));
    serveUpdateStatus();
  }

  // The sample's files beside a configuration in partner mode with the
  // extra keys.
  fs::path dataset(const std::string& keys) {
    const fs::path folder = m_env.dir() / "dataset";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(programrun::kSample))
      if (entry.path().filename() != "korvane-sample.ini")
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    return m_env.dir().write("dataset/korvane-sample.ini", "OPENSTATUS_VMS_MODE = 1\n" +
                                                              readFile(programrun::kSampleConfiguration) + "\n" +
                                                              keys);
  }

  fakes::PartnerServer m_partner;
};

TEST_F(PartnerStatusProgramTest, WithTheHostAndAccountOfTheConfigurationTheOpenStatesArePolled) {
  const fs::path configuration =
      dataset("[SERVER_COMMUNICATION_VMS]\nINFO_BASE_URL = " + m_partner.baseUrl() + "\nINFO_USER = " +
              m_partner.user() + "\nINFO_PASSWORD = " + m_partner.password() + "\n");
  Process korvane(KORVANE_PROGRAM, {"--configuration-file", configuration.string()}, start());
  // The whole feeds, asked with the configured account (a wrong one is
  // refused without a document).
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return m_partner.hits("lifts", "") >= 1 && m_partner.hits("slopes", "") >= 1; }, 120.0 * programrun::kWaitFactor))
      << log();
  korvane.terminate();
  korvane.wait();
  EXPECT_EQ(log().find(kNoHost), std::string::npos) << log();
}

TEST_F(PartnerStatusProgramTest, WithoutAHostNothingIsPolledAndOneLineSaysSo) {
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", std::string("wait:1500"));
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  const fs::path configuration = dataset("");
  Process korvane(KORVANE_PROGRAM, {"--configuration-file", configuration.string()}, start());
  ASSERT_EQ(korvane.wait(120000), 0) << log();
  EXPECT_NE(log().find("viewer test: first refined frame"), std::string::npos) << log();
  const std::string text = log();
  const std::size_t first = text.find(kNoHost);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(kNoHost, first + 1), std::string::npos) << text;
  EXPECT_EQ(m_partner.reportRequests(), 0u);
}

} // namespace

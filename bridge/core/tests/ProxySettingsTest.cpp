// The proxy file's exact bytes, what loading keeps, the replacement of the
// file through a temporary one, and the process-wide proxy apply() installs.

#include "bridge/core/ProxySettings.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"

#include <QNetworkProxy>
#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using qmlbridge::ProxySettings;

namespace {

// The tests drive ProxySettings through its whole cycle: setters change an object, save() writes
// the proxy file, and a second object loads it back, so that what is checked came from the disk
// and not from memory. kDeclaration starts both the expected files and those written by hand. The
// tests that touch files or the process-wide proxy begin with a BridgeTestEnvironment, whose
// dataPath() is where save() and load() look when given no path. apply() is a separate step that
// changes only the process's proxy, and use() joins port parsing, setting, saving and applying.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

} // namespace

TEST(ProxySettings, SavesTheDeclarationAndThreeElementsWithoutWhiteSpace) {
  bridgetest::BridgeTestEnvironment env;
  ProxySettings settings;
  settings.setActive(true);
  settings.setHostName("p.local");
  settings.setPort(3128);
  settings.save();
  EXPECT_EQ(testsupport::readFile(env.dataPath() / "proxy.cfg"),
            kDeclaration + "<active>true</active><hostName>p.local</hostName><port>3128</port>");

  // Host names are UTF-8 with the XML entities.
  settings.setActive(false);
  settings.setHostName(QString::fromUtf8("pr\xC3\xB6xy&<1>"));
  settings.save();
  // The port was not set again, so 3128 carries over from the first save. The characters & < >
  // become entities, while the two UTF-8 bytes of the accented letter are written as they are.
  EXPECT_EQ(testsupport::readFile(env.dataPath() / "proxy.cfg"),
            kDeclaration + "<active>false</active><hostName>pr\xC3\xB6xy&amp;&lt;1&gt;</hostName><port>3128</port>");
  ProxySettings loaded;
  loaded.load();
  EXPECT_EQ(loaded.hostName(), QString::fromUtf8("pr\xC3\xB6xy&<1>"));
  EXPECT_FALSE(loaded.active());
  EXPECT_EQ(loaded.port(), 3128);
  // The temporary file must be gone once a save has succeeded.
  EXPECT_FALSE(fs::exists(env.dataPath() / "proxy.cfg.tmp"));
}

TEST(ProxySettings, LoadingKeepsWhatTheFileLacksOrCannotSay) {
  bridgetest::BridgeTestEnvironment env;
  // The last three fields are the state expected after load() has run over an object holding
  // inactive, "old" and 1234; what only labels a failure.
  struct Case {
    const char* what;
    std::string content;
    bool active;
    const char* host;
    int port;
  };
  // Elements are judged one by one: in "active yes" the unreadable flag is skipped, yet port 99 is
  // taken. A syntax error is different: the readable active element before it is dropped too, so
  // nothing of a malformed file reaches the object.
  const Case cases[] = {
      {"whole file", "<active>true</active><hostName>h</hostName><port>8080</port>", true, "h", 8080},
      {"digits for active", "<active>1</active>", true, "old", 1234},
      {"no port", "<active>true</active><hostName>h</hostName>", true, "h", 1234},
      {"active yes", "<active>yes</active><port>99</port>", false, "old", 99},
      {"port not a number", "<port>eighty</port><hostName>h</hostName>", false, "h", 1234},
      {"syntax error", "<active>true</active><port>", false, "old", 1234},
      {"empty", "", false, "old", 1234},
  };
  for (const Case& c : cases) {
    const fs::path file = env.dir().write("case.cfg", kDeclaration + c.content);
    ProxySettings settings;
    // "old" and 1234 differ from the defaults, an empty host and 80, so a value that was kept can
    // be told from one that was reset.
    settings.setHostName("old");
    settings.setPort(1234);
    settings.load(file);
    EXPECT_EQ(settings.active(), c.active) << c.what;
    EXPECT_EQ(settings.hostName().toStdString(), c.host) << c.what;
    EXPECT_EQ(settings.port(), c.port) << c.what;
  }
  // A missing file leaves the defaults.
  ProxySettings settings;
  settings.load();
  EXPECT_FALSE(settings.active());
  EXPECT_TRUE(settings.hostName().isEmpty());
  EXPECT_EQ(settings.port(), 80);
}

// Each file is loaded, saved and loaded again. The second load is the real proof: it succeeds only
// if the first object wrote a file that parses.
TEST(ProxySettings, AHostNameWithAControlCharacterIsCleanedAndTheProxyKept) {
  // "&#0;" once loaded as a raw NUL, was saved so and set the file aside as
  // broken at the next start: the user's proxy was lost.
  bridgetest::BridgeTestEnvironment env;
  // The second row puts controls between the letters of "proxy": 1, 0x1F, 127, tab, line feed and
  // carriage return all vanish. In the third, U+0085 goes but the accented letter stays, so the
  // filter drops control characters and not everything beyond ASCII.
  const struct {
    const char* host;
    const char* clean;
  } cases[] = {
      {"proxy&#0;.example", "proxy.example"},
      {"&#1;p&#x1F;r&#127;o&#x9;x&#10;y&#13;", "proxy"},
      {"pr\xC3\xB6xy&#x85;", "pr\xC3\xB6xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    env.dir().write("appdata/proxy.cfg", kDeclaration + "<active>true</active><hostName>" + c.host +
                                     "</hostName><port>3128</port>");
    ProxySettings loaded;
    loaded.load();
    EXPECT_EQ(loaded.hostName(), QString::fromUtf8(c.clean));
    loaded.save();
    ProxySettings next;
    next.load();
    EXPECT_TRUE(fs::exists(env.dataPath() / "proxy.cfg")) << "not set aside";
    EXPECT_FALSE(fs::exists(env.dataPath() / "proxy.cfg.broken"));
    EXPECT_TRUE(next.active());
    EXPECT_EQ(next.hostName(), QString::fromUtf8(c.clean));
    EXPECT_EQ(next.port(), 3128);
  }
  ProxySettings typed;
  // The setter cleans like load() does. Tab, U+0001 and an unpaired surrogate are dropped, leaving
  // "abc"; the surrogate is appended as a QChar because valid UTF-8 cannot carry one.
  typed.setHostName(QString::fromUtf8("a\tb\x01") + QChar(0xD800) + "c");
  EXPECT_EQ(typed.hostName(), "abc");
}

TEST(ProxySettings, SignalsOnlyRealChanges) {
  bridgetest::BridgeTestEnvironment env;
  ProxySettings settings;
  QSignalSpy active(&settings, &ProxySettings::activeChanged);
  QSignalSpy host(&settings, &ProxySettings::hostNameChanged);
  QSignalSpy port(&settings, &ProxySettings::portChanged);
  // These three values equal the defaults of a new object, so no setter may emit.
  settings.setActive(false);
  settings.setHostName("");
  settings.setPort(80);
  EXPECT_EQ(active.count() + host.count() + port.count(), 0);
  // load() follows the same rule: active and host differ from the defaults and emit once each,
  // while port 80 is already the value and stays silent.
  settings.load(env.dir().write("p.cfg", kDeclaration + "<active>true</active><hostName>h</hostName><port>80</port>"));
  EXPECT_EQ(active.count(), 1);
  EXPECT_EQ(host.count(), 1);
  EXPECT_EQ(port.count(), 0);
}

TEST(ProxySettings, AFailedSaveLeavesThePreviousFile) {
  bridgetest::BridgeTestEnvironment env;
  ProxySettings settings;
  settings.setHostName("first");
  settings.save();
  // Taken after the first save, so the later comparison covers every byte of the file and not just
  // the host name.
  const std::string before = testsupport::readFile(env.dataPath() / "proxy.cfg");
  // The temporary file cannot be made.
  fs::create_directories(env.dataPath() / "proxy.cfg.tmp");
  settings.setHostName("second");
  settings.save();
  // The object now holds "second" while the file still holds "first": a failed save does not roll
  // the object back.
  EXPECT_EQ(testsupport::readFile(env.dataPath() / "proxy.cfg"), before);

  // A missing folder: nothing is written, nothing thrown.
  settings.save(env.dataPath() / "missing" / "proxy.cfg");
  EXPECT_FALSE(fs::exists(env.dataPath() / "missing"));
}

TEST(ProxySettings, AppliesAnHttpProxyWhenActiveAndNoneOtherwise) {
  bridgetest::BridgeTestEnvironment env;
  ProxySettings settings;
  settings.setActive(true);
  settings.setHostName("proxy.local");
  settings.setPort(3128);
  settings.apply();
  QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(proxy.hostName(), "proxy.local");
  EXPECT_EQ(proxy.port(), 3128);
  // Installing the proxy and storing it are independent; a caller that wants both must call save()
  // as well or go through use().
  EXPECT_FALSE(fs::exists(env.dataPath() / "proxy.cfg")) << "apply does not save";

  // Host and port stay set, so the active flag alone decides between the HTTP proxy and none.
  settings.setActive(false);
  settings.apply();
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

TEST(ProxySettings, ReadsATypedPortOnlyWhenItIsAWholePortNumber) {
  // The result has three kinds: 1 to 65535 for a port, 0 for empty or blank text, and -1 for a
  // refusal. A typed "0" is therefore refused instead of being taken as "no port". Outer spaces
  // are allowed, inner ones and signs are not. The last row holds two Arabic-Indic digits, which
  // Unicode counts as digits but the parser refuses.
  const struct {
    const char* text;
    int port;
  } cases[] = {{"3128", 3128}, {"1", 1}, {"65535", 65535}, {" 8080 ", 8080}, {"", 0}, {"   ", 0},
               {"0", -1},      {"65536", -1}, {"99999999999", -1}, {"-80", -1}, {"+80", -1}, {"80abc", -1},
               {"abc", -1},    {"8 0", -1}, {"80.5", -1}, {"0x50", -1}, {"\u0661\u0662", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(ProxySettings::parsePort(QString::fromUtf8(c.text)), c.port) << "'" << c.text << "'";
}

TEST(ProxySettings, UsingAFormSavesAndAppliesItUnlessThePortIsRefused) {
  bridgetest::BridgeTestEnvironment env;
  ProxySettings settings;
  ASSERT_TRUE(settings.use(true, "proxy.local", "3128"));
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 3128);
  // A second object reads the file, which shows that use() saved and did not merely set its own
  // fields.
  ProxySettings saved;
  saved.load(env.dataPath() / "proxy.cfg");
  EXPECT_TRUE(saved.active());
  EXPECT_EQ(saved.hostName(), "proxy.local");
  EXPECT_EQ(saved.port(), 3128);

  // A refused port leaves everything as it was, file and process alike.
  EXPECT_FALSE(settings.use(false, "other.local", "70000"));
  // The port is checked before anything is assigned; otherwise active or the host would already
  // have changed when use() returned false.
  EXPECT_TRUE(settings.active());
  EXPECT_EQ(settings.hostName(), "proxy.local");
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
  saved.load(env.dataPath() / "proxy.cfg");
  EXPECT_EQ(saved.hostName(), "proxy.local");

  // An empty port is no port.
  ASSERT_TRUE(settings.use(false, "other.local", ""));
  // Empty text parses to 0, which use() accepts and stores, unlike the -1 that makes it return
  // false.
  EXPECT_EQ(settings.port(), 0);
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

// The session file's lines, loading with unknown parts, the listing rules,
// the refusal of names that would leave the sessions folder, and the parts.

#include "bridge/core/Session.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = boost::filesystem;
using qmlbridge::Session;
using qmlbridge::SessionData;
using qmlbridge::SessionList;

namespace {

// Keeps one text, written as its element's content.
class TextPart : public SessionData {
public:
  // The tests keep their parts as local variables and register them by address with appendPart().
  explicit TextPart(const QString& name) : SessionData(name, nullptr) {}
  QString text;
  // Counts the onReset() calls, since an empty text alone would not tell a reset from a part that
  // never held anything.
  int resets = 0;

protected:
  void onReset() override {
    text.clear();
    ++resets;
  }
  // readElementText() reads to the matching end tag and leaves the reader there. By default it
  // raises an error on a child element, so this part fits elements holding plain text only.
  void onLoad(QXmlStreamReader& reader) override { text = reader.readElementText(); }
  // An empty text must not reach the writer: even writeCharacters("") closes the start tag, and
  // the element would become "<data ...></data>" where the first test expects the short form
  // "<data .../>".
  void onSave(QXmlStreamWriter& writer) override {
    if (!text.isEmpty())
      writer.writeCharacters(text);
  }
};

// Reads one value the way a view does, through the model's index and a role; a list model has
// column 0 only.
QVariant cell(QAbstractListModel* model, int row, int role) { return model->data(model->index(row, 0), role); }

} // namespace

TEST(Session, WritesTheFileLineByLineAndReadsItBack) {
  bridgetest::BridgeTestEnvironment env;
  Session session;
  session.setStorageDir("plans");
  // The QML engine calls componentComplete() for objects it creates; one made in C++ needs the
  // call by hand. The storage folder is set before it, as a QML declaration would do.
  session.componentComplete();
  TextPart geo("geoCoordinate");
  session.appendPart(&geo);
  session.setDisplayName("Mission 3 & <co>");
  session.setDate(QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));
  const QString name = session.uniqueFileName();
  // A UUID in text has 32 hex digits and 4 hyphens, 36 characters; QUuid's default form adds two
  // braces, which the file name leaves out.
  EXPECT_EQ(name.size(), 36);
  EXPECT_FALSE(name.contains('{'));
  QSignalSpy state(&session, &Session::stateChanged);
  session.save(name);
  EXPECT_EQ(session.state(), Session::Persistent);
  EXPECT_EQ(state.count(), 1);
  const fs::path file = env.dataPath() / "sessions" / "plans" / (name.toStdString() + ".session");
  // Compares the whole file byte by byte: tabs as indentation, the escaped & and angle brackets,
  // the date without milliseconds, and the short form for a part that wrote nothing.
  EXPECT_EQ(testsupport::readFile(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<session version=\"1\">\n"
                                         "\t<displayName>Mission 3 &amp; &lt;co&gt;</displayName>\n"
                                         "\t<date>2016-03-14T09:26:53</date>\n"
                                         "\t<data internalName=\"geoCoordinate\"/>\n"
                                         "</session>\n");
  EXPECT_EQ(session.fullFilePath().toStdString(), file.string());
  EXPECT_EQ(session.sessionList()->rowCount(), 1);
  EXPECT_EQ(cell(session.sessionList(), 0, SessionList::FileNameRole).toString(), name);

  geo.text = "47.1 11.3";
  // A persistent session saves without a name to the file it already has. The text is then changed
  // in memory only, so "47.1 11.3" after load() must come from the file.
  session.save();
  geo.text = "changed";
  session.load(name);
  // Loading leads to ReadOnly even for a file this same session wrote; only saving under a name
  // leads back to Persistent, as the "copy" saves in a later test show.
  EXPECT_EQ(session.state(), Session::ReadOnly);
  EXPECT_EQ(geo.text, "47.1 11.3");
  EXPECT_EQ(session.displayName(), "Mission 3 & <co>");
  EXPECT_EQ(session.date(), QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));
  // Read-only: save() without a name writes nothing.
  const std::string before = testsupport::readFile(file);
  session.setDisplayName("other");
  session.save();
  EXPECT_EQ(testsupport::readFile(file), before);

  session.reset();
  EXPECT_EQ(session.state(), Session::Created);
  EXPECT_TRUE(session.fullFilePath().isEmpty());
  // A lower bound on purpose: the test does not fix how often loading and resetting each call the
  // parts.
  EXPECT_GE(geo.resets, 2);
}

TEST(Session, LoadsWhatItsPartsKnowAndSkipsTheRest) {
  bridgetest::BridgeTestEnvironment env;
  Session session;
  session.componentComplete();
  // Two parts share the name "tracks" to show that one element goes to one part, the one appended
  // first.
  TextPart first("tracks"), second("tracks"), geo("geoCoordinate");
  session.appendPart(&first);
  session.appendPart(&second);
  session.appendPart(&geo);
  const fs::path folder = env.dataPath() / "sessions";
  // The file mixes what must be passed over with what must be read: a foreign version number, an
  // unknown part with a child, a "tracks" element nested one level too deep, and data without a
  // name. Elements after each of these must still be found.
  env.dir().write("appdata/sessions/a.session", "<session version=\"7\"><displayName>A</displayName>"
                                                "<data internalName=\"unknown\"><x>1</x></data>"
                                                "<other><data internalName=\"tracks\">no</data></other>"
                                                "<data internalName=\"tracks\">t</data>"
                                                "<data>no name</data>"
                                                "<data internalName=\"geoCoordinate\">g</data></session>");
  session.load("a");
  EXPECT_EQ(session.state(), Session::ReadOnly);
  // "t" and not "no": only data elements directly below the root are offered to the parts.
  EXPECT_EQ(first.text, "t");
  EXPECT_TRUE(second.text.isEmpty());
  EXPECT_EQ(geo.text, "g");
  EXPECT_EQ(session.displayName(), "A");
  // A file without a date leaves the date invalid. This differs from a fresh session, which gets a
  // valid one, as the last loop of this test checks.
  EXPECT_FALSE(session.date().isValid());

  // Malformed text: what came before the error is applied.
  env.dir().write("appdata/sessions/b.session",
                  "<session><displayName>B</displayName><data internalName=\"geoCoordinate\">h</data><broken");
  session.load("b");
  EXPECT_EQ(session.displayName(), "B");
  EXPECT_EQ(geo.text, "h");

  // No file, or another root: a fresh session.
  for (const char* name : {"missing", "c"}) {
    // Only "c" has a file, whose root is not a session; "missing" is never written. Both must end
    // in the same fresh state, with no file name kept from the load of "b" before.
    env.dir().write("appdata/sessions/c.session", "<config/>");
    session.load(name);
    EXPECT_EQ(session.state(), Session::Created) << name;
    EXPECT_TRUE(session.fileName().isEmpty()) << name;
    EXPECT_TRUE(session.date().isValid()) << name;
  }
  (void)folder;
}

TEST(Session, NamesAFileCannotHoldAreSavedInAFormThatReadsBack) {
  bridgetest::BridgeTestEnvironment env;
  Session session;
  session.componentComplete();
  // A file that declares UTF-7 can spell a lone surrogate ("+2DQ-"), which
  // no XML writer takes: such a session once stayed read-only for good.
  env.dir().write("appdata/sessions/utf7.session",
                  "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<session version=\"1\"><displayName>a+2DQ-b"
                  "</displayName><date>2020-01-02T03:04:05</date></session>\n");
  session.load("utf7");
  ASSERT_EQ(session.state(), Session::ReadOnly);
  const QString replaced = QStringLiteral("a\uFFFDb");
  // The second name holds a lone low surrogate, a control character and a noncharacter; each
  // becomes one U+FFFD, so four characters stay four. The third shows what must stay untouched:
  // tab, newline and a character made of a valid surrogate pair.
  const struct {
    QString given;
    QString kept;
  } cases[] = {
      {session.displayName(), replaced},
      {QString("x") + QChar(0xDC00) + QChar(0x1) + QChar(0xFFFE), QStringLiteral("x\uFFFD\uFFFD\uFFFD")},
      {QStringLiteral("tab\tline\n\U0001F600 ok"), QStringLiteral("tab\tline\n\U0001F600 ok")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept.toStdString());
    session.setDisplayName(c.given);
    // Checked before saving: the replacement happens when the name is set, so memory and file
    // agree.
    EXPECT_EQ(c.kept, session.displayName());
    // Saving under a name makes a read-only session persistent. Each round overwrites the same
    // file.
    session.save("copy");
    EXPECT_EQ(session.state(), Session::Persistent);
    // A second session reads the file, so the comparison cannot be met by what the first one still
    // holds in memory.
    Session again;
    again.componentComplete();
    again.load("copy");
    EXPECT_EQ(again.state(), Session::ReadOnly);
    EXPECT_EQ(c.kept, again.displayName());
    // The date comes from the UTF-7 file. Nothing in the loop sets it, so each copy must carry it
    // on.
    EXPECT_EQ(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), again.date());
  }
}

TEST(Session, ListsOnlySessionFilesOldestFirst) {
  bridgetest::BridgeTestEnvironment env;
  // Of the entries made here three are listed: "new", "old" and "bad". The others fail one rule
  // each: the suffix is matched by case, the root must be a session, the suffix must be there at
  // all, and a folder does not count whatever its name.
  env.dir().write("appdata/sessions/new.session", "<session><date>2020-01-01T00:00:00</date></session>");
  env.dir().write("appdata/sessions/old.session",
                  "<session><displayName>Old</displayName><date>2010-01-01T00:00:00</date></session>");
  env.dir().write("appdata/sessions/bad.session", "<session><date>yesterday</date></session>");
  env.dir().write("appdata/sessions/UPPER.SESSION", "<session/>");
  env.dir().write("appdata/sessions/other.session", "<config/>");
  env.dir().write("appdata/sessions/notes.txt", "<session/>");
  fs::create_directories(env.dataPath() / "sessions" / "folder.session");
  Session session;
  // The spy must exist before componentComplete(), which fills the list.
  QSignalSpy reset(session.sessionList(), &QAbstractItemModel::modelReset);
  session.componentComplete();
  QAbstractListModel* list = session.sessionList();
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(cell(list, 0, SessionList::FileNameRole).toString(), "bad"); // invalid dates sort first
  EXPECT_EQ(cell(list, 1, SessionList::DisplayNameRole).toString(), "Old");
  EXPECT_EQ(cell(list, 2, SessionList::FileNameRole).toString(), "new");
  EXPECT_EQ(cell(list, 2, SessionList::PathRole).toString().toStdString(),
            (env.dataPath() / "sessions" / "new.session").string());
  EXPECT_EQ(cell(list, 1, SessionList::DateRole).toDateTime(), QDateTime(QDate(2010, 1, 1), QTime(0, 0)));
  // 256 is Qt::UserRole itself and 261 a number the model does not serve; both give an invalid
  // value instead of a wrong one.
  EXPECT_FALSE(cell(list, 0, 256).isValid());
  EXPECT_FALSE(cell(list, 0, 261).isValid());
  // Row 3 is one past the end of three rows, so index() returns an invalid index, and data() has
  // to cope with that.
  EXPECT_FALSE(list->data(list->index(3, 0), SessionList::PathRole).isValid());
  EXPECT_EQ(list->roleNames().value(259), "displayName");
  // All three rows arrive with a single reset, not with one signal per row.
  EXPECT_EQ(reset.count(), 1);

  // An empty folder: no rows, announced by the reset alone.
  Session empty;
  empty.setStorageDir("none");
  QSignalSpy inserted(empty.sessionList(), &QAbstractItemModel::rowsInserted);
  empty.componentComplete();
  EXPECT_EQ(empty.sessionList()->rowCount(), 0);
  // Announcing an insertion of no rows would mean the range 0 to -1, which QAbstractItemModel does
  // not allow.
  EXPECT_EQ(inserted.count(), 0);
}

TEST(Session, RefusesNamesThatWouldLeaveTheSessionsFolder) {
  bridgetest::BridgeTestEnvironment env;
  Session session;
  session.componentComplete();
  // Lies directly above the sessions folder, where "../outside" would lead if the name were simply
  // joined to the path.
  env.dir().write("appdata/outside.session", "<session><displayName>Outside</displayName></session>");
  // Both kinds of slash are refused, and so is ".." anywhere: "x..y" would stay inside the folder,
  // yet it falls under the same rule.
  for (const char* name : {"../outside", "..", "a/b", "a\\b", "x..y"}) {
    session.save(name);
    EXPECT_EQ(session.state(), Session::Created) << name;
    session.load(name);
    EXPECT_NE(session.displayName(), "Outside") << name;
    EXPECT_EQ(session.state(), Session::Created) << name;
  }
  // Saving "a/b" must not even create the folder it would need.
  EXPECT_FALSE(fs::exists(env.dataPath() / "sessions" / "a"));
  EXPECT_EQ(session.sessionList()->rowCount(), 0);
  session.setStorageDir("../escape");
  EXPECT_THROW(session.getBasePath(), std::invalid_argument);
  // An empty name changes nothing either, and the call returns normally although getBasePath()
  // throws for the storage folder set above.
  session.save("");
  EXPECT_EQ(session.state(), Session::Created);
}

TEST(Session, ASaveThatFailsHalfwayLeavesThePreviousFileWhole) {
  bridgetest::BridgeTestEnvironment env;
  Session session;
  session.componentComplete(); // makes the sessions folder
  session.setDisplayName("first");
  session.setDate(QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));
  session.save("kept");
  const fs::path kept = env.dataPath() / "sessions" / "kept.session";
  const std::string before = testsupport::readFile(kept);

  // Files may grow to 100 bytes only: the new files break off midway.
  std::signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write beyond the limit fails with EFBIG instead of ending the
  // process. Only the soft limit is lowered, so it can be raised again without privileges; until
  // then it holds for every file this process writes.
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 200 characters in the name alone exceed the 100 bytes, so this save fails whatever else the
  // file contains.
  session.setDisplayName(QString(200, 'x'));
  session.save("kept");
  // The second half of the case: no earlier file exists, so after the failure there must be none,
  // and the session must not count as saved.
  Session fresh;
  fresh.setDisplayName(QString(200, 'y'));
  fresh.save("new");
  ::setrlimit(RLIMIT_FSIZE, &previous);

  // Read only after the old limit is back, so the assertions and gtest's own output run without
  // it.
  EXPECT_EQ(testsupport::readFile(kept), before);
  EXPECT_FALSE(fs::exists(env.dataPath() / "sessions" / "new.session"));
  EXPECT_EQ(fresh.state(), Session::Created);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(env.dataPath() / "sessions"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.session"}) << "no temporary file is left behind";
}

TEST(Session, TakesPartsAndTheInitialNameFromQml) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  // getInitialName() uses date, so the session must have its date before it asks QML for the name.
  // The nested SessionData becomes a part without any call to appendPart().
  auto made = bridgetest::createQml(engine, "Session {\n"
                                            "  storageDir: 'skin'\n"
                                            "  function getInitialName() { return 'Tour ' + date.getFullYear() }\n"
                                            "  SessionData { internalName: 'plain' }\n"
                                            "}");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* session = qobject_cast<Session*>(made.object.get());
  ASSERT_EQ(session->parts().size(), 1u);
  EXPECT_EQ(session->parts()[0]->session(), session);
  EXPECT_EQ(session->displayName(), QString("Tour %1").arg(QDate::currentDate().year()));
  session->setDate(QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));
  session->save("s");
  const fs::path file = env.dataPath() / "sessions" / "skin" / "s.session";
  // The plain SessionData type writes its element with the name and no content.
  EXPECT_NE(testsupport::readFile(file).find("\t<data internalName=\"plain\"/>\n"), std::string::npos);
  // The part's element now has a child that the plain type knows nothing of. It must be skipped as
  // a whole, or the displayName after it would not be reached.
  env.dir().write("appdata/sessions/skin/s.session",
                  "<session><data internalName=\"plain\"><x>1</x></data><displayName>D</displayName></session>");
  session->load("s");
  EXPECT_EQ(session->displayName(), "D");
}

TEST(SessionData, TakesOnlyElementsOfItsOwnName) {
  // One element and one part per case. The last two tell an empty attribute from an absent one: a
  // part named "" takes the first and refuses the second.
  struct Case {
    const char* element;
    const char* name;
    bool takes;
  };
  const Case cases[] = {
      {"<data internalName=\"geoCoordinate\"/>", "geoCoordinate", true},
      {"<data internalName=\"tracks\"/>", "geoCoordinate", false},
      {"<data internalName=\"\"/>", "", true},
      {"<data/>", "", false},
  };
  for (const Case& c : cases) {
    QXmlStreamReader reader(QByteArray(c.element));
    // load() is called with the reader standing on a start tag, the position
    // readNextStartElement() leaves it in.
    ASSERT_TRUE(reader.readNextStartElement());
    SessionData part(c.name, nullptr);
    EXPECT_EQ(part.load(reader), c.takes) << c.element;
    // A part that takes the element reads it to its end tag. One that refuses leaves the reader on
    // the start tag, so the same element can be offered to the next part.
    EXPECT_EQ(reader.isEndElement(), c.takes) << c.element;
  }
}

// The last of the README's own-data steps as a person takes it: the
// installed program (which has no test hooks) started on a display of its
// own with a window manager, driven with real X input and judged by grabs
// of the screen. The places of each of the person's collections must be
// drawn, each collection listed as a layer of its own in the Layers panel
// (switching one off takes its places off the map and leaves the other's,
// on brings them back), and the search must find a place of each by its
// name and fly there.
//
//   own-data-person LOG_FOLDER PLACE[|PLACE...] PNG_FOLDER -- PROGRAM ARG...
//
// One PLACE per collection, in the order of their layers.
//
// Exit status 0 when all holds; otherwise 1, with what failed on standard
// error. The places are drawn in the shape builder's default red.

#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using testsupport::XSession;

// Where a person finds things, from the window's inner top-left corner: the
// default interface in German at the program's window size on a 1280 x 1024
// screen (the same layout the sample's person tests use).
struct Spot {
  int x, y;
};
const Spot kSearchTool{82, 31};
const Spot kLayersTool{82, 115};
const Spot kFirstResult{238, 138};
// The first row of the Layers panel: the first layer's check box; the rows
// below follow a check box's height and the column's spacing apart.
const Spot kFirstLayer{260, 65};
constexpr int kLayerRowPitch = 45;
// The left of a layer's row, where its box shows the switch.
QRect boxArea(const Spot& box) { return QRect(170, box.y - 18, 80, 36); }
const QRect kFirstResultRow(170, 125, 460, 30);
// The open panel, and the inside of the search field right of the cursor
// of an empty field, where typed text shows dark (the hint is light).
const QRect kPanel(170, 30, 480, 260);
const QRect kFieldText(195, 56, 430, 20);
// The 3D view beside the tool column and above the read-out, where the
// panels are closed.
const QRect kView(170, 0, 1100, 975);
// The middle of the view, where a flight puts what it flies to.
const QRect kMiddle(440, 300, 400, 400);

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shape builder's default red (#d62818) as drawn: the pins' heads and
// the lines, also where the viewer blends them with the ground (a pin as
// near as a flight brings it fades to about half). The green and yellow
// ground never has this much more red than green and blue.
bool placeRed(QRgb c) { return qRed(c) > qGreen(c) + 40 && qRed(c) > qBlue(c) + 60; }

long reds(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  long n = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      n += placeRed(picture.pixel(x, y)) ? 1 : 0;
  return n;
}

// Dark pixels, as of text.
long darkPixels(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  long n = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      n += qGray(picture.pixel(x, y)) < 110 ? 1 : 0;
  return n;
}

class Person {
public:
  Person(std::string logs, std::string pngs) : m_logs(std::move(logs)), m_pngs(std::move(pngs)) {}
  ~Person() {
    if (m_program > 0) {
      ::kill(m_program, SIGKILL);
      ::waitpid(m_program, nullptr, 0);
    }
  }

  bool fail(const std::string& what) {
    std::cerr << "own-data-person: " << what << "\n";
    grab("failed");
    std::cerr << "out.log, last lines:\n" << tail(readFile(m_logs + "/out.log")) << "err.log:\n"
              << tail(readFile(m_logs + "/err.log"));
    return false;
  }

  bool start(const std::vector<std::string>& command) {
    if (!m_x.ok())
      return fail("no X session: " + m_x.error());
    ::setenv("DISPLAY", m_x.display().c_str(), 1);
    // The spots above are those of the German interface.
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::setenv("LANGUAGE", "de", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = m_pngs + "/program.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int started = posix_spawnp(&m_program, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
      m_program = -1;
      return fail("cannot start " + command[0]);
    }
    m_window = m_x.waitForWindow("my-region", 180.0);
    if (m_window.empty() || !m_x.windowOrigin(m_window, m_originX, m_originY))
      return fail("no window of the program");
    m_x.activate(m_window);
    if (!testsupport::waitFor([&] { return readFile(m_logs + "/out.log").find("viewer: state 4") != std::string::npos; },
                              180.0))
      return fail("the program did not open the dataset");
    // The tool buttons show, light, once the splash has gone.
    const QRect button = at(QRect(kSearchTool.x - 40, kSearchTool.y - 8, 80, 16));
    if (!testsupport::waitFor([&] { return testsupport::meanGrey(m_x.grab(), button) > 170; }, 90.0))
      return fail("the interface never showed");
    return steady() || fail("the first picture never settled");
  }

  // One layer per collection, in their order in the Layers panel: switching
  // one off takes red from the map and leaves the other collections' red,
  // and switching it on again brings it back.
  bool layers(int count) {
    // The places come after the terrain: on a busy machine the terrain can
    // rest for seconds before they are drawn, so a picture at rest says
    // nothing of them. Their red first, then the picture at rest.
    redsAtLeast(40);
    QImage shown;
    steady(&shown);
    grab("start");
    const long before = reds(shown, at(kView));
    if (before < 40)
      return fail("the start view shows no places (" + std::to_string(before) + " red pixels)");
    for (int row = 0; row < count; ++row) {
      const Spot box{kFirstLayer.x, kFirstLayer.y + row * kLayerRowPitch};
      const std::string name = "layer " + std::to_string(row + 1);
      if (!openLayers())
        return fail("the layers tool opened no panel for " + name);
      grab(name + "-panel");
      if (!toggle(box))
        return fail("the layers panel's row " + std::to_string(row + 1) + " did not switch");
      click(kLayersTool);
      // The switch is done once red has gone from the map, not when the
      // picture rests: the panel's close can rest before the places go.
      redsAtMost(before - 10);
      QImage hidden;
      if (!steady(&hidden))
        return fail("the view did not settle with " + name + " off");
      grab(name + "-off");
      const long off = reds(hidden, at(kView));
      // A still view draws the same pixels again: a pin's worth is enough.
      if (before - off < 10)
        return fail("the layers panel's row " + std::to_string(row + 1) +
                    " took no places off the map (red pixels " + std::to_string(before) + " before, " +
                    std::to_string(off) + " after)");
      if (count > 1 && off < 10)
        return fail("the layers panel's row " + std::to_string(row + 1) + " took every collection's places off " +
                    "the map, not its own (red pixels " + std::to_string(before) + " before, " + std::to_string(off) +
                    " after)");
      if (!openLayers())
        return fail("the layers tool opened no panel the second time for " + name);
      if (!toggle(box))
        return fail("the layers panel's row " + std::to_string(row + 1) + " did not switch back");
      click(kLayersTool);
      redsAtLeast((before * 3 + 3) / 4);
      QImage back;
      if (!steady(&back))
        return fail("the view did not settle with " + name + " on again");
      grab(name + "-on");
      const long on = reds(back, at(kView));
      if (on * 4 < before * 3)
        return fail("the places did not come back with " + name + " (red pixels " + std::to_string(before) +
                    " at first, " + std::to_string(on) + " now)");
      std::cout << name << ": " << before << " red pixels of places, " << off << " with it off, " << on
                << " on again\n";
    }
    return true;
  }

  // The search finds the place by its name, and nothing for a name no
  // place has; its result flies there, and the place stands in the
  // middle of the view.
  bool search(const std::string& place) {
    const QImage closed = m_x.grab();
    click(kSearchTool);
    if (!changes(closed, at(kPanel), 0.2))
      return fail("the search tool opened no panel");
    // The field keeps what an earlier search typed, and its results: both
    // go with the text.
    m_x.key("ctrl+a BackSpace");
    if (!testsupport::waitFor(
            [&] {
              const QImage picture = m_x.grab();
              return darkPixels(picture, at(kFieldText)) == 0 && darkPixels(picture, at(kFirstResultRow)) == 0;
            },
            30.0))
      return fail("the search field did not empty");
    const QImage empty = grab("search-empty");
    m_x.type("Qzxwv");
    if (!testsupport::waitFor([&] { return darkPixels(m_x.grab(), at(kFieldText)) > 0; }, 30.0))
      return fail("the search field does not show what was typed");
    // The search follows the field: a name no place has lists nothing, for
    // as long as a search takes to list a place.
    if (!testsupport::holdsFor(
            [&] { return testsupport::changedShare(empty, m_x.grab(), at(kFirstResultRow)) <= 0.02; }, 3.0))
      return fail("the search lists a result for a name no place has");
    m_x.key("ctrl+a BackSpace");
    m_x.type(place);
    if (!changes(empty, at(kFirstResultRow), 0.02))
      return fail("the search found nothing for '" + place + "'");
    grab("search-found");
    QImage before = m_x.grab();
    click(kFirstResult);
    if (!changes(before, at(kView), 0.2))
      return fail("the result did not fly");
    QImage there;
    if (!steady(&there))
      return fail("the flight did not end");
    grab("search-flown");
    const long middle = reds(there, at(kMiddle));
    if (middle < 20)
      return fail("after the flight to '" + place + "' no place is drawn in the middle of the view");
    std::cout << "search: '" << place << "' found and flown to, " << middle << " red pixels in the middle\n";
    return true;
  }

  bool close() {
    m_x.activate(m_window);
    m_x.key("alt+F4");
    int status = 0;
    const bool ended = testsupport::waitFor([&] { return ::waitpid(m_program, &status, WNOHANG) == m_program; }, 90.0);
    if (!ended)
      return fail("the program did not end when its window was closed");
    m_program = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return fail("the program ended with status " + std::to_string(status));
    const std::string errors = readFile(m_logs + "/err.log");
    for (const char* line : {"No layer definitions", "not supported by ShapeTreeShapeLayer", "Could not load"})
      if (errors.find(line) != std::string::npos)
        return fail(std::string("err.log says \"") + line + "\"");
    // The sky is the program's: the sky box loaded its faces.
    const std::string out = readFile(m_logs + "/out.log");
    for (const char* face : {"dn", "up", "ft", "bk", "lf", "rt"})
      if (out.find(std::string("Loading skybox_summer_") + face + ".png") == std::string::npos)
        return fail(std::string("the sky box did not load its face ") + face);
    return true;
  }

private:
  static std::string tail(const std::string& text) {
    std::size_t at = text.size();
    for (int lines = 0; lines < 25 && at > 0; ++lines)
      at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
  }
  QRect at(const QRect& inWindow) const { return inWindow.translated(m_originX, m_originY); }
  void click(const Spot& spot) const { m_x.click(m_originX + spot.x, m_originY + spot.y); }
  // Opens the Layers panel and waits until its rows stand still, where the
  // boxes are clicked.
  bool openLayers() {
    const QImage closed = m_x.grab();
    click(kLayersTool);
    return changes(closed, at(kPanel), 0.2) && steady(nullptr, kPanel);
  }
  // Clicks a layer's box and waits until the box shows the switch: the
  // panel is closed over it only once the layer has taken it.
  bool toggle(const Spot& box) {
    const QRect area = at(boxArea(box));
    const QImage before = m_x.grab();
    click(box);
    return changes(before, area, 0.01);
  }
  // Two grabs in a row that show the same area of the window (the view
  // unless told); the last one.
  bool steady(QImage* last = nullptr, const QRect& inWindow = kView) {
    QImage previous = m_x.grab();
    const bool ok = testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          QImage next = m_x.grab();
          const bool same = testsupport::changedShare(previous, next, at(inWindow)) < 0.002;
          previous = next;
          return same;
        },
        120.0);
    if (last)
      *last = previous;
    return ok;
  }
  // Waits until the view shows at least, or at most, that many red pixels
  // of places; the check that follows says what failed when it never did.
  void redsAtLeast(long n) const {
    testsupport::waitFor([&] { return reds(m_x.grab(), at(kView)) >= n; }, 120.0);
  }
  void redsAtMost(long n) const {
    testsupport::waitFor([&] { return reds(m_x.grab(), at(kView)) <= n; }, 60.0);
  }
  bool changes(const QImage& before, const QRect& area, double share) const {
    return testsupport::waitFor([&] { return testsupport::changedShare(before, m_x.grab(), area) > share; }, 30.0);
  }
  QImage grab(const std::string& step) {
    const QImage picture = m_x.grab();
    picture.save(QString::fromStdString(m_pngs + "/" + std::to_string(++m_step) + "-" + step + ".png"));
    return picture;
  }

  XSession m_x;
  std::string m_logs, m_pngs;
  pid_t m_program = -1;
  std::string m_window;
  int m_originX = 0, m_originY = 0;
  int m_step = 0;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::string(argv[4]) != "--") {
    std::cerr << "usage: own-data-person LOG_FOLDER PLACE[|PLACE...] PNG_FOLDER -- PROGRAM ARG...\n";
    return 2;
  }
  Person person(argv[1], argv[3]);
  const std::vector<std::string> command(argv + 5, argv + argc);
  std::vector<std::string> places;
  std::stringstream names(argv[2]);
  for (std::string place; std::getline(names, place, '|');)
    places.push_back(place);
  bool ok = person.start(command) && person.layers(static_cast<int>(places.size()));
  for (const std::string& place : places)
    ok = ok && person.search(place);
  ok = ok && person.close();
  return ok ? 0 : 1;
}

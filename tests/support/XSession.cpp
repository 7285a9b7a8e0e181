#include "tests/support/XSession.h"


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::max<long long>(0, std::min<long long>(left, 1000)));
}

// Starts argv with DISPLAY set; its standard output into `outFd` (or
// /dev/null), its standard error into /dev/null. `keepFd` stays open in
// the child (the server's -displayfd).
pid_t spawn(const std::vector<std::string>& command, const std::string& display, int outFd, int keepFd = -1) {
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is made here: the child may only make async-signal-safe
  // calls until exec.
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v)
    if (display.empty() || std::string(*v).rfind("DISPLAY=", 0) != 0)
      variables.emplace_back(*v);
  if (!display.empty())
    variables.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (std::string& v : variables)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(outFd >= 0 ? outFd : null, 1);
  ::dup2(null, 2);
  if (keepFd >= 0)
    ::fcntl(keepFd, F_SETFD, 0);
  ::execvpe(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Waits for the child until the deadline; kills it then. Its exit status,
// or -1.
int reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0)
      return -1;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stop(pid_t& pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  if (reap(pid, after(10.0)) == -1)
    ::kill(pid, SIGKILL);
  pid = -1;
}

std::string str(int value) { return std::to_string(value); }

} // namespace

XSession::XSession(int width, int height, double seconds) {
  const Clock::time_point deadline = after(seconds);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    m_error = "no pipe for the X server's display number";
    return;
  }
  m_server = spawn({"Xvfb", "-displayfd", str(fds[1]), "-screen", "0", str(width) + "x" + str(height) + "x24",
                    "-nolisten", "tcp", "-noreset"},
                   std::string(), -1, fds[1]);
  ::close(fds[1]);
  std::string number;
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0)
      continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    number.append(buffer, std::size_t(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    m_error = "Xvfb did not report a display (is it installed? scripts/deps)";
    stop(m_server);
    return;
  }
  m_display = ":" + number.substr(0, number.find('\n'));

  m_windowManager = spawn({"openbox"}, m_display, -1);
  // The window manager announces itself on the root window.
  for (;;) {
    std::string out;
    if (run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out, 10.0) == 0 &&
        out.find("window id") != std::string::npos)
      break;
    if (Clock::now() > deadline) {
      m_error = "openbox did not take the screen (are openbox and xprop installed? scripts/deps)";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string version;
  if (xdotool({"version"}, &version) != 0) {
    m_error = "xdotool does not run (scripts/deps installs it)";
    return;
  }
  // The window manager is told that the keyboard map changed when the
  // first key comes through XTest after its start (openbox --debug says so
  // then, and never again). Openbox then ungrabs all its key bindings and
  // grabs them again one by one, a round trip each; a key that comes in
  // between goes to the focused window instead, so a test's first Alt+F4
  // was lost now and then on a busy machine. That first key is sent here,
  // and the session waits until the window manager is done with it.
  xdotool({"key", "shift"});
  if (!syncWithWindowManager(std::max(5.0, remainingMs(deadline) / 1000.0)))
    m_error = "openbox did not answer after the keyboard's first key";
}

bool XSession::syncWithWindowManager(double seconds) const {
  const Clock::time_point deadline = after(seconds);
  // The window manager handles its events in order: once it has answered a
  // request sent after the keyboard change, it has handled that change too.
  // Its answer to a new number of desktops is the root window's property;
  // the number is put back at once. Early in its start the window manager
  // neither hears such a request nor keeps a number set from outside, so a
  // request that brought no answer is sent again.
  const auto desktops = [&] {
    std::string out;
    return xdotool({"get_num_desktops"}, &out) == 0 ? std::atoi(out.c_str()) : -1;
  };
  const auto answered = [&](int wanted) {
    xdotool({"set_num_desktops", str(wanted)});
    const Clock::time_point patience = std::min(deadline, after(2.0));
    for (;;) {
      if (desktops() == wanted)
        return true;
      if (Clock::now() > patience)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  while (Clock::now() < deadline) {
    const int count = desktops();
    if (count > 0 && answered(count + 1) && answered(count))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

XSession::~XSession() {
  stop(m_windowManager);
  stop(m_server);
}

int XSession::run(const std::vector<std::string>& command, std::string* out, double seconds) const {
  if (m_display.empty())
    return -1;
  const Clock::time_point deadline = after(seconds);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  const pid_t pid = spawn(command, m_display, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  std::string text;
  while (Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0)
      continue;
    char buffer[65536];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    text.append(buffer, std::size_t(n));
  }
  ::close(fds[0]);
  const int status = reap(pid, deadline);
  if (out)
    *out = std::move(text);
  return status;
}

int XSession::xdotool(const std::vector<std::string>& arguments, std::string* out) const {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run(command, out);
}

std::string XSession::windowName(const std::string& window) const {
  std::string name;
  if (xdotool({"getwindowname", window}, &name) != 0)
    return std::string();
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
    name.pop_back();
  return name;
}

std::string XSession::waitForWindow(const std::string& namePattern, double seconds) const {
  const Clock::time_point deadline = after(seconds);
  const std::regex pattern(namePattern);
  for (;;) {
    std::string ids;
    // xdotool's own --name match is a POSIX pattern; std::regex here lets
    // the test say the same thing in one dialect.
    xdotool({"search", "--onlyvisible", "--name", "."}, &ids);
    std::istringstream in(ids);
    for (std::string id; in >> id;)
      if (std::regex_search(windowName(id), pattern))
        return id;
    if (Clock::now() > deadline)
      return std::string();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool XSession::windowOrigin(const std::string& window, int& x, int& y) const {
  // xwininfo, not xdotool: xdotool counts a reparenting manager's frame
  // twice.
  std::string out;
  if (run({"xwininfo", "-id", window}, &out) != 0)
    return false;
  bool gotX = false, gotY = false;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(':');
    if (at == std::string::npos)
      continue;
    if (line.find("Absolute upper-left X") != std::string::npos) {
      x = std::atoi(line.c_str() + at + 1);
      gotX = true;
    } else if (line.find("Absolute upper-left Y") != std::string::npos) {
      y = std::atoi(line.c_str() + at + 1);
      gotY = true;
    }
  }
  return gotX && gotY;
}

bool XSession::windowManagerRunning() const {
  if (m_windowManager <= 0)
    return false;
  // Its status line, without reaping it: "pid (name) state ...", where an
  // ended process not yet waited for is a zombie, "Z".
  std::ifstream stat("/proc/" + std::to_string(m_windowManager) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool XSession::activate(const std::string& window) const {
  return xdotool({"windowactivate", "--sync", window}) == 0;
}

void XSession::moveTo(int x, int y) const {
  // A synchronous move to where the pointer already is waits for a motion
  // that never comes.
  std::string where;
  if (xdotool({"getmouselocation", "--shell"}, &where) == 0 &&
      where.find("X=" + str(x) + "\nY=" + str(y) + "\n") != std::string::npos)
    return;
  xdotool({"mousemove", "--sync", str(x), str(y)});
}

void XSession::click(int x, int y, int button, int repeat) const {
  // Qt's double-click time is 400 ms and its distance a few pixels; a
  // press is timed when xdotool returns, after it was sent.
  constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);
  constexpr int kDoubleClickDistance = 10;
  if (m_lastPress.button == button && std::abs(m_lastPress.x - x) <= kDoubleClickDistance &&
      std::abs(m_lastPress.y - y) <= kDoubleClickDistance)
    std::this_thread::sleep_until(m_lastPress.at + kDoubleClickTime);
  moveTo(x, y);
  xdotool({"click", "--repeat", str(repeat), "--delay", "80", str(button)});
  m_lastPress = {Clock::now(), x, y, button};
}

void XSession::drag(int x0, int y0, int x1, int y1, int button, int steps) const {
  moveTo(x0, y0);
  xdotool({"mousedown", str(button)});
  m_lastPress = {Clock::now(), x0, y0, button};
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  xdotool({"mouseup", str(button)});
}

void XSession::wheel(int x, int y, int notches) const {
  if (notches == 0)
    return;
  moveTo(x, y);
  xdotool({"click", "--repeat", str(std::abs(notches)), "--delay", "60", notches > 0 ? "4" : "5"});
}

void XSession::type(const std::string& text) const {
  xdotool({"type", "--delay", "40", text});
  // A character the keyboard map lacks is typed by binding it to a spare
  // key for a moment: two keyboard map changes, after which the window
  // manager grabs its keys again (see the constructor).
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    syncWithWindowManager(30.0);
}

void XSession::key(const std::string& keys) const {
  std::vector<std::string> arguments{"key", "--delay", "40"};
  std::istringstream in(keys);
  for (std::string one; in >> one;)
    arguments.push_back(one);
  xdotool(arguments);
}

namespace {

std::uint32_t bigEndian32(const std::string& data, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(data[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// A true-colour ZPixmap of three or four bytes a pixel, as xwd writes
// Xvfb's screen; a null image for anything else.
QImage fromXwd(const std::string& data) {
  if (data.size() < 100)
    return QImage();
  const auto field = [&](int i) { return bigEndian32(data, std::size_t(i) * 4); };
  const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
  const std::uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
  const std::uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
  const std::size_t pixels = std::size_t(headerSize) + std::size_t(colours) * 12;
  // With a window of a 24-bit visual on the screen xwd packs three bytes a
  // pixel into lines as long as those of four.
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 16384 ||
      height > 16384 || bytesPerLine < width * 3 || data.size() < pixels + std::size_t(bytesPerLine) * height)
    return QImage();
  const std::uint32_t stride = bitsPerPixel / 8;
  const auto shiftOf = [](std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1u)) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int red = shiftOf(redMask), green = shiftOf(greenMask), blue = shiftOf(blueMask);
  QImage image(int(width), int(height), QImage::Format_RGB32);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(data.data() + pixels + std::size_t(y) * bytesPerLine);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + x * stride;
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i < stride; ++i)
        v |= std::uint32_t(p[byteOrder == 0 ? i : stride - 1 - i]) << (8 * i);
      out[x] = qRgb(int((v & redMask) >> red), int((v & greenMask) >> green), int((v & blueMask) >> blue));
    }
  }
  return image;
}

} // namespace

QImage XSession::grab() const {
  // xwd, not ImageMagick: a tenth of the work, which counts on a busy
  // machine where a test grabs the screen dozens of times.
  std::string dump;
  if (run({"xwd", "-root", "-silent"}, &dump, 60.0) != 0)
    return QImage();
  return fromXwd(dump);
}

double meanGrey(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  if (inside.isEmpty())
    return 0;
  double sum = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      sum += qGray(picture.pixel(x, y));
  return sum / (double(inside.width()) * inside.height());
}

double changedShare(const QImage& a, const QImage& b, const QRect& area, int tolerance) {
  if (a.isNull() || b.isNull() || a.size() != b.size())
    return 1.0;
  const QRect inside = area.intersected(a.rect());
  if (inside.isEmpty())
    return 0.0;
  const QImage p = a.convertToFormat(QImage::Format_RGB32), q = b.convertToFormat(QImage::Format_RGB32);
  long changed = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const auto* r = reinterpret_cast<const QRgb*>(p.constScanLine(y));
    const auto* s = reinterpret_cast<const QRgb*>(q.constScanLine(y));
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (std::abs(qRed(r[x]) - qRed(s[x])) > tolerance || std::abs(qGreen(r[x]) - qGreen(s[x])) > tolerance ||
          std::abs(qBlue(r[x]) - qBlue(s[x])) > tolerance)
        ++changed;
  }
  return double(changed) / double(long(inside.width()) * inside.height());
}

} // namespace testsupport

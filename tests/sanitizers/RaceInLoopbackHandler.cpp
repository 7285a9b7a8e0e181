// A deliberate fault: a loopback server's handler and a plain thread write one
// variable with nothing to order them. ThreadSanitizer must report it with our
// suppressions in force; ctest expects the report (a suppression that names
// the HTTP library anywhere in the stack would hide it).

#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

int g_shared = 0; // unguarded on purpose

// A relaxed counter orders nothing for ThreadSanitizer: it only keeps the
// plain thread writing until the handler has written several times.
std::atomic<int> g_handled{0};

__attribute__((noinline)) void writeFromLoopbackHandler(int value) { g_shared = value; }

__attribute__((noinline)) void writeFromPlainThread(int value) { g_shared = value; }

} // namespace

int main() {
  testsupport::LoopbackServer loopback;
  loopback.server().Get("/race", [](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 20; ++i) {
      writeFromLoopbackHandler(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_handled.fetch_add(1, std::memory_order_relaxed);
    response.set_content("ok", "text/plain");
  });
  loopback.start();
  std::thread plain([] {
    for (int i = 0; g_handled.load(std::memory_order_relaxed) < 3; ++i) {
      writeFromPlainThread(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  httplib::Client client("127.0.0.1", loopback.port());
  for (int i = 0; i < 3; ++i)
    client.Get("/race");
  plain.join();
  // Read, so that the writes stay.
  return g_shared < 0 ? 1 : 0;
}

// A deliberate fault: libcurl's write callback (our code, called from inside
// libcurl) copies every chunk and loses the copy. LeakSanitizer must report it
// with our suppressions in force; ctest expects the report (a suppression that
// names libcurl anywhere in the stack would hide it).

#include "tests/support/LoopbackServer.h"

#include <curl/curl.h>

#include <string>

namespace {

std::string* volatile g_lastCopy = nullptr;

__attribute__((noinline)) std::size_t copyInWriteCallback(char* data, std::size_t size, std::size_t count,
                                                          void*) {
  g_lastCopy = new std::string(data, size * count); // the previous copy is lost
  return size * count;
}

} // namespace

int main() {
  testsupport::LoopbackServer loopback;
  loopback.serve("/body", 200, std::string(64 * 1024, 'x'));
  loopback.start();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (int i = 0; i < 4; ++i) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, loopback.url("/body").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &copyInWriteCallback);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  }
  g_lastCopy = nullptr;
  curl_global_cleanup();
  return 0;
}

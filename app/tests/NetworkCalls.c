/* Preloaded into the program by the offline test: notes every name look-up
   and every connection to anything but a local (AF_UNIX) socket in the file
   KORVANE_TEST_NETWORK_CALLS names, one line each, then does the call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void note(const char* line) {
  const char* file = getenv("KORVANE_TEST_NETWORK_CALLS");
  if (!file)
    return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0)
    return;
  ssize_t written = write(fd, line, strlen(line));
  (void)written;
  close(fd);
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  static int (*real)(int, const struct sockaddr*, socklen_t);
  if (!real)
    real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  if (address && address->sa_family != AF_UNIX) {
    char line[64];
    snprintf(line, sizeof line, "connect, address family %d\n", (int)address->sa_family);
    note(line);
  }
  return real(fd, address, length);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result) {
  static int (*real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  if (!real)
    real = (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))dlsym(RTLD_NEXT,
                                                                                                 "getaddrinfo");
  char line[320];
  snprintf(line, sizeof line, "getaddrinfo %s\n", node ? node : "(none)");
  note(line);
  return real(node, service, hints, result);
}

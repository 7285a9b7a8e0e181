/*
 * Builds the paths of a per-user lock file and socket inside a private folder, and wraps a
 * QLockFile on the first of them. Constructing an InstanceLock prepares and checks the folder but
 * takes no lock; tryLock does that, and the destructor gives it back. The peer check is separate
 * and asks the kernel who is at the other end of a socket.
 */
#include "platform/InstanceLock.h"

#include <QDir>
#include <QLockFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Makes a name usable as one path component: "de/alps data" becomes "de_alps_data". Names that
// differ only in replaced characters share a lock. The fallback for an empty name also guarantees
// that out[0] exists.
std::string sanitized(const std::string& name) {
  std::string out = name.empty() ? std::string("korvane") : name;
  for (char& c : out) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok)
      c = '_';
  }
  if (out[0] == '.')
    out[0] = '_';
  return out;
}

} // namespace

std::string privateRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime && *runtime
                                 ? std::string(runtime) + "/korvane"
                                 : QDir::tempPath().toStdString() + "/korvane-" + std::to_string(getuid());
  // An existing entry is accepted only for now; the checks below decide whether it will do.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make the runtime folder '" + folder + "': " + std::strerror(errno));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0)
    throw std::runtime_error("cannot read the runtime folder '" + folder + "': " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
    throw std::runtime_error("the runtime folder '" + folder + "' is not a folder of this user");
  // 077 covers the group and other bits: 0755 leaves 055, so the mode is reset, and only a failing
  // chmod throws.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
    throw std::runtime_error("the runtime folder '" + folder + "' is open to other users");
  return folder;
}

bool peerIsSameUser(long long descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof(cred);
  // A failed query, as for descriptor -1, counts as a different user.
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
    return false;
  return cred.uid == getuid();
}

InstanceLock::InstanceLock(const std::string& name) {
  const std::string base = privateRuntimeFolder() + "/" + sanitized(name);
  m_lockPath = base + ".lock";
  m_socketPath = base + ".sock";
  m_lock = std::make_unique<QLockFile>(QString::fromStdString(m_lockPath));
  // Never stale by age: the running instance may run for days. A lock whose
  // process is gone is still stale.
  m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() { unlock(); }

bool InstanceLock::tryLock(int timeoutMs) { return m_lock->isLocked() || m_lock->tryLock(timeoutMs); }

bool InstanceLock::isLocked() const { return m_lock->isLocked(); }

void InstanceLock::unlock() {
  if (m_lock->isLocked())
    m_lock->unlock();
}

} // namespace platform

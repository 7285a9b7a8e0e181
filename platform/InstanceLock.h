#pragma once
// The per-user pieces of the single-instance guard on Linux: a private
// runtime folder (only its owner may enter it, so only the same user's
// processes reach the socket in it), a lock file that names the running
// instance, and the path of the local socket beside it.
//
// A lock left by a process that died is taken over: the lock file records
// its owner's process id and a lock whose owner is gone counts as stale.

#include <memory>
#include <string>

class QLockFile;

namespace platform {

// "$XDG_RUNTIME_DIR/korvane" when XDG_RUNTIME_DIR is set, else
// "<temp>/korvane-<uid>"; made with mode 0700 when missing. Throws
// std::runtime_error when the folder cannot be made or belongs to another
// user or is open to others.
std::string privateRuntimeFolder();

// True when the process at the other end of the connected local socket
// `descriptor` runs as this process's user.
bool peerIsSameUser(long long descriptor);

class InstanceLock {
public:
  // `name` picks the lock; characters other than letters, digits, '.', '-'
  // and '_' are replaced. Throws like privateRuntimeFolder().
  explicit InstanceLock(const std::string& name);
  ~InstanceLock(); // releases a held lock
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock, waiting up to `timeoutMs` (0: one try). True when held.
  bool tryLock(int timeoutMs);
  bool isLocked() const;
  void unlock();

  std::string lockPath() const { return m_lockPath; }
  std::string socketPath() const { return m_socketPath; }

private:
  std::string m_lockPath;
  std::string m_socketPath;
  std::unique_ptr<QLockFile> m_lock;
};

} // namespace platform

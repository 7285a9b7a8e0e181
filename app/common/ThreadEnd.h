#pragma once
// The end of a QThread as ThreadSanitizer sees it. Qt Core is built without
// it and its own calls are ignored (tests/sanitizers/tsan.supp), so a
// QThread's end and the return of QThread::wait() order nothing for it: a
// QThread of ours whose moc code ran on its thread looked unordered with its
// owner deleting it after wait(). Nothing in other builds.
//
//   threadend::announce(thread);   // once, before start()
//   thread.wait();
//   threadend::joined(thread);     // everything the thread did is before here

#include <QObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace threadend {

// Called on the thread itself as it ends (finished(), a direct call).
inline void announce(QThread& thread) {
#if defined(__SANITIZE_THREAD__)
  QThread* const ending = &thread;
  QObject::connect(ending, &QThread::finished, [ending] { __tsan_release(ending); });
#else
  (void)thread;
#endif
}

// After wait() returned true.
inline void joined(QThread& thread) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(&thread);
#else
  (void)thread;
#endif
}

} // namespace threadend

#pragma once
// Runs one handler once for a burst of triggers: every trigger within one
// pass of the owner thread's event loop is answered by a single handler call
// in the next pass. No timer; the deferral is a queued call.
//
// Threads: the thread the object lives in, only.

#include <QObject>

#include <functional>

namespace qmlbridge {

class DelayedCall : public QObject {
  Q_OBJECT
public:
  explicit DelayedCall(QObject* parent = nullptr);

  void setHandler(const std::function<void()>& handler);

signals:
  // After the handler, with the triggers it answered (those made from
  // inside the handler included).
  void executed(int count);

public slots:
  void trigger();

private slots:
  void internalHandler();

private:
  int m_count = 0;
  // A call is posted and has not run yet.
  bool m_posted = false;
  std::function<void()> m_handler;
};

} // namespace qmlbridge

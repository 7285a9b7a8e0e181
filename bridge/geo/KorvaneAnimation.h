#pragma once
// The bridge's small animation framework. An animation is stopped, running,
// or running and paused; started() marks the way in, stopped() every way
// out, followed by completed() when the work ended by itself or canceled()
// when it was stopped or cut short. Nothing starts without a live viewer.
// Derived types supply onStart/onStop (either may refuse) and
// onPause/onResume. A sequence runs its child animations one after the
// other, completes after the last and is cancelled by any child's
// cancellation.
//
// Threads: the GUI thread only; the next child starts by a queued call.

#include <QObject>
#include <QPointer>

#include <vector>

namespace qmlbridge {

class KorvaneAnimation : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
public:
  explicit KorvaneAnimation(QObject* parent = nullptr);

  bool paused() const { return m_paused; }
  void setPaused(bool paused);
  bool running() const { return m_running; }
  void setRunning(bool running);
  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);

public slots:
  void start();
  void stop();
  void pause();
  void resume();
  void startOrResume();

signals:
  void pausedChanged();
  void runningChanged();
  void viewerChanged();
  void started();
  void stopped();
  void canceled();
  void completed();

protected slots:
  virtual bool onStart() { return true; }
  virtual bool onStop() { return true; }
  virtual void onPause() {}
  virtual void onResume() {}

protected:
  // The work ended by itself, or was cut short from outside.
  void notifyCompleted();
  void notifyCanceled();

private:
  bool m_paused = false;
  bool m_running = false;
  QPointer<QObject> m_viewer;
};

class KorvaneAnimationSequence : public KorvaneAnimation {
  Q_OBJECT
public:
  explicit KorvaneAnimationSequence(QObject* parent = nullptr);

  int childCount() const { return static_cast<int>(m_children.size()); }
  KorvaneAnimation* child(int index) const { return m_children[static_cast<size_t>(index)]; }
  unsigned long currentIndex() const { return m_current; }

public slots:
  void startAt(int segment);

protected:
  bool onStart() override;
  bool onStop() override;
  void onPause() override;
  void onResume() override;
  // After child `index` was started (or queued to start).
  virtual void onStartedChild(unsigned long index);

  // Takes the child (made its QObject child) and follows its outcome.
  void addChild(KorvaneAnimation* child);
  // Releases every child later.
  void clearChildren();
  void setCurrentIndex(unsigned long index) { m_current = index; }

private slots:
  void childCompleted();
  void childCanceled();

private:
  unsigned long m_startIndex = 0;
  unsigned long m_current = 0;
  std::vector<KorvaneAnimation*> m_children;
};

} // namespace qmlbridge

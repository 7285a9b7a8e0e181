#pragma once
// A QML item holding a three-valued check state ("CheckBoxImpl"); the
// interface's check box draws it. Its State is also the type of the
// tri-state properties of shape lists, track groups and track-tree nodes.
//
// Threads: the GUI thread only.

#include <QQuickItem>

namespace qmlbridge {

class CheckBox : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY stateChanged)
  Q_PROPERTY(bool unchecked READ unchecked WRITE setUnchecked NOTIFY stateChanged)
  Q_PROPERTY(bool mixed READ mixed NOTIFY stateChanged)
public:
  enum State { Unchecked = 0, Mixed = 1, Checked = 2 };
  Q_ENUM(State)

  explicit CheckBox(QQuickItem* parent = nullptr);

  State state() const { return m_state; }
  void setState(State state);
  bool checked() const { return m_state == Checked; }
  void setChecked(bool checked) { setState(checked ? Checked : Unchecked); }
  bool unchecked() const { return m_state == Unchecked; }
  void setUnchecked(bool unchecked) { setState(unchecked ? Unchecked : Checked); }
  bool mixed() const { return m_state == Mixed; }

  // Checked and Unchecked swap; Mixed stays (its owner decides).
  Q_INVOKABLE void toggle();

signals:
  void stateChanged();

private:
  State m_state = Unchecked;
};

} // namespace qmlbridge

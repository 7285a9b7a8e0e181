/*
 * Changes the check state and signals it just when the value differs, so writing back the current
 * state is silent.
 */
#include "bridge/core/CheckBox.h"

namespace qmlbridge {

CheckBox::CheckBox(QQuickItem* parent) : QQuickItem(parent) {}

void CheckBox::setState(State state) {
  if (state == m_state)
    return;
  m_state = state;
  emit stateChanged();
}

void CheckBox::toggle() {
  if (m_state == Checked)
    setState(Unchecked);
  else if (m_state == Unchecked)
    setState(Checked);
}

} // namespace qmlbridge

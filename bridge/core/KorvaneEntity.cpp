/*
 * Tracks which entity is picked and where, signalling only real changes.
 */
#include "bridge/core/KorvaneEntity.h"

namespace qmlbridge {

KorvaneEntity::KorvaneEntity(Type type, QObject* parent) : QObject(parent), m_type(type) {}

void KorvaneEntity::markPicked(const QPoint& position) {
  if (!m_picked) {
    m_picked = true;
    emit pickedChanged();
  }
  if (position != m_pickPosition) {
    m_pickPosition = position;
    emit pickPositionChanged();
  }
}

void KorvaneEntity::unmarkPicked() {
  if (!m_picked)
    return;
  m_picked = false;
  emit pickedChanged();
}

bool PickedEntitySlot::update(const QPoint& position, KorvaneEntity* entity) {
  // The same entity under a moved cursor also ends here, so it keeps the position of its first
  // pick.
  if (entity == m_entity.data())
    return false;
  if (m_entity)
    m_entity->unmarkPicked();
  m_entity = entity;
  if (entity)
    entity->markPicked(position);
  return true;
}

} // namespace qmlbridge

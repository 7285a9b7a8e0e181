/*
 * Forwards the pointer forms of set() that QML calls to the value forms of the base class,
 * dereferencing the argument only once it is known not to be null.
 */
#include "partner/DeepsearchId.h"

namespace pistora {

DeepsearchId::DeepsearchId(QObject* parent) : QObject(parent) {}

DeepsearchId::DeepsearchId(const BasicDeepsearchId& id, QObject* parent) : QObject(parent), BasicDeepsearchId(id) {}

void DeepsearchId::set(DeepsearchId* id) {
  if (id)
    BasicDeepsearchId::set(*id);
}

void DeepsearchId::set(DeepsearchId* id, const QString& object) {
  if (id)
    BasicDeepsearchId::set(*id, object);
}

void DeepsearchId::set(DeepsearchId* id, const QString& area, const QString& object) {
  if (id)
    BasicDeepsearchId::set(*id, area, object);
}

} // namespace pistora

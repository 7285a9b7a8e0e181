#pragma once
// The QML face of a partner identifier: every change emits changed().
// GUI thread once published.

#include "partner/BasicDeepsearchId.h"

#include <QObject>

namespace pistora {

class DeepsearchId : public QObject, public BasicDeepsearchId {
  Q_OBJECT
  Q_PROPERTY(QString region READ region NOTIFY changed)
  Q_PROPERTY(QString area READ area NOTIFY changed)
  Q_PROPERTY(QString object READ object NOTIFY changed)
  Q_PROPERTY(QString complete READ complete NOTIFY changed)

public:
  explicit DeepsearchId(QObject* parent = nullptr);
  DeepsearchId(const BasicDeepsearchId& id, QObject* parent = nullptr);

  using BasicDeepsearchId::set;
  // Declared before the forms that take an identifier: QML weighs an
  // identifier argument against a string equally and takes the later form.
  Q_INVOKABLE void set(const QString& region, const QString& area, const QString& object) {
    BasicDeepsearchId::set(region, area, object);
  }
  // A null `id` changes nothing.
  Q_INVOKABLE void set(pistora::DeepsearchId* id);
  Q_INVOKABLE void set(pistora::DeepsearchId* id, const QString& object);
  Q_INVOKABLE void set(pistora::DeepsearchId* id, const QString& area, const QString& object);

  BasicDeepsearchId value() const { return BasicDeepsearchId(*this); }

signals:
  // The signal's body, which moc writes, is also the override of the value's
  // change hook: every set that changes a field emits it once.
  void changed() override;
};

} // namespace pistora

/*
 * Loads a QML component, creates its item once the component is ready and replays the recorded
 * settings onto it. instantiate() starts the load; processComponentStatus() completes it, called
 * by the component's signal or directly. setProperty() and itemConnect() record each request and
 * also apply it when an item exists. release() drops component and item but keeps the records.
 */
#include "bridge/core/DynamicQuickItem.h"

#include "engine/foundation/util/Log.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace qmlbridge {

QObject* const DynamicQuickItem::ItemObject = nullptr;

DynamicQuickItem::DynamicQuickItem(QObject* parent) : QObject(parent) {}

void DynamicQuickItem::instantiate(QQmlEngine* engine, const QUrl& url, QQuickItem* parentItem,
                                   QQmlContext* context, CreationTask task) {
  m_task = task;
  m_parentItem = parentItem;
  m_context = context;
  m_settled = false;
  m_component = new QQmlComponent(engine, this);
  connect(m_component, &QQmlComponent::statusChanged, this, &DynamicQuickItem::processComponentStatus);
  // A local file may be ready inside loadUrl, without a status change.
  m_component->loadUrl(url);
  // A slot run during loadUrl may have called release(), which nulls m_component.
  if (m_component && !m_settled)
    processComponentStatus();
}

void DynamicQuickItem::processComponentStatus() {
  if (!m_component || m_settled)
    return;
  if (m_component->status() == QQmlComponent::Error) {
    m_settled = true;
    emit componentError();
    PRINT_ERR(m_component->errorString().toUtf8().constData() << "\n");
  }
  if (m_component->status() != QQmlComponent::Ready)
    return;
  // Set before create(), so that a status report arriving during creation cannot make a second
  // item.
  m_settled = true;
  QObject* created = m_component->create(m_context);
  m_item = qobject_cast<QQuickItem*>(created);
  if (!m_item) {
    delete created;
    return;
  }
  m_item->setParent(this);
  m_item->setParentItem(m_parentItem);
  // create() has completed the item by now, so its Component.onCompleted ran before these values
  // arrive.
  for (const auto& property : m_properties)
    m_item->setProperty(property.first.c_str(), property.second);
  for (const DelayedConnection& connection : m_connections)
    connectNow(connection);
  if (m_task == AnchorsFillParent) {
    if (QObject* anchors = m_item->property("anchors").value<QObject*>())
      anchors->setProperty("fill", QVariant::fromValue(m_parentItem));
  }
  emit itemCreated(m_item);
}

void DynamicQuickItem::setProperty(const std::string& name, const QVariant& value) {
  // The last value for a name wins; the replay goes in name order, not call order.
  m_properties[name] = value;
  if (m_item)
    m_item->setProperty(name.c_str(), value);
}

void DynamicQuickItem::itemConnect(const QObject* sender, const char* signal, const QObject* receiver,
                                   const char* method, Qt::ConnectionType type) {
  m_connections.push_back({sender, signal, receiver, method, type});
  if (m_item)
    connectNow(m_connections.back());
}

// Needs m_item to be set. ItemObject is null, so a null sender or receiver stands for the item.
void DynamicQuickItem::connectNow(const DelayedConnection& connection) {
  const QObject* sender = connection.sender == ItemObject ? m_item : connection.sender;
  const QObject* receiver = connection.receiver == ItemObject ? m_item : connection.receiver;
  QObject::connect(sender, connection.signal.c_str(), receiver, connection.method.c_str(), connection.type);
}

// deleteLater lets a signal of the item itself call this slot. The pointers are nulled at once, so
// item() gives null before the deletion happens.
void DynamicQuickItem::release() {
  m_context = nullptr;
  m_parentItem = nullptr;
  if (m_component) {
    m_component->deleteLater();
    m_component = nullptr;
  }
  if (m_item) {
    m_item->deleteLater();
    m_item = nullptr;
  }
}

} // namespace qmlbridge

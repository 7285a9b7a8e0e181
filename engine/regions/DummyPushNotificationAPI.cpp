/*
 * Takes notification subscriptions and provides the service to the subsystem framework. The three
 * connect methods put their slot at the back of one shared signal, dropping the key or topic.
 */
#include "engine/regions/DummyPushNotificationAPI.h"

boost::signals2::connection DummyPushNotificationAPI::connectGlobalNotificationSlot(NotificationSlot slot) {
  return m_notification.connect(std::move(slot), boost::signals2::at_back);
}

boost::signals2::connection DummyPushNotificationAPI::connectDirectNotificationSlot(const std::string&,
                                                                                    NotificationSlot slot) {
  return m_notification.connect(std::move(slot), boost::signals2::at_back);
}

boost::signals2::connection DummyPushNotificationAPI::connectTopicNotificationSlot(const std::string&,
                                                                                   NotificationSlot slot) {
  return m_notification.connect(std::move(slot), boost::signals2::at_back);
}

PushNotificationAPIProvider::PushNotificationAPIProvider()
    : SubsystemAPIProvider<PushNotificationAPI>("PushNotificationAPI", "vanilla") {}

bool PushNotificationAPIProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                    std::shared_ptr<PushNotificationAPI>& out) {
  // The lambda fills out by reference, so createCatching has to run it before this method returns.
  return createCatching(subsystem, false, [&out] {
    out = std::make_shared<DummyPushNotificationAPI>();
    return true;
  });
}

void registerPushNotificationAPIProviders() {
  // Built on the first call and kept until the program ends; later calls do nothing more.
  static PushNotificationAPIProvider thePushNotificationProvider;
}

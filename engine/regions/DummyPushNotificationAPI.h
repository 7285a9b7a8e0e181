#pragma once
// The notification service without a channel behind it: subscriptions are
// accepted and kept until disconnected or until the service goes, and no
// notification is ever delivered. Keys and topics make no difference.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/regions/PushNotificationAPI.h"

#include <boost/signals2/signal.hpp>

class DummyPushNotificationAPI : public PushNotificationAPI {
public:
  boost::signals2::connection connectGlobalNotificationSlot(NotificationSlot slot) override;
  boost::signals2::connection connectDirectNotificationSlot(const std::string& key, NotificationSlot slot) override;
  boost::signals2::connection connectTopicNotificationSlot(const std::string& topic, NotificationSlot slot) override;

private:
  boost::signals2::signal<void(PushNotificationAPI::PushNotification)> m_notification;
};

class PushNotificationAPIProvider : public SubsystemAPIProvider<PushNotificationAPI> {
public:
  PushNotificationAPIProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<PushNotificationAPI>& out) override;
};

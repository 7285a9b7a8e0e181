#pragma once
// Subscriptions to notifications for everybody, for one recipient key or
// for one topic.

#include <boost/signals2/connection.hpp>

#include <functional>
#include <string>

class PushNotificationAPI {
public:
  // One notification's text, handed to each subscriber by value.
  class PushNotification {
  public:
    explicit PushNotification(std::string text = "") : m_text(std::move(text)) {}
    const std::string& getText() const { return m_text; }

  private:
    std::string m_text;
  };

  using NotificationSlot = std::function<void(PushNotificationAPI::PushNotification)>;

  virtual ~PushNotificationAPI() = default;

  virtual boost::signals2::connection connectGlobalNotificationSlot(NotificationSlot slot) = 0;
  virtual boost::signals2::connection connectDirectNotificationSlot(const std::string& key, NotificationSlot slot) = 0;
  virtual boost::signals2::connection connectTopicNotificationSlot(const std::string& topic,
                                                                   NotificationSlot slot) = 0;
};

// Registers the provider of the notification service (engine_regions).
void registerPushNotificationAPIProviders();

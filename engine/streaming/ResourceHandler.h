#pragma once
// Consumers of received resources. A handler names its type and either one
// item or none; handlers without an item decide per item in supportsItem.

#include "engine/foundation/util/ByteBuffer.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace korvaneNet {

// Delivery flags of a resource; not part of the wire format.
typedef std::uint32_t ResourceFlags;
constexpr ResourceFlags RESOURCE_DESCRAMBLE = 1;
constexpr ResourceFlags RESOURCE_INFLATE = 2;
// Everything from the server or from the disk cache's own files.
constexpr ResourceFlags RESOURCE_FROM_SERVER = RESOURCE_DESCRAMBLE | RESOURCE_INFLATE;

class ResourceHandler {
public:
  virtual ~ResourceHandler() = default;
  virtual std::string getSupportedType() const { return m_supportedType; }
  virtual bool hasSpecificSupportedItem() const { return !m_supportedItem.empty(); }
  virtual std::string getSupportedItem() const { return m_supportedItem; }
  virtual bool supportsItem(const std::string& item) const { return item == m_supportedItem; }
  virtual bool supportsResource(std::string type, std::string item) const {
    return type == m_supportedType && supportsItem(item);
  }
  // Consumes data from offset to its end; true when handled.
  virtual bool handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                              unsigned offset) = 0;
  virtual void notifyCanceledRequests() {}

protected:
  ResourceHandler(const std::string& type, const std::string& item)
      : m_supportedType(type), m_supportedItem(item) {}

  std::string m_supportedType;
  std::string m_supportedItem;
};

// The handlers of one resource type.
template <typename Handler> class ResourceTypeMultiplexer {
public:
  virtual ~ResourceTypeMultiplexer() = default;

  std::map<std::string, std::shared_ptr<Handler>> itemHandlers;
  std::list<std::shared_ptr<Handler>> genericHandlers;
};

} // namespace korvaneNet

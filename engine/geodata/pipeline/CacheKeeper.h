#pragma once
// The compressed cache: the raw bytes of every cell held by any channel,
// counted by one keeper, which evicts the oldest listed bytes when a node or
// byte limit is exceeded. Only bytes that no longer back a live instance or
// a cell in the pipeline are listed, and only listed bytes can be evicted.
//
// Lock order: the keeper's lock before a cache's lock. The keeper calls
// evicted entries' owners with its lock held.

#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/util/ByteBuffer.h"

#include <cstdint>
#include <list>

class CacheEntryT;

namespace quadcache {

class Consumer {
public:
  virtual ~Consumer();
  // Called by the keeper, its lock held, after it took this off its list.
  virtual void swap() const = 0;
  virtual float value() const = 0;
  virtual unsigned cost() const = 0;
};

// The cache that owns a buffer's entry, as the buffer sees it, so that the
// keeper needs nothing of the entries.
class BufferOwner {
public:
  // Called with the keeper's lock held: drops the entry, and with it the
  // buffer.
  virtual void evict_entry(CacheEntryT* entry) = 0;

protected:
  ~BufferOwner() = default;
};

// The bytes of one cell; the payload starts at offset.
class ManagedBuffer : public Consumer {
public:
  ManagedBuffer(CacheEntryT* entry, BufferOwner* owner, utils::ByteBuffer bytes, unsigned offset);

  // Asks the owning entry's cache to drop the entry (and this buffer).
  void swap() const override;
  float value() const override { return 1.0f; }
  // Bytes held, offset included.
  unsigned cost() const override { return m_bytes.size(); }

  const utils::ByteBuffer& bytes() const { return m_bytes; }
  unsigned offset() const { return m_offset; }
  CacheEntryT* entry() const { return m_entry; }
  // Keeper's lock held.
  bool listed() const { return m_listed; }

private:
  friend class CacheKeeper;
  std::list<Consumer*>::iterator m_position{};
  bool m_listed = false;
  bool m_counted = false;
  CacheEntryT* m_entry;
  BufferOwner* m_owner;
  utils::ByteBuffer m_bytes;
  unsigned m_offset;
};

class ManagedStorage {
public:
  virtual ~ManagedStorage();
  virtual void setNodeLimit(unsigned limit) { m_nodeLimit = limit; }
  virtual void setCostLimit(unsigned limit) { m_costLimit = limit; }

protected:
  std::uint32_t m_nodes = 0;
  std::uint32_t m_nodeLimit = 0;
  std::uint32_t m_cost = 0;
  std::uint32_t m_costLimit = 0;
};

class CacheKeeper : public ManagedStorage, public Mutex {
public:
  CacheKeeper(unsigned nodeLimit, unsigned costLimit);
  // Evicts every listed buffer; owners still listing buffers must exist.
  ~CacheKeeper() override;

  // Take the lock, store, enforce.
  void setNodeLimit(unsigned limit) override;
  void setCostLimit(unsigned limit) override;

  // The rest: the caller holds the lock.
  // Evicts from the back of the list while a limit is exceeded.
  void swap();
  // Counts a new buffer in the totals (not listed), then enforces.
  void add(ManagedBuffer* buffer);
  // Lists a counted buffer at the front (most recent); does not enforce.
  void list(ManagedBuffer* buffer);
  // Takes a buffer off the list if it is on it.
  void unlist(ManagedBuffer* buffer);
  // Unlists and takes the buffer out of the totals.
  void forget(ManagedBuffer* buffer);

  std::uint32_t nodes() const { return m_nodes; }
  std::uint32_t cost() const { return m_cost; }
  std::uint32_t nodeLimit() const { return m_nodeLimit; }
  std::uint32_t costLimit() const { return m_costLimit; }
  std::size_t listedCount() const { return m_list.size(); }

private:
  std::list<Consumer*> m_list; // front = listed most recently
};

} // namespace quadcache

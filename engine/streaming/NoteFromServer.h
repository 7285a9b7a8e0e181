#pragma once
// Short text messages the data server sends as "note_from_server"
// resources, and the handler that passes them to one process-wide callback.

#include "engine/streaming/ResourceHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvaneNet {

class NoteFromServer {
public:
  NoteFromServer() = default;
  virtual ~NoteFromServer() = default;

  std::string getNote() const { return note; }

  std::string note;
  // Carried from the payload; nothing reads them.
  std::uint32_t flags = 1;
};

// Reads flags (u32) and text (u32 length, bytes), big-endian, from offset.
// False with a warning when either runs out; the note is then unchanged.
bool deserialize(utils::ByteBuffer& data, NoteFromServer& note, unsigned int offset);

class NoteFromServerHandler : public ResourceHandler {
public:
  typedef std::function<void(const NoteFromServer&)> Callback;

  NoteFromServerHandler();

  bool supportsItem(const std::string& item) const override;
  // A payload that cannot be decoded delivers the empty default note.
  bool handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                      unsigned int offset) override;
  virtual void deliverNote(const NoteFromServer& note);

  // The callback of every handler. The most recent call wins.
  static void setCallback(Callback callback);
  // The same, for a callback that must not outlive `owner` (a listener):
  // once the owner is gone, notes go to deliverNoteCallbackNoOp instead of
  // calling into freed memory, and the owner is kept alive while a note is
  // being delivered to it.
  static void setCallback(Callback callback, std::weak_ptr<const void> owner);
  static void deliverNoteCallbackNoOp(const NoteFromServer& note);
};

} // namespace korvaneNet

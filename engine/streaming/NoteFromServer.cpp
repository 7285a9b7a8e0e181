/*
 * Decodes a text note from a resource payload and passes it to a callback shared by the whole
 * process. handleResource() decodes, deliverNote() picks the callback, and both setCallback()
 * forms replace it; the slot's mutex guards callback, flag and owner together, so a delivery sees
 * one consistent set.
 */
#include "engine/streaming/NoteFromServer.h"

#include "engine/foundation/util/Log.h"
#include "engine/streaming/NetworkTranslator.h"

#include <cstdio>
#include <mutex>

namespace korvaneNet {

namespace {

struct CallbackSlot {
  std::mutex mutex;
  NoteFromServerHandler::Callback callback = &NoteFromServerHandler::deliverNoteCallbackNoOp;
  // Set when the callback is bound to an owner's lifetime.
  bool guarded = false;
  std::weak_ptr<const void> owner;
};

CallbackSlot& slot() {
  // Built on first use, so a callback can be set during static initialisation.
  static CallbackSlot s_callbackFunc;
  return s_callbackFunc;
}

} // namespace

bool deserialize(utils::ByteBuffer& data, NoteFromServer& note, unsigned int offset) {
  NetworkTranslator reader(data);
  reader.seek(offset);
  std::uint32_t flags = 0;
  if (!reader.read(flags)) {
    LOG_WARNING(10, "While decoding NoteFromServer packet: Could not read flags.\n");
    return false;
  }
  std::string text;
  if (!reader.read(text)) {
    LOG_WARNING(10, "While decoding NoteFromServer packet: Could not read note string.\n");
    return false;
  }
  // Assigned only after both reads succeeded, which keeps the caller's note whole on failure.
  note.note = text;
  note.flags = flags;
  return true;
}

NoteFromServerHandler::NoteFromServerHandler() : ResourceHandler("note_from_server", "") {}

bool NoteFromServerHandler::supportsItem(const std::string&) const { return true; }

bool NoteFromServerHandler::handleResource(std::string, std::string, const utils::ByteBuffer& data,
                                           unsigned int offset) {
  // The reader needs a non-const buffer, hence the local copy of the handle.
  utils::ByteBuffer payload = data;
  NoteFromServer note;
  deserialize(payload, note, offset);
  deliverNote(note);
  return true;
}

void NoteFromServerHandler::deliverNote(const NoteFromServer& note) {
  Callback callback;
  // Declared outside the locked block so that the locked owner stays alive until the callback has
  // returned.
  std::shared_ptr<const void> owner;
  {
    CallbackSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    callback = s.callback;
    if (s.guarded) {
      owner = s.owner.lock();
      if (!owner)
        callback = &NoteFromServerHandler::deliverNoteCallbackNoOp;
    }
  }
  // Called outside the lock, so that the callback may itself set a new one.
  callback(note);
}

void NoteFromServerHandler::setCallback(Callback callback) {
  CallbackSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.callback = std::move(callback);
  // Drops the previous owner as well; otherwise its end would silence the new callback.
  s.guarded = false;
  s.owner.reset();
}

void NoteFromServerHandler::setCallback(Callback callback, std::weak_ptr<const void> owner) {
  CallbackSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.callback = std::move(callback);
  s.guarded = true;
  s.owner = std::move(owner);
}

void NoteFromServerHandler::deliverNoteCallbackNoOp(const NoteFromServer&) {
  std::fputs("do nothing", stdout);
  std::fflush(stdout);
}

} // namespace korvaneNet

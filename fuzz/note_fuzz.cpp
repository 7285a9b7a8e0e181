// The payload of a "note_from_server" resource: flags and text.

#include "FuzzSupport.h"

#include "engine/streaming/NoteFromServer.h"

#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  // The first byte picks the offset the note starts at.
  const unsigned offset = data[0] % 8;
  utils::ByteBuffer payload = utils::ByteBuffer::copyOf(data + 1, static_cast<unsigned>(size - 1));

  korvaneNet::NoteFromServer note;
  const bool ok = korvaneNet::deserialize(payload, note, offset);
  if (!ok && (note.flags != 1 || !note.getNote().empty()))
    std::abort();
  if (ok && note.getNote().size() + 8 + offset > payload.size())
    std::abort();

  bool delivered = false;
  korvaneNet::NoteFromServerHandler::setCallback([&](const korvaneNet::NoteFromServer& got) {
    delivered = true;
    if (got.getNote() != note.getNote() || got.flags != note.flags)
      std::abort();
  });
  korvaneNet::NoteFromServerHandler handler;
  if (!handler.handleResource("note_from_server", "", payload, offset) || !delivered)
    std::abort();
  korvaneNet::NoteFromServerHandler::setCallback(korvaneNet::NoteFromServerHandler::Callback());
  return 0;
}

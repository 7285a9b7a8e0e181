/*
 * Checks the way of a server note from its payload bytes to the callback that shows it. The
 * payload is four bytes of flags and a string with its length in front; deserialize decodes it,
 * and the handler passes the result to one callback that all handlers share. Because that callback
 * is static, it outlives a single test, and the order of setCallback calls decides who receives a
 * note. Log texts are compared to tell which path was taken.
 */
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/NoteFromServer.h"
#include "engine/streaming/tests/StreamingTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using korvaneNet::NoteFromServer;
using korvaneNet::NoteFromServerHandler;
using streamingtest::bytes;

namespace {

// Puts the initial callback back, whatever a test did.
class NoteFromServerTest : public ::testing::Test {
protected:
  // Several tests install lambdas that refer to listeners on their own stack. Left in place, such
  // a callback would dangle in the next test, and the test of the initial callback would depend on
  // the order of the run.
  void TearDown() override {
    NoteFromServerHandler::setCallback(&NoteFromServerHandler::deliverNoteCallbackNoOp);
  }
};

struct Listener {
  void displayMessage(const NoteFromServer& note) { notes.push_back(note); }
  std::vector<NoteFromServer> notes;
};

} // namespace

TEST_F(NoteFromServerTest, DecodesThePayload) {
  const std::string hello("\0\0\0\x07\0\0\0\x05hello", 13);
  // Flags 7, then length 5 and the text: 4 + 4 + 5 = 13 bytes. Bytes behind the text are ignored.
  // Every failing case ends with flags 1 and no text, even where the length 9 exceeds the five
  // bytes left and the flags 7 had been readable.
  const struct {
    const char* name;
    std::string payload;
    unsigned offset;
    bool ok;
    std::uint32_t flags;
    std::string text;
    const char* warning;
  } cases[] = {
      {"flags and text", hello, 0, true, 7, "hello", nullptr},
      {"at an offset", "abc" + hello + "tail", 3, true, 7, "hello", nullptr},
      {"empty text", std::string("\0\0\0\x02\0\0\0\0", 8), 0, true, 2, "", nullptr},
      {"two bytes", std::string("\0\x07", 2), 0, false, 1, "",
       "While decoding NoteFromServer packet: Could not read flags."},
      {"length beyond the bytes", std::string("\0\0\0\x07\0\0\0\x09hello", 13), 0, false, 1, "",
       "While decoding NoteFromServer packet: Could not read note string."},
      {"offset beyond the end", hello, 40, false, 1, "",
       "While decoding NoteFromServer packet: Could not read flags."},
  };
  for (const auto& c : cases) {
    utils::ByteBuffer data = bytes(c.payload);
    NoteFromServer note;
    testsupport::LogCapture log;
    EXPECT_EQ(korvaneNet::deserialize(data, note, c.offset), c.ok) << c.name;
    EXPECT_EQ(note.flags, c.flags) << c.name;
    EXPECT_EQ(note.getNote(), c.text) << c.name;
    if (c.warning) {
      EXPECT_EQ(log.count(c.warning), 1u) << c.name << ": " << log.err();
    }
  }
}

TEST_F(NoteFromServerTest, HandlerDeliversEveryItemAndUndecodableNotesAsDefault) {
  NoteFromServerHandler handler;
  EXPECT_EQ(handler.getSupportedType(), "note_from_server");
  EXPECT_FALSE(handler.hasSpecificSupportedItem());
  EXPECT_TRUE(handler.supportsItem("anything"));
  EXPECT_TRUE(handler.supportsResource("note_from_server", ""));
  EXPECT_TRUE(handler.supportsResource("note_from_server", "any item"));
  EXPECT_FALSE(handler.supportsResource("note", ""));

  Listener listener;
  NoteFromServerHandler::setCallback([&](const NoteFromServer& n) { listener.displayMessage(n); });
  testsupport::LogCapture log;
  // Two bytes cannot hold the flags, yet the resource counts as handled and the listener still
  // gets a note, with flags 1 and an empty text.
  EXPECT_TRUE(handler.handleResource("note_from_server", "", bytes(std::string("\0\x07", 2)), 0));
  ASSERT_EQ(listener.notes.size(), 1u);
  EXPECT_EQ(listener.notes[0].flags, 1u);
  EXPECT_EQ(listener.notes[0].getNote(), "");
}

TEST_F(NoteFromServerTest, InitialCallbackWritesDoNothing) {
  NoteFromServerHandler handler;
  testsupport::LogCapture log;
  EXPECT_TRUE(handler.handleResource("note_from_server", "x",
                                     bytes(std::string("\0\0\0\x07\0\0\0\x05hello", 13)), 0));
  EXPECT_EQ(log.out(), "do nothing");
}

// The handler of protocolA is registered before either callback is set, and still its note reaches
// the second listener: the callback is looked up at delivery, not kept from registration.
TEST_F(NoteFromServerTest, TheLatestCallbackServesEveryProtocol) {
  Listener first, second;
  korvaneNet::NetBase protocolA(new korvaneNet::ClientConnectionData());
  korvaneNet::NetBase protocolB(new korvaneNet::ClientConnectionData());
  protocolA.registerResourceHandler(std::make_shared<NoteFromServerHandler>());
  NoteFromServerHandler::setCallback([&](const NoteFromServer& n) { first.displayMessage(n); });
  protocolB.registerResourceHandler(std::make_shared<NoteFromServerHandler>());
  NoteFromServerHandler::setCallback([&](const NoteFromServer& n) { second.displayMessage(n); });

  const utils::ByteBuffer note = bytes(std::string("\0\0\0\x07\0\0\0\x05hello", 13));
  EXPECT_TRUE(protocolA.deliverResource("note_from_server", "", 0, note, 0));
  EXPECT_TRUE(first.notes.empty());
  ASSERT_EQ(second.notes.size(), 1u);
  EXPECT_EQ(second.notes[0].flags, 7u);
  EXPECT_EQ(second.notes[0].getNote(), "hello");

  // An empty std::function is stored as it is, without falling back to the no-op, so the delivery
  // throws.
  NoteFromServerHandler::setCallback(NoteFromServerHandler::Callback());
  EXPECT_THROW(NoteFromServerHandler().deliverNote(NoteFromServer()), std::bad_function_call);
}

TEST_F(NoteFromServerTest, ADestroyedListenerIsNeverCalled) {
  auto listener = std::make_shared<Listener>();
  Listener* raw = listener.get();
  // The lambda holds only the raw pointer. Capturing the shared_ptr would keep the listener alive,
  // and the reset below would destroy nothing. The second argument ties the callback to the
  // listener's lifetime.
  NoteFromServerHandler::setCallback([raw](const NoteFromServer& n) { raw->displayMessage(n); },
                                     listener);
  NoteFromServerHandler handler;
  const utils::ByteBuffer note = bytes(std::string("\0\0\0\x01\0\0\0\x02hi", 10));
  handler.handleResource("note_from_server", "", note, 0);
  EXPECT_EQ(listener->notes.size(), 1u);

  listener.reset();
  testsupport::LogCapture log;
  // Under ASan a call into the freed listener would be reported here.
  EXPECT_TRUE(handler.handleResource("note_from_server", "", note, 0));
  // With its listener gone, the note is still consumed but ends in the no-op callback, which
  // writes this text.
  EXPECT_EQ(log.out(), "do nothing");
}

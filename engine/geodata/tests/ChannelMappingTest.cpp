// Channel names to dense handles for the terrain resources.

#include "engine/geodata/georef/ChannelMapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Gives back the message of a std::runtime_error so a test can compare its exact text. If nothing
// is thrown, the placeholder makes the comparison fail readably; other exception types pass
// through to the test framework.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no exception>";
}

} // namespace

TEST(ChannelMapping, HandlesAreDenseAndStable) {
  ChannelMapping m(2);
  EXPECT_EQ(m.getChannelHandle("texturemap", true), 0u);
  EXPECT_EQ(m.getChannelHandle("normalmap", true), 1u);
  // With registration switched off, a name that is already known still resolves to its first
  // handle.
  EXPECT_EQ(m.getChannelHandle("texturemap", false), 0u);
  EXPECT_EQ(m.getChannelName(0), "texturemap");
  EXPECT_EQ(m.getChannelName(1), "normalmap");
}

TEST(ChannelMapping, RefusesBeyondTheLimitAndUnknownNames) {
  ChannelMapping m(2);
  m.getChannelHandle("a", true);
  m.getChannelHandle("b", true);
  // The limit of 2 is used up by handles 0 and 1, so a third name is refused even though
  // registering is allowed.
  EXPECT_EQ(errorOf([&] { m.getChannelHandle("c", true); }),
            "cannot register channel 'c': maximum number of channels reached");
  EXPECT_EQ(errorOf([&] { m.getChannelHandle("d", false); }),
            "channel 'd' not registered and not allowed to register");
  EXPECT_EQ(errorOf([&] { m.getChannelName(2); }),
            "invalid channelHandle in ChannelMapping::getChannelName");
  // The refused calls left nothing behind.
  EXPECT_EQ(m.size(), 2u);
}

TEST(ChannelMapping, ZeroMeansUnlimited) {
  ChannelMapping m(0);
  for (unsigned i = 0; i < 100; ++i)
    EXPECT_EQ(m.getChannelHandle("channel" + std::to_string(i), true), i);
  EXPECT_EQ(m.getChannelName(57), "channel57");
}

#pragma once
// The progress records of the resumable send and receive machines.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/Packet.h"

#include <cstdint>
#include <string>

namespace korvaneNet {

struct SendState {
  enum State {
    NextPacket = 0,
    PrepareHTTPHeader = 1,
    SendHTTPHeader = 2,
    PrepareHeader = 3,
    SendHeader = 4,
    PrepareHeaderID = 5,
    SendHeaderID = 6,
    PreparePayload = 7,
    SendPayload = 8,
    Complete = 9,
  };

  int state = NextPacket;
  bool sending = false;
  std::uint64_t sent = 0;
  PacketHeader header;
  std::string httpHeader;
  Packet packet;
  std::uint32_t payloadIndex = 0;
  // The header's 8 wire bytes, made once per packet so that a resumed
  // write continues in the same form.
  std::string headerBytes;
};

struct ReceiveState {
  enum State {
    DetectFraming = 0,
    SelectFraming = 1,
    HTTPResponseHeader = 2,
    HTTPRequest = 3,
    ReadHeader = 4,
    ReadID = 5,
    ReadPayload = 6,
    Complete = 7,
  };
  static constexpr std::uint32_t BufferSize = 2048;
  static constexpr std::uint64_t InitialNeeded = 12;

  ReceiveState() : buffer(BufferSize) {}

  // Ready for the next packet; the id and body buffers now belong to the
  // queued packet.
  void reset() {
    state = SelectFraming;
    needed = InitialNeeded;
    received = 0;
    idBuffer = utils::ByteBuffer();
    bodyBuffer = utils::ByteBuffer();
  }

  std::uint32_t state = DetectFraming;
  utils::ByteBuffer buffer;
  std::uint64_t filled = 0;
  std::uint64_t consumed = 0;
  std::uint64_t received = 0;
  std::uint64_t needed = InitialNeeded;
  PacketHeader header;
  utils::ByteBuffer idBuffer;
  utils::ByteBuffer bodyBuffer;
};

struct DownloadProgress {
  enum Status { Receiving = 2, Completed = 3 };
  int status = 0;
  std::uint32_t received = 0;
  std::uint32_t expected = 0;
};

} // namespace korvaneNet

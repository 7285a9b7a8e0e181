// Packets, resource answers and channel lists of the streaming protocol,
// written with the client's own packet and payload writers.

#include "Seeds.h"

#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/Packet.h"

#include "engine/foundation/util/NdCrypt.h"

#include <zlib.h>

namespace seeds {

namespace {

// Reads payload 0 only, so the packet must have one. The bytes are copied by length, which keeps
// zero bytes and lets the result outlive the packet.
std::string payloadOf(const korvaneNet::Packet& packet) {
  const utils::ByteBuffer& payload = packet.getPayload(0);
  return std::string(reinterpret_cast<const char*>(payload.data()), payload.size());
}

// Flags byte, then "Zip" framing around a zlib stream of the text.
std::string zipFramed(unsigned char flags, const std::string& text, bool scramble) {
  // compressBound gives the worst-case size. compress2 reads length as the room available and
  // overwrites it with the size used, so the buffer must be cut to length afterwards.
  uLongf length = compressBound(text.size());
  std::string packed(length, '\0');
  require(compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
                    reinterpret_cast<const Bytef*>(text.data()), text.size(), 9) == Z_OK,
          "zlib stream");
  packed.resize(length);
  std::string framed("\x70\x69\x5A\xFF", 4);
  // The unpacked size goes in as four bytes, lowest first: 3000 is 0x0BB8 and becomes B8 0B 00 00.
  for (int i = 0; i < 4; ++i)
    framed += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  framed += packed;
  // Encryption runs in place over the marker, the size and the zlib data. The flags byte is put in
  // front afterwards and stays readable; callers must pass flags that agree with scramble, 2
  // without it and 3 with it.
  if (scramble) {
    ndCrypt::enableEncryption();
    ndCrypt::encryptUCHAR_P(reinterpret_cast<unsigned char*>(&framed[0]),
                            static_cast<std::uint32_t>(framed.size()),
                            korvaneNet::NetBase::RESOURCE_KEY);
  }
  return std::string(1, static_cast<char>(flags)) + framed;
}

// An empty wire form counts as a failed write, so no empty packet seed is stored unnoticed.
std::string wire(const korvaneNet::Packet& packet) {
  const std::string bytes = korvaneNet::toWire(packet);
  require(!bytes.empty(), "packet " + packet.id);
  return bytes;
}

} // namespace

void streamingSeeds(SeedSet& seeds) {
  using korvaneNet::Packet;
  const Packet request = Packet::makeResourceRequest("cell_request", "12 7 5 geometry");
  const Packet cell = Packet::makeResource("cell_request", "5 3 4 geometry", 5, "Zip cell bytes");
  const Packet toc = Packet::makeResource("shapetoc", "tocfile", 1, "");
  const Packet shape = Packet::makeResource("shapetoc", "0000002a", 7, std::string(40, '\x5a'));
  // The length 13 counts two four-byte numbers and the five letters; without it the text would end
  // at its first zero byte.
  const Packet note = Packet::makeResource("note_from_server", "message", 0,
                                           std::string("\0\0\0\7\0\0\0\5hello", 13));

  seeds.add("packet", "res_req", wire(request));
  seeds.add("packet", "res", wire(cell));
  seeds.add("packet", "two_packets", wire(toc) + wire(shape));
  Packet end("end_connection");
  utils::ByteBuffer stats;
  korvaneNet::NetworkTranslator(stats).append(std::string("q12r10c2g10240s512t65+1"));
  end.appendPayload(stats);
  seeds.add("packet", "end_connection", wire(end));
  seeds.add("packet", "handshake", wire(Packet("korvanevis-QTREE-NETCLIENT-RELEASE_1_2_1")));

  seeds.add("resource", "cell", payloadOf(cell));
  seeds.add("resource", "tocfile", payloadOf(toc));
  seeds.add("resource", "shape", payloadOf(shape));
  seeds.add("resource", "note", payloadOf(note));

  const std::string cellText(3000, 'c');
  seeds.add("resource_unpack", "plain", std::string("\0plain bytes"));
  seeds.add("resource_unpack", "zip", zipFramed(2, cellText, false));
  seeds.add("resource_unpack", "scrambled_zip", zipFramed(3, cellText, true));
  // A flags byte, the four marker bytes and a size of 1, with no zlib data after them.
  seeds.add("resource_unpack", "eight_bytes", std::string("\x02\x70\x69\x5A\xFF\x01\0\0\0", 9));

  seeds.add("note", "hello", std::string(1, '\0') + std::string("\0\0\0\7\0\0\0\5hello", 13));
  // The first byte is the offset at which the note starts, here 3, just past the filler abc.
  seeds.add("note", "at_offset", std::string("\3abc") + std::string("\0\0\0\1\0\0\0\2hi", 10));
  // Offset 0 and then two bytes, too few for even the first four-byte number.
  seeds.add("note", "short", std::string("\0\0\7", 3));

  utils::ByteBuffer list;
  korvaneNet::NetworkTranslator out(list);
  const char* names[] = {"geometry", "texturemap", "texturemap2", "lod_meshes"};
  out.append(std::uint32_t(4));
  // The counter is a std::uint32_t, so both sums are unsigned 32-bit values like the count before
  // the loop. The pairs written are 9 and 12, 10 and 11, 11 and 10, 12 and 9.
  for (std::uint32_t i = 0; i < 4; ++i) {
    out.append(std::string(names[i]));
    out.append(9 + i);
    out.append(12 - i);
  }
  seeds.add("channel_list", "four",
            std::string(reinterpret_cast<const char*>(list.data()), list.size()));
  seeds.add("channel_list", "empty", std::string(4, '\0'));
}

} // namespace seeds

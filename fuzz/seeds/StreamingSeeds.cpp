// Packets, resource answers and channel lists of the streaming protocol,
// written with the client's own packet and payload writers.

#include "Seeds.h"

#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/streaming/Packet.h"

namespace seeds {

namespace {

std::string payloadOf(const korvaneNet::Packet& packet) {
  const utils::ByteBuffer& payload = packet.getPayload(0);
  return std::string(reinterpret_cast<const char*>(payload.data()), payload.size());
}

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

  utils::ByteBuffer list;
  korvaneNet::NetworkTranslator out(list);
  const char* names[] = {"geometry", "texturemap", "texturemap2", "lod_meshes"};
  out.append(std::uint32_t(4));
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

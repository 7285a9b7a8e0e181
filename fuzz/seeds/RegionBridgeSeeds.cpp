// The regions bridge's documents: ski performance replies with days, rides
// and lifts (also unlisted lifts and repeated dates), and global search lists.

#include "Seeds.h"

#include <string>

namespace seeds {

// Adds fixed XML texts for two targets, the ski performance reply and the global search list.
// Nothing is computed or written to disk, and the texts carry no selector byte. Each target gets a
// filled document and at least one unusual one.
void regionBridgeSeeds(SeedSet& seeds) {
  // Day 20260304 comes twice with an earlier date between, and lift Q has a ride but no entry
  // under lifts.
  seeds.add("ski_performance_reply", "days",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><days>"
            "<day g=\"20260304\"><lift id=\"A\" t=\"09:00\"/><lift id=\"B\" t=\"09:20\"/></day>"
            "<day g=\"20260301\"><lift id=\"Q\" t=\"10:00\"/></day>"
            "<day g=\"20260304\"><lift id=\"A\" t=\"10:05\"/></day></days><lifts>"
            "<lift idl=\"A\" type=\"chair\" hstart=\"1200\" hend=\"1800\" len=\"1500\" time=\"600\">Alpha</lift>"
            "<lift idl=\"B\" type=\"gondola\" hstart=\"1600\" hend=\"2200\" len=\"2000\" time=\"900\">Beta</lift>"
            "</lifts></root>\n");
  seeds.add("ski_performance_reply", "empty", "<root><days/><lifts/></root>");
  // Two identical rides fall in the last minute of a day, on a lift that has only an id and a
  // time.
  seeds.add("ski_performance_reply", "same_minute",
            "<root><days><day g=\"20251224\"><lift id=\"A\" t=\"23:59\"/><lift id=\"A\" t=\"23:59\"/></day></days>"
            "<lifts><lift idl=\"A\" time=\"90\"/></lifts></root>");
  // The first entry has empty mtb and ski elements; the second leaves out normal and mtb
  // altogether.
  seeds.add("global_search_list", "entries",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<globalsearch>"
            "<entry><id>h-1</id><searchstring>Berghütte</searchstring><normal>sec-hike</normal><mtb/><ski/></entry>"
            "<entry><id>p-2</id><searchstring>Blanca Peak</searchstring><ski>sec-ski</ski></entry>"
            "</globalsearch>\n");
  // A well-formed entry under a root element other than globalsearch.
  seeds.add("global_search_list", "other_root", "<places><entry><id>1</id></entry></places>");
}

} // namespace seeds

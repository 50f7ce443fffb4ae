// A stream's finalmask: which masks of the TCP and UDP lists reach the core, their types lowered as the core
// lowers them and the keys matched as it reads keys.

#include "core/connection/outside_document/final_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// Runs finalmask objects through keep_wire_masks, which edits them in place and records the path
// of each mask it drops. A mask stays only if its lowered type is allowed for the list it stands
// in, so fragment passes under tcp and fails under udp, and noise the other way round. The tests
// compare both the remaining JSON and the recorded paths.
TEST(FinalMasksTest, OnlyMasksThatChangeTheBytesOnTheWireStay) {
  struct Case {
    const char* list;
    Json mask;
    bool kept;
  };
  // Types are lowered, not case-folded or trimmed: the Kelvin sign lowers to "k" and matches, but
  // the long s is already lower case and so does not become "salamander", and "noise " keeps its
  // space. A mask with both "type": "noise" and "TYPE": "realm" goes, as the two spellings
  // disagree.
  const Case cases[] = {
      {"tcp", {{"type", "header-custom"}}, true},
      {"tcp", {{"type", "fragment"}, {"settings", {{"packets", "tlshello"}}}}, true},
      {"tcp", {{"type", "FRAGMENT"}}, true},
      {"tcp", {{"type", "sudoku"}}, true},
      {"tcp", {{"Type", "xmc"}}, true},
      {"udp", {{"type", "header-custom"}}, true},
      {"udp", {{"type", "mkcp-legacy"}}, true},
      {"udp", {{"type", "m\u212Acp-legacy"}}, true},
      {"udp", {{"type", "noise"}}, true},
      {"udp", {{"TYPE", "Noise"}}, true},
      {"udp", {{"type", "salamander"}}, true},
      {"udp", {{"type", "sudoku"}}, true},
      {"UDP", {{"type", "noise"}}, true},
      {"Tcp", {{"type", "fragment"}}, true},
      {"udp", {{"type", "realm"}, {"settings", {{"url", "realm+http://t@127.0.0.1:2375/x"}}}}, false},
      {"udp", {{"type", "REALM"}}, false},
      {"udp", {{"type", "xicmp"}}, false},
      {"udp", {{"type", "xdns"}}, false},
      {"udp", {{"type", "udphop"}}, false},
      {"udp", {{"type", "\u017Falamander"}}, false},
      {"udp", {{"type", "noise "}}, false},
      {"udp", {{"type", "noise"}, {"TYPE", "realm"}}, false},
      {"udp", {{"settings", Json::object()}}, false},
      {"udp", {{"type", 1}}, false},
      {"udp", "noise", false},
      {"udp", {{"type", "fragment"}}, false},
      {"udp", {{"type", "xmc"}}, false},
      {"tcp", {{"type", "noise"}}, false},
      {"tcp", {{"type", "salamander"}}, false},
      {"tcp", {{"type", "mkcp-legacy"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.mask.dump());
    Json finalmask = {{c.list, Json::array({c.mask})}, {"quicParams", {{"congestion", "bbr"}}}};
    RemovedKeys removed;
    keep_wire_masks(finalmask, "finalmask", removed);
    // Keys beside the mask lists must survive whatever happens to the masks.
    EXPECT_EQ(finalmask["quicParams"], Json({{"congestion", "bbr"}}));
    if (c.kept) {
      EXPECT_EQ(finalmask[c.list], Json::array({c.mask}));
      EXPECT_TRUE(removed.places().empty());
    } else {
      // A list that loses its last mask stays as an empty array.
      EXPECT_EQ(finalmask[c.list], Json::array());
      EXPECT_EQ(removed.places(), std::vector<std::string>{std::string("finalmask.") + c.list + "[0]"});
    }
  }
}

TEST(FinalMasksTest, TheKeptMasksKeepTheirOrderAndRemovedOnesAreNamedByTheirPlace) {
  Json finalmask = Json::parse(R"({"udp": [{"type": "xicmp"}, {"type": "noise", "settings": {"reset": 5}},
      {"type": "realm"}, {"type": "salamander"}], "Udp": [{"type": "xdns"}], "tcp": "fragment"})");
  RemovedKeys removed;
  keep_wire_masks(finalmask, "outbounds[0].streamSettings.finalmask", removed);
  // A "tcp" value that is no list is left as it is, and noise and salamander keep their order and
  // settings.
  EXPECT_EQ(finalmask, Json::parse(R"({"udp": [{"type": "noise", "settings": {"reset": 5}}, {"type": "salamander"}],
                                      "Udp": [], "tcp": "fragment"})"));
  // Indexes count places in the list as it came in: realm is udp[2] although udp[0] was dropped
  // before it. "Udp" is reported ahead of "udp" although it was written later.
  EXPECT_EQ(removed.places(), (std::vector<std::string>{"outbounds[0].streamSettings.finalmask.Udp[0]",
                                                        "outbounds[0].streamSettings.finalmask.udp[0]",
                                                        "outbounds[0].streamSettings.finalmask.udp[2]"}));
}

}  // namespace
}  // namespace vpn_core

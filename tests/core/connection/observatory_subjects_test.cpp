// Observatory subjects are servers: a selector that takes anything else is narrowed to the servers' own tags or
// removed, and named; selectors of servers stay as the provider wrote them.

#include "core/connection/outside_document/observatory_subjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// A selector takes the tags that begin with it. One that takes nothing but servers, or nothing at
// all, stays; one that takes servers and others gives way to server tags; one that takes only
// others goes.
TEST(ObservatorySubjects, SelectorsThatTakeMoreThanServersAreNarrowedOrRemoved) {
  // The places in removed use the index in the list as it was given, not the index after earlier
  // selectors were replaced or dropped.
  struct Case {
    const char* selectors;
    const char* kept;
    std::vector<std::string> removed;
  };
  // "d" takes "d" and "dns-out", neither a server, and goes. "" takes every tag and is replaced on
  // the spot, so "proxy-a" appears twice: repeats are not merged. The number 5 is no selector and
  // is left in place.
  const Case cases[] = {
      {R"(["proxy-", "nothing-has-this"])", R"(["proxy-", "nothing-has-this"])", {}},
      {R"(["d"])", "[]", {"observatory.subjectSelector[0]"}},
      {R"(["proxy-a", ""])", R"(["proxy-a", "proxy-a", "proxy-b"])", {"observatory.subjectSelector[1]"}},
      {R"(["p", "lb"])",
       R"(["proxy-a", "proxy-b"])",
       {"observatory.subjectSelector[0]", "observatory.subjectSelector[1]"}},
      {R"(["bh", 5])", R"([5])", {"observatory.subjectSelector[0]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selectors);
    // "p" is a server, but its tag also begins "pd", which is freedom. Used as a selector it would
    // take "pd" again, so the narrowed lists hold "proxy-a" and "proxy-b" without it.
    Json document = Json::parse(R"({"outbounds": [
        {"protocol": "vless", "tag": "proxy-a"}, {"protocol": "trojan", "tag": "proxy-b"},
        {"protocol": "vmess", "tag": "p"}, {"protocol": "freedom", "tag": "pd"},
        {"protocol": "direct", "tag": "d"}, {"protocol": "loopback", "tag": "lb"},
        {"protocol": "blackhole", "tag": "bh"}, {"protocol": "dns", "tag": "dns-out"}]})");
    document["observatory"]["subjectSelector"] = Json::parse(c.selectors);
    const DocumentRouting routing(document);
    RemovedKeys removed;
    keep_server_subjects(document, routing, removed);
    EXPECT_EQ(document.at("observatory").at("subjectSelector"), Json::parse(c.kept));
    EXPECT_EQ(removed.places(), c.removed);
  }
}

// "d", "di" and "dir" each reach "direct" and go, "pro" reaches just "proxy" and stays, and ""
// becomes "proxy". The key with U+017F, the long s, is one more spelling of subjectSelector and
// keeps that spelling in the result.
TEST(ObservatorySubjects, EverySpellingOfBothSectionsAndOfTheKey) {
  Json document = Json::parse(R"({
      "outbounds": [{"protocol": "vless", "tag": "proxy"}, {"protocol": "freedom", "tag": "direct"}],
      "Observatory": {"SubjectSelector": ["d"], "subjectSelector": ["proxy"]},
      "observatory": {"subject\u017Felector": [""]},
      "BurstObservatory": {"SUBJECTSELECTOR": ["di"]},
      "burstObservatory": {"subjectSelector": ["pro", "dir"], "pingConfig": {"interval": "1m"}}})");
  const DocumentRouting routing(document);
  RemovedKeys removed;
  keep_server_subjects(document, routing, removed);
  EXPECT_EQ(document.at("Observatory"), Json::parse(R"({"SubjectSelector": [], "subjectSelector": ["proxy"]})"));
  EXPECT_EQ(document.at("observatory"), Json::parse(R"({"subject\u017Felector": ["proxy"]})"));
  EXPECT_EQ(document.at("BurstObservatory"), Json::parse(R"({"SUBJECTSELECTOR": []})"));
  EXPECT_EQ(document.at("burstObservatory"),
            Json::parse(R"({"subjectSelector": ["pro"], "pingConfig": {"interval": "1m"}})"));
  // Both spellings of the observatory section are reported before those of the burst one. The last
  // place is [1], the position "dir" had before it was removed.
  EXPECT_EQ(removed.places(),
            (std::vector<std::string>{"Observatory.SubjectSelector[0]", "observatory.subject\u017Felector[0]",
                                      "BurstObservatory.SUBJECTSELECTOR[0]", "burstObservatory.subjectSelector[1]"}));
}

}  // namespace
}  // namespace vpn_core

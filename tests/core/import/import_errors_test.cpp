/*
 * Builds records of skipped entries and checks the one error that no_servers_error makes of them.
 * Each case pairs a list of refusals with one of the two wordings, skipping() turns the list into
 * an ImportedProfiles without profiles, and the answers are compared by their diagnostic() text. A
 * lone refusal comes back as it is; in the other cases the wording's own error function wraps a
 * new text.
 */
#include "core/import/import_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// The two wordings the readers give: of pasted text, and of a subscription body with the provider's message.
constexpr NoServersWording kText = {.no_entries = "нет записей",
                                    .none_readable = "ни одна не читается",
                                    .count_label = "пропущено:",
                                    .error = profile_parse_error};
// The postscript is joined straight after the text, so it brings its own full stop and space:
// "пусто" becomes "пусто. Сообщение провайдера: m".
constexpr NoServersWording kBody = {.no_entries = "пусто",
                                    .none_readable = "ничего",
                                    .count_label = "пропущено записей:",
                                    .error = subscription_refusal,
                                    .postscript = ". Сообщение провайдера: m"};

ImportedProfiles skipping(const std::vector<CoreError>& refusals) {
  ImportedProfiles read;
  for (const CoreError& refusal : refusals) read.skip(refusal);
  return read;
}

TEST(NoServersError, OneEntryAnswersWithItsOwnRefusalUnlessAPostscriptIsToBePassedOn) {
  const CoreError port = profile_parse_error("в ссылке не указан порт");
  const CoreError socks = errors::UnsupportedProtocol{"socks"};
  struct Case {
    std::string name;
    std::vector<CoreError> refusals;
    NoServersWording wording;
    CoreError answer;
  };
  // Two refusals give the count 2 and the reason of the first, labelled "первая причина"; a single
  // one is labelled "причина". With kBody even a single refusal is wrapped, as returning it
  // unchanged would lose the provider's message.
  const std::vector<Case> cases = {
      {"no entry", {}, kText, profile_parse_error("нет записей")},
      {"one entry", {socks}, kText, socks},
      {"several entries",
       {port, socks},
       kText,
       profile_parse_error("ни одна не читается (пропущено: 2; первая причина: в ссылке не указан порт)")},
      {"no entry, with a postscript", {}, kBody, subscription_refusal("пусто. Сообщение провайдера: m")},
      {"one entry, with a postscript",
       {socks},
       kBody,
       subscription_refusal(
           "ничего (пропущено записей: 1; причина: протокол «socks» пока не поддерживается). Сообщение провайдера: m")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(no_servers_error(skipping(c.refusals), c.wording).diagnostic(), c.answer.diagnostic()) << c.name;
  }
}

}  // namespace
}  // namespace vpn_core

#include "core/import/subscription_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// "ok: <address>" or "error: <user message>".
std::string outcome(const Result<std::string>& result) {
  return result ? "ok: " + *result : "error: " + result.error().message();
}

const std::string kInvalid = "error: подписка: ссылка на подписку некорректна";

TEST(SubscriptionUrl, AcceptsHttpAndHttpsAddressesAsTyped) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  https://Panel.Example/Sub/AbC%2F?token=X  ", "ok: https://Panel.Example/Sub/AbC%2F?token=X"},
      {"\u00a0http://panel.example:8080/s\n", "ok: http://panel.example:8080/s"},
      {"HTTPS://panel.example", "ok: HTTPS://panel.example"},
      {"https://[2001:db8::1]/sub", "ok: https://[2001:db8::1]/sub"},
      {"ftp://panel.example/sub", kInvalid},
      {"panel.example/sub", kInvalid},
      {"https://pan el.example/sub", kInvalid},
      {"https://", kInvalid},
      {"happ://add/https://x.example", kInvalid},
      {"", kInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_subscription_url(c.text)), c.expected) << c.text;
}

TEST(SubscriptionUrl, ClientSchemesAreTheTwentyOneWords) {
  EXPECT_EQ(kClientLinkSchemes.size(), 21u);
  EXPECT_EQ(kClientLinkSchemes.front(), "happ");
  EXPECT_EQ(kClientLinkSchemes.back(), "prizrak-box");
  for (std::string_view scheme : kClientLinkSchemes) EXPECT_TRUE(is_client_link_scheme(scheme)) << scheme;
  EXPECT_TRUE(is_client_link_scheme("V2RayTun"));
  EXPECT_FALSE(is_client_link_scheme("vless"));
  EXPECT_FALSE(is_client_link_scheme("sing"));
  EXPECT_FALSE(is_client_link_scheme("sing-box2"));
}

TEST(SubscriptionUrl, EveryClientSchemeIsUnwrappedFromItsQueryAndItsPath) {
  for (std::string_view scheme : kClientLinkSchemes) {
    const std::string s(scheme);
    EXPECT_EQ(outcome(resolve_subscription_link(s + "://install-config?url=https%3A%2F%2Fp.example%2Fsub%2Ft1", s)),
              "ok: https://p.example/sub/t1")
        << s;
    EXPECT_EQ(outcome(resolve_subscription_link(s + "://import/https%3A%2F%2Fp.example%2Fsub%2Ft2#My%20VPN", s)),
              "ok: https://p.example/sub/t2")
        << s;
    EXPECT_EQ(outcome(resolve_subscription_link(s + "://nothing-here", s)),
              "error: подписка: внутри ссылки «" + s + "://…» не нашлось адреса подписки")
        << s;
  }
}

TEST(SubscriptionUrl, ResolvesDeepLinks) {
  const std::string encrypted =
      "error: подписка: зашифрованная ссылка Happ открывается только в самом Happ — скопируйте обычную ссылку на "
      "подписку (https://…)";
  struct Case {
    std::string link;
    std::string scheme;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Encrypted Happ links are refused, in any letter case, and only for the happ scheme.
      {"happ://crypt3/AbCdEf", "happ", encrypted},
      {"HAPP://CRYPT/x", "happ", encrypted},
      {"happ://crypt", "happ", encrypted},
      {"happ://cryp", "happ", "error: подписка: внутри ссылки «happ://…» не нашлось адреса подписки"},
      {"happ://add/https://panel.example/sub/abc", "happ", "ok: https://panel.example/sub/abc"},
      {"v2raytun://crypt/https://panel.example/s", "v2raytun", "ok: https://panel.example/s"},
      // The first "url" pair decides, in any letter case of its key.
      {"hiddify://import?URL=https%3A%2F%2Fpanel.example%2Fs%3Fa%3D1%26b%3D2", "hiddify",
       "ok: https://panel.example/s?a=1&b=2"},
      {"clash://install-config?name=x&Url=http://panel.example/c", "clash", "ok: http://panel.example/c"},
      {"clash://install-config?url=%20HTTPS://panel.example/c%20", "clash", "ok: HTTPS://panel.example/c"},
      {"clash://install-config?url=https://pan%20el.example/", "clash", kInvalid},
      // A first "url" that is no address falls through to the embedded address; later pairs are not consulted.
      {"sing-box://import-remote-profile?url=abc&url=https%3A%2F%2Fsecond.example%2F", "sing-box",
       "ok: https://second.example/"},
      {"sn://subscription?url=abc&url=https%3A%2F%2Fsecond.example%2F#name", "sn", "ok: https://second.example/"},
      // https is looked for before http; "+" stays a plus; the address ends at the first "#".
      {"streisand://import/http://a.example/x/https://b.example/y", "streisand", "ok: https://b.example/y"},
      {"karing://x?data=a+b&sub=https%3A%2F%2Fp.example%2Fa+b%23frag", "karing", "ok: https://p.example/a+b"},
      {"nekobox://x/HTTPS%3A%2F%2FP.example%2Fs", "nekobox", "ok: HTTPS://P.example/s"},
      // Not valid UTF-8 once decoded: repaired, and the address after it still found.
      {"foxray://%FF/https%3A%2F%2Fp.example%2F", "foxray", "ok: https://p.example/"},
      {"SN://nothing", "sn", "error: подписка: внутри ссылки «sn://…» не нашлось адреса подписки"},
      {"incy://https://exa mple.com/", "incy", kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(resolve_subscription_link(c.link, c.scheme)), c.expected) << c.link;
  }
}

TEST(SubscriptionUrl, NamesASubscriptionAfterItsHost) {
  struct Case {
    std::string address;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"https://Panel.EXAMPLE.com/sub/token", "panel.example.com"},
      {"http://10.0.0.1:8080/s", "10.0.0.1"},
      {"https://[2001:DB8::1]/s", "[2001:db8::1]"},
      {"not a url", "Подписка"},
      {"mailto:someone@example.com", "Подписка"},
  };
  for (const Case& c : cases) EXPECT_EQ(subscription_name_from_url(c.address), c.name) << c.address;
}

TEST(SubscriptionUrl, RedactedAddressesKeepOnlySchemeHostAndPort) {
  struct Case {
    std::string address;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {"https://panel.example/sub/SECRET?token=SECRET#SECRET", "https://panel.example/…"},
      {"https://panel.example:443/sub/SECRET", "https://panel.example/…"},
      {"https://panel.example:8443/sub/SECRET", "https://panel.example:8443/…"},
      {"http://user:SECRET@Panel.Example:80/SECRET", "http://panel.example/…"},
      {"HTTP://[::1]:8080", "http://[::1]:8080/…"},
      {"happ://SECRET", "happ://SECRET/…"},  // a non-special scheme's host is kept as written
      {"not a url SECRET", "<ссылка скрыта>"},
      {"mailto:SECRET@example.com", "<ссылка скрыта>"},
      {"file:///SECRET", "<ссылка скрыта>"},
  };
  for (const Case& c : cases) {
    const std::string redacted = redact_url(c.address);
    EXPECT_EQ(redacted, c.redacted) << c.address;
    if (!c.address.starts_with("happ")) {
      EXPECT_EQ(redacted.find("SECRET"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vpn_core

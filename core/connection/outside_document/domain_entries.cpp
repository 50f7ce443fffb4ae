#include "core/connection/outside_document/domain_entries.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/base/go_regexp.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

// Names of every shape a request may carry, as the core sees them: in lower case.
const std::array<std::string, 13>& probe_names() {
  static const std::array<std::string, 13> names = {
      "a",
      "z",
      "0",
      "9",
      "localhost",
      "a.b",
      "1.example",
      "www.example.com",
      "mail-1.example.co.uk",
      "_srv._tcp.example.org",
      "xn--p1ai",
      "xn--80ak6aa92e.xn--p1ai",
      std::string(63, 'q') + "." + std::string(63, '7') + "." + std::string(63, 'x') + "." + std::string(61, 'y'),
  };
  return names;
}

// Dotted names as a browser's requests carry them, in lower case: a little more than a quarter in .com and as many
// beginning with "www." (so that neither alone is narrow), the rest in many zones, of two to five labels, with
// digits, hyphens, an underscore, punycode and a long label.
const std::vector<std::string>& ordinary_names() {
  static const std::vector<std::string> names = {
      "www.news.com",
      "www.video.com",
      "mail.inbox.com",
      "video-cdn.stream.com",
      "a1.static.media.com",
      "shop24.com",
      "x.com",
      "api.v2.cloud.service.com",
      "login.account.com",
      "files.storage-box.com",
      "m.social.com",
      "img123.photos.com",
      "update.software.com",
      "chat.messenger.com",
      "cdn.fast.net",
      "www.hosting.net",
      "185-10-20-30.static.isp.net",
      "edge.gaming.net",
      "dl.mirror.net",
      "www.encyclopedia.org",
      "lists.opensource.org",
      "docs.project.org",
      "_dmarc.mail.org",
      "www.portal.ru",
      "post.ru",
      "market.shop.ru",
      "news-1.media.ru",
      "id.bank.ru",
      "www.zeitung.de",
      "shop.kaufen.de",
      "www.broadcast.co.uk",
      "service.gov.uk",
      "app.startup.io",
      "registry.containers.io",
      "www.search.cn",
      "img.cdn.com.cn",
      "www.shop.jp",
      "noticias.com.br",
      "www.journal.fr",
      "www.cricket.in",
      "www.portal.co.kr",
      "news.kyiv.ua",
      "www.bank.kz",
      "minsk.by",
      "live.tv",
      "links.me",
      "www.travel.info",
      "web.notes.app",
      "api.tools.dev",
      "xn--80ak6aa92e.xn--p1ai",
      "www.xn--d1acufc.xn--p1ai",
      std::string(63, 'q') + ".a.b.xyz",
  };
  return names;
}

// How the core matches an entry against a name in lower case. A kind is read in any letter case and a value other
// than a pattern in lower case, so that an entry is never taken to match fewer names than the core matches.
class DomainEntry {
 public:
  explicit DomainEntry(std::string_view entry) {
    const auto colon = entry.find(':');
    const std::string kind = colon == std::string_view::npos ? std::string() : ascii_lower(entry.substr(0, colon + 1));
    for (const std::string_view known :
         {"regexp:", "keyword:", "full:", "domain:", "dotless:", "geosite:", "ext:", "ext-domain:", "ext-site:"}) {
      if (kind == known) kind_ = known;
    }
    const std::string_view value = kind_.empty() ? entry : entry.substr(colon + 1);
    value_ = kind_ == "regexp:" ? std::string(value) : ascii_lower(value);
    if (kind_ == "regexp:") pattern_ = GoRegexp::compile(value);
  }

  bool is_named_list() const {
    return kind_ == "geosite:" || kind_ == "ext:" || kind_ == "ext-domain:" || kind_ == "ext-site:";
  }
  bool is_readable() const { return !value_.empty() && (kind_ != "regexp:" || pattern_); }

  bool takes(const std::string& name) const {
    if (kind_ == "regexp:") return pattern_->found_in(name);
    if (kind_ == "full:") return name == value_;
    if (kind_ == "domain:")
      return name == value_ || (name.ends_with(value_) && name[name.size() - value_.size() - 1] == '.');
    if (kind_ == "dotless:") return name.find('.') == std::string::npos && name.find(value_) != std::string::npos;
    return name.find(value_) != std::string::npos;
  }

 private:
  std::string_view kind_;
  std::string value_;
  std::optional<GoRegexp> pattern_;
};

bool pattern_takes_every_name(std::string_view pattern) {
  const auto compiled = GoRegexp::compile(pattern);
  if (!compiled) return true;
  const auto& names = probe_names();
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return compiled->found_in(name); });
}

}  // namespace

bool domain_entry_takes_every_name(std::string_view entry) {
  const auto colon = entry.find(':');
  if (colon == std::string_view::npos) return entry.empty();
  const std::string kind = ascii_lower(entry.substr(0, colon + 1));
  const std::string_view value = entry.substr(colon + 1);
  if (kind == "regexp:") return pattern_takes_every_name(value);
  if (kind == "keyword:" || kind == "domain:") return value.empty();
  return false;
}

bool domain_entry_is_narrow(std::string_view entry) {
  const DomainEntry read(entry);
  if (!read.is_readable()) return false;
  if (read.is_named_list()) return true;
  const auto& names = ordinary_names();
  const auto taken =
      std::count_if(names.begin(), names.end(), [&](const std::string& name) { return read.takes(name); });
  return static_cast<std::size_t>(taken) * 4 <= names.size();
}

}  // namespace vpn_core

/*
 * Decides whether a profile can run under Xray, and turns server names into addresses within a
 * time limit. The profile check leans on the private address test, which judges literals by range
 * and names by their last label. For lookups, the caller shares one batch with pool workers, who
 * claim names and store outcomes under its mutex. The last worker wakes the caller, who takes the
 * outcomes and marks the batch abandoned; from then on a late worker writes nothing.
 */
#include "core/connection/profile_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/base/worker_pool.h"
#include "core/storage/server_host.h"
#include "platform/resolver.h"

namespace vpn_core {
namespace {

struct Ipv4Range {
  std::array<std::uint8_t, 4> base;
  int prefix;
};

bool in_range(const Ipv4& ip, const Ipv4Range& range) {
  const auto as_number = [](const std::array<std::uint8_t, 4>& octets) {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
           std::uint32_t{octets[3]};
  };
  const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  return (as_number(ip.octets) & mask) == (as_number(range.base) & mask);
}

bool is_private_ipv4(const Ipv4& ip) {
  static constexpr Ipv4Range kRanges[] = {
      {{10, 0, 0, 0}, 8},     {{127, 0, 0, 0}, 8},    {{172, 16, 0, 0}, 12},
      {{192, 168, 0, 0}, 16}, {{169, 254, 0, 0}, 16}, {{100, 64, 0, 0}, 10},
  };
  for (const Ipv4Range& range : kRanges) {
    if (in_range(ip, range)) return true;
  }
  return false;
}

bool is_private_ipv6(const Ipv6& ip) {
  const std::uint16_t first = ip.segments[0];
  if ((first & 0xFE00) == 0xFC00) return true;  // fc00::/7, unique local
  if ((first & 0xFFC0) == 0xFE80) return true;  // fe80::/10, link local
  return is_loopback(IpAddress{ip});
}

// Only the last label counts, in any letter case and without trailing dots: "nas.LAN." and
// "localhost" match, "lan.example.com" does not.
bool has_local_network_suffix(std::string_view name) {
  while (name.ends_with('.')) name.remove_suffix(1);
  const std::string lowered = ascii_lower(name);
  const auto dot = lowered.rfind('.');
  const std::string_view last =
      dot == std::string::npos ? std::string_view(lowered) : std::string_view(lowered).substr(dot + 1);
  static constexpr std::string_view kLocalWords[] = {"localhost",   "local", "lan",  "home",     "internal",
                                                     "localdomain", "arpa",  "corp", "intranet", "private"};
  for (const std::string_view word : kLocalWords) {
    if (last == word) return true;
  }
  return false;
}

constexpr std::string_view kNoAnswerInTime = "DNS не ответил вовремя";

using ResolverAnswer = std::expected<std::vector<std::string>, std::string>;

struct ResolverOutcome {
  ResolverAnswer answer;
  std::exception_ptr fault;  // the resolver threw instead of answering
};

// One call's lookups, shared with the workers that run them. The resolver cannot be interrupted: a lookup that
// outlives the limit finishes on its worker, which keeps this alive, and no later lookup of the call begins.
struct LookupBatch {
  // The lookups and the resolver are filled in before any worker is posted and not changed
  // afterwards, so workers read them without the mutex.
  std::vector<HostLookup> lookups;
  HostResolver resolver;
  // Serves as a wake-up signal: a stop request ends the caller's sleep before the deadline.
  std::stop_source all_answered;
  std::mutex mutex;
  // Under mutex:
  std::vector<std::optional<ResolverOutcome>> outcomes;
  std::size_t next = 0;  // the first lookup not yet begun
  std::size_t unanswered = 0;
  bool abandoned = false;  // the caller has stopped waiting and taken the outcomes
};

// The lookups' threads, kept from one call to the next like the probes' own. Never destroyed, so that a lookup
// still running at exit has its pool.
WorkerPool& lookup_workers() {
  static WorkerPool& pool = *new WorkerPool();
  return pool;
}

// Each of a batch's workers takes the next lookup not yet begun until none is left: that is the bound on how many
// run at once.
void run_lookups(LookupBatch& batch) {
  for (;;) {
    std::size_t index = 0;
    {
      std::lock_guard lock(batch.mutex);
      if (batch.abandoned || batch.next == batch.lookups.size()) return;
      index = batch.next++;
    }
    ResolverOutcome outcome;
    // A fault of the lookup is the caller's to handle: on this thread it would end the program.
    try {
      // Runs outside the mutex, so that lookups overlap and the caller can abandon the batch while
      // one hangs. The resolver must therefore bear calls from several threads at once.
      outcome.answer = batch.resolver(batch.lookups[index].host, batch.lookups[index].port);
    } catch (...) {
      outcome.fault = std::current_exception();
    }
    bool last = false;
    {
      std::lock_guard lock(batch.mutex);
      // Once abandoned, the outcomes have been moved away, and writing to the index would touch a
      // vector that no longer holds it.
      if (batch.abandoned) return;
      batch.outcomes[index] = std::move(outcome);
      last = --batch.unanswered == 0;
    }
    // Signals after the lock is released, so the woken caller need not wait for this worker to let
    // go of the mutex.
    if (last) batch.all_answered.request_stop();
  }
}

// Keeps the resolver's order, skips texts that are no address, and counts two spellings that
// format_ip writes alike as one. A successful answer is never empty, which preferred_address
// relies on.
LookupAnswer distinct_addresses(ResolverAnswer texts) {
  if (!texts) return std::unexpected(std::move(texts).error());
  std::vector<IpAddress> addresses;
  for (const std::string& text : *texts) {
    auto address = parse_ip_literal(text);
    if (!address) continue;
    const std::string canonical = format_ip(*address);
    const bool repeated = std::any_of(addresses.begin(), addresses.end(),
                                      [&](const IpAddress& known) { return format_ip(known) == canonical; });
    if (!repeated) addresses.push_back(*address);
  }
  if (addresses.empty()) return std::unexpected(std::string("DNS не вернул ни одного адреса"));
  return addresses;
}

}  // namespace

// A literal is settled by its range alone; the suffix test sees only what parses as neither kind
// of address.
bool is_private_address(std::string_view address) {
  if (auto ipv4 = parse_ipv4_literal(address)) return is_private_ipv4(*ipv4);
  if (auto ipv6 = parse_ipv6_literal(address)) return is_private_ipv6(*ipv6);
  return has_local_network_suffix(address);
}

Result<void> validate_profile_for_xray(const Profile& profile) {
  // A profile with a template passes without any check here, even of its address.
  if (profile.template_) return {};
  TRY_ASSIGN(const std::string host, dialled_host(profile.address));
  const auto refuse = [](std::string text) -> Result<void> {
    return std::unexpected(errors::UnusableProfile{std::move(text)});
  };
  const StreamSettings& stream = profile.stream;
  const bool hysteria_protocol = std::holds_alternative<Hysteria>(profile.protocol);

  if (stream.network == Network::Http) {
    return refuse(
        "транспорт HTTP/2 удалён из Xray и заменён на XHTTP — попросите провайдера обновить сервер или выберите "
        "другой");
  }
  // Refuses a mismatch in either direction: the Hysteria protocol on another transport, or another
  // protocol on the Hysteria transport.
  if ((stream.network == Network::Hysteria) != hysteria_protocol) {
    return refuse("Hysteria работает только со своим транспортом — профиль повреждён");
  }
  if (hysteria_protocol && stream.security != Security::Tls) return refuse("Hysteria 2 работает только поверх TLS");
  if (stream.security == Security::None) {
    const auto* vless = std::get_if<Vless>(&profile.protocol);
    // VLESS with its own encryption may go without TLS anywhere; plain VLESS and Trojan may do so
    // only towards a private address.
    const bool plain_vless = vless && !vless->encryption;
    const bool trojan = std::holds_alternative<Trojan>(profile.protocol);
    if ((plain_vless || trojan) && !is_private_address(host)) {
      return refuse(
          fmt::format("Xray запрещает {} без TLS или REALITY для публичных серверов: трафик шёл бы открытым текстом",
                      plain_vless ? "VLESS" : "Trojan"));
    }
  }
  if (stream.security == Security::Reality && !stream.public_key) {
    return refuse("в профиле REALITY нет публичного ключа сервера (параметр pbk)");
  }
  return {};
}

HostResolver system_resolver() { return platform::resolve_host; }

LookupAnswer lookup_server_addresses(const std::string& host, std::uint16_t port, std::chrono::milliseconds time_limit,
                                     const HostResolver& resolver) {
  // One lookup in gives exactly one answer out, so front() is valid.
  return std::move(lookup_server_addresses_all({{host, port}}, time_limit, resolver).front());
}

std::vector<LookupAnswer> lookup_server_addresses_all(const std::vector<HostLookup>& lookups,
                                                      std::chrono::milliseconds time_limit,
                                                      const HostResolver& resolver, Clock& clock) {
  const Clock::TimePoint deadline = clock.now() + time_limit;
  // Every answer starts as a timeout, so a lookup that does not finish needs no handling later.
  std::vector<LookupAnswer> answers(lookups.size(), std::unexpected(std::string(kNoAnswerInTime)));
  auto batch = std::make_shared<LookupBatch>();
  std::vector<std::size_t> asked;  // where each of the batch's lookups stands in `lookups`
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    if (auto literal = parse_ip_literal(lookups[i].host)) {
      answers[i] = std::vector<IpAddress>{*literal};
    } else {
      batch->lookups.push_back(lookups[i]);
      asked.push_back(i);
    }
  }
  if (asked.empty()) return answers;

  batch->resolver = resolver;
  batch->outcomes.resize(asked.size());
  batch->unanswered = asked.size();
  for (std::size_t i = 0; i < std::min(kLookupsAtOnce, asked.size()); ++i) {
    // The lambda holds its own share of the batch, which keeps it alive for a worker that outlasts
    // this call.
    lookup_workers().post([batch] { run_lookups(*batch); });
  }
  clock.sleep_until(deadline, batch->all_answered.get_token());

  std::vector<std::optional<ResolverOutcome>> outcomes;
  {
    // Marking and taking happen under one lock, so a worker either stores its outcome before the
    // move or sees the mark and drops it.
    std::lock_guard lock(batch->mutex);
    batch->abandoned = true;
    outcomes = std::move(batch->outcomes);
  }
  for (std::size_t j = 0; j < outcomes.size(); ++j) {
    if (!outcomes[j]) continue;
    // A resolver's exception leaves this call as its own, and the other answers are lost with it;
    // the earliest faulted lookup in the list wins.
    if (outcomes[j]->fault) std::rethrow_exception(outcomes[j]->fault);
    answers[asked[j]] = distinct_addresses(std::move(outcomes[j]->answer));
  }
  return answers;
}

// The first IPv4 address wins, else the first of the list, which must not be empty. The reference
// points into the caller's vector and lives no longer than it.
const IpAddress& preferred_address(const std::vector<IpAddress>& addresses) {
  for (const IpAddress& address : addresses) {
    if (std::holds_alternative<Ipv4>(address)) return address;
  }
  return addresses.front();
}

}  // namespace vpn_core

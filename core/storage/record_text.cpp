#include "core/storage/record_text.h"

namespace vpn_core {
namespace {

void write_protocol(JsonTextWriter& w, const ProtocolSettings& protocol) {
  w.begin_object();
  w.key("kind");
  w.string(protocol_kind(protocol));
  std::visit(
      [&w](const auto& settings) {
        using T = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<T, Vless>) {
          w.key("id"), w.string(settings.id);
          w.key("flow"), w.optional_string(settings.flow);
          w.key("encryption"), w.optional_string(settings.encryption);
        } else if constexpr (std::is_same_v<T, Vmess>) {
          w.key("id"), w.string(settings.id);
          w.key("alterId"), w.number(settings.alter_id);
          w.key("security"), w.string(settings.security);
        } else if constexpr (std::is_same_v<T, Trojan>) {
          w.key("password"), w.string(settings.password);
        } else if constexpr (std::is_same_v<T, Shadowsocks>) {
          w.key("method"), w.string(settings.method);
          w.key("password"), w.string(settings.password);
        } else {
          w.key("auth"), w.string(settings.auth);
        }
      },
      protocol);
  w.end_object();
}

void write_stream(JsonTextWriter& w, const StreamSettings& stream) {
  w.begin_object();
  w.key("network"), w.string(network_word(stream.network));
  w.key("security"), w.string(security_word(stream.security));
  w.key("host"), w.optional_string(stream.host);
  w.key("path"), w.optional_string(stream.path);
  w.key("serviceName"), w.optional_string(stream.service_name);
  w.key("headerType"), w.optional_string(stream.header_type);
  w.key("mode"), w.optional_string(stream.mode);
  w.key("authority"), w.optional_string(stream.authority);
  w.key("extra"), w.optional_string(stream.extra);
  w.key("sni"), w.optional_string(stream.sni);
  w.key("alpn");
  w.begin_array();
  for (const std::string& protocol : stream.alpn) w.string(protocol);
  w.end_array();
  w.key("fingerprint"), w.optional_string(stream.fingerprint);
  w.key("echConfigList"), w.optional_string(stream.ech_config_list);
  w.key("pinnedPeerCertSha256"), w.optional_string(stream.pinned_peer_cert_sha256);
  w.key("verifyPeerCertByName"), w.optional_string(stream.verify_peer_cert_by_name);
  w.key("publicKey"), w.optional_string(stream.public_key);
  w.key("shortId"), w.optional_string(stream.short_id);
  w.key("spiderX"), w.optional_string(stream.spider_x);
  w.key("mldsa65Verify"), w.optional_string(stream.mldsa65_verify);
  w.end_object();
}

template <typename Record>
std::string record_text(const Record& record, bool pretty, void (*write)(JsonTextWriter&, const Record&)) {
  std::string out;
  JsonTextWriter w(out, pretty);
  write(w, record);
  return out;
}

template <typename T>
void optional_number(JsonTextWriter& w, const std::optional<T>& value) {
  if (value) {
    w.number(*value);
  } else {
    w.null();
  }
}

}  // namespace

void write_profile(JsonTextWriter& w, const Profile& profile) {
  w.begin_object();
  w.key("id"), w.uuid(profile.id);
  w.key("name"), w.string(profile.name);
  w.key("address"), w.string(profile.address);
  w.key("port"), w.number(profile.port);
  w.key("protocol"), write_protocol(w, profile.protocol);
  w.key("stream"), write_stream(w, profile.stream);
  w.key("sourceLink"), w.optional_string(profile.source_link);
  w.key("subscriptionId");
  if (profile.subscription_id) {
    w.uuid(*profile.subscription_id);
  } else {
    w.null();
  }
  if (profile.template_) w.key("template"), w.value(*profile.template_);
  w.end_object();
}

void write_subscription(JsonTextWriter& w, const Subscription& subscription) {
  w.begin_object();
  w.key("id"), w.uuid(subscription.id);
  w.key("name"), w.string(subscription.name);
  w.key("url"), w.string(subscription.url);
  w.key("format"), w.string(subscription_format_word(subscription.format));
  w.key("jsonProbed"), w.boolean(subscription.json_probed);
  w.key("updatedAt"), optional_number(w, subscription.updated_at);
  w.key("lastAttemptAt"), optional_number(w, subscription.last_attempt_at);
  w.key("updateIntervalHours"), optional_number(w, subscription.update_interval_hours);
  w.key("traffic");
  if (subscription.traffic) {
    w.begin_object();
    w.key("upload"), w.number(subscription.traffic->upload);
    w.key("download"), w.number(subscription.traffic->download);
    w.key("total"), w.number(subscription.traffic->total);
    w.key("expire"), optional_number(w, subscription.traffic->expire);
    w.end_object();
  } else {
    w.null();
  }
  w.key("supportUrl"), w.optional_string(subscription.support_url);
  w.key("webPageUrl"), w.optional_string(subscription.web_page_url);
  w.key("announce"), w.optional_string(subscription.announce);
  w.key("lastError"), w.optional_string(subscription.last_error);
  w.key("refillAt"), optional_number(w, subscription.refill_at);
  w.key("deviceBound"), w.boolean(subscription.device_bound);
  w.end_object();
}

std::string profile_to_json(const Profile& profile) { return record_text(profile, false, write_profile); }

std::string profile_to_file_text(const Profile& profile) { return record_text(profile, true, write_profile); }

std::string subscription_to_json(const Subscription& subscription) {
  return record_text(subscription, false, write_subscription);
}

std::string subscription_to_file_text(const Subscription& subscription) {
  return record_text(subscription, true, write_subscription);
}

}  // namespace vpn_core

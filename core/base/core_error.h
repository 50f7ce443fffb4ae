#pragma once
// CoreError: the one error type of the core library. Each kind carries the data of the failure and has exactly
// one Russian message, which is the text the user sees.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/io_error.h"
#include "core/base/json.h"

namespace vpn_core {

inline constexpr std::string_view kInvalidSettingsText = "некорректные настройки: {}";

namespace errors {
struct BinaryNotFound {
  std::string name;
  std::filesystem::path path;
};
struct ProfileParse {
  std::string text;
};
struct UnsupportedProtocol {
  std::string text;
};
struct UnsupportedTransport {
  std::string text;
};
struct UnusableProfile {
  std::string text;
};
struct ProfileNotFound {};
struct NoProfileSelected {};
struct NoServerResponded {};
struct SubscriptionNotFound {};
struct Subscription {
  std::string text;
};
struct AlreadyConnected {};
struct NotConnected {};
struct ElevationRequired {};
struct PortBusy {
  std::uint16_t port;
};
// A core ended at its start because another program holds a port of 127.0.0.1 the program gave it.
struct PortTaken {
  enum class Use { Socks, Http, Statistics };
  std::string core;
  std::uint16_t port = 0;
  Use use = Use::Statistics;
  // The program chose the port (and has already tried a newly chosen one), rather than taking it from the settings.
  bool chosen = false;
};
struct Resolve {
  std::string host;
  std::string details;
};
struct ProcessDied {
  std::string name;
  std::string details;
};
struct Network {
  std::string text;
};
struct Download {
  std::string text;
};
struct ChecksumMismatch {
  std::string file;
};
// Its message is kInvalidSettingsText around the text, a form the page recognises.
struct InvalidSettings {
  std::string text;
};
struct Platform {
  std::string text;
};
struct Io {
  std::string context;
  IoError source;
};
struct Json {
  JsonError error;
};
}  // namespace errors

// The kinds in declaration order; the value is the index of the kind in CoreError's variant.
enum class CoreErrorKind {
  BinaryNotFound,
  ProfileParse,
  UnsupportedProtocol,
  UnsupportedTransport,
  UnusableProfile,
  ProfileNotFound,
  NoProfileSelected,
  NoServerResponded,
  SubscriptionNotFound,
  Subscription,
  AlreadyConnected,
  NotConnected,
  ElevationRequired,
  PortBusy,
  PortTaken,
  Resolve,
  ProcessDied,
  Network,
  Download,
  ChecksumMismatch,
  InvalidSettings,
  Platform,
  Io,
  Json,
};

class CoreError {
 public:
  using Variant = std::variant<errors::BinaryNotFound, errors::ProfileParse, errors::UnsupportedProtocol,
                               errors::UnsupportedTransport, errors::UnusableProfile, errors::ProfileNotFound,
                               errors::NoProfileSelected, errors::NoServerResponded, errors::SubscriptionNotFound,
                               errors::Subscription, errors::AlreadyConnected, errors::NotConnected,
                               errors::ElevationRequired, errors::PortBusy, errors::PortTaken, errors::Resolve,
                               errors::ProcessDied, errors::Network, errors::Download, errors::ChecksumMismatch,
                               errors::InvalidSettings, errors::Platform, errors::Io, errors::Json>;

  template <typename Kind>
  requires std::is_constructible_v<Variant, Kind&&> CoreError(Kind&& kind)
      : value_(std::forward<Kind>(kind)) {}  // NOLINT: implicit by design

  CoreErrorKind kind() const { return static_cast<CoreErrorKind>(value_.index()); }
  const Variant& value() const { return value_; }
  template <typename Kind>
  const Kind* get_if() const {
    return std::get_if<Kind>(&value_);
  }
  template <typename Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value_);
  }

  // The user message.
  std::string message() const;
  // The developer-facing form: the kind's name and its fields, never shown as the user message.
  std::string diagnostic() const;

 private:
  Variant value_;
};

template <typename T>
using Result = std::expected<T, CoreError>;

// "SOCKS", "HTTP", "статистики": the port's word in the sentences ("порт SOCKS", "порт статистики").
std::string_view port_use_word(errors::PortTaken::Use use);

// The Io kind with a context such as "чтение /path/file".
CoreError io_error(std::string context, IoError source);

// A JSON reader error wrapped as the Json kind.
inline CoreError json_error(JsonError error) { return errors::Json{std::move(error)}; }

}  // namespace vpn_core

/*
 * Checks the functions that turn a core's raw output into something a user can read: a log level,
 * a shortened or cleaned line, a busy port, or a sentence saying why the core ended. The tests
 * share no state, and table rows pair an input with its expected result; a failed EXPECT does not
 * stop the rows after it. The port search and the explanation both read a list of lines ordered
 * oldest first, the order in which CoreOutputTail hands them out. Explanations quote a line in its
 * shortened form and are compared in full, so any change of wording has to be made here too.
 */
#include "core/connection/core_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/unicode_case.h"

namespace {

using vpn_core::LogLevel;

struct ClassifyCase {
  const char* line;
  LogLevel level;
};

// The rules overlap, and the rows fix which one wins. A bracketed marker counts anywhere in the
// line, but only with this capitalisation: [error] falls back to Info. A routine connection phrase
// outranks even [Error], so a reset by the peer is logged as Debug, and it is matched in any case.
TEST(ClassifyCoreLine, MarkersHeadWordsAndRoutinePhrases) {
  // Head words count only at the start of the line, after optional blanks, and in any case. They
  // must be complete: DEBU and ERR stay Info, while WARN and WARNING both give Warning. "Failed to
  // start" is stricter about its capital, as the lower-case form is Info.
  const ClassifyCase cases[] = {
      {"2025/01/02 10:00:00 [Warning] core: Xray 25.1.30 started", LogLevel::Warning},
      {"something [Error] in the middle", LogLevel::Error},
      {"2025/01/02 [Error] read: connection reset by peer", LogLevel::Debug},
      {"[Info] app/proxyman/inbound: connection ends > proxy/socks: connection upload closed", LogLevel::Debug},
      {"x CONNECTION DOWNLOAD CLOSED", LogLevel::Debug},
      {"An existing connection was forcibly closed by the remote host", LogLevel::Debug},
      {"aborted by the software in your host machine", LogLevel::Debug},
      {"use of closed network connection", LogLevel::Debug},
      {"context canceled", LogLevel::Debug},
      {"write: broken pipe", LogLevel::Debug},
      {"Failed to start: main: failed to load config files", LogLevel::Error},
      {"failed to start", LogLevel::Info},
      {"panic: runtime error", LogLevel::Error},
      {" panic: after a blank", LogLevel::Error},
      {"goroutine said panic: in the middle", LogLevel::Info},
      {"panic:", LogLevel::Error},
      {"FATAL[0000] decode config", LogLevel::Error},
      {"  fatal something", LogLevel::Error},
      {"PANIC now", LogLevel::Error},
      {"ERROR[0001] inbound/tun", LogLevel::Error},
      {"error: lower case head", LogLevel::Error},
      {"WARN[0000] deprecated", LogLevel::Warning},
      {"WARNING: legacy", LogLevel::Warning},
      {"warn", LogLevel::Warning},
      {"DEBUG[0000] dns", LogLevel::Debug},
      {"trace: route", LogLevel::Debug},
      {"DEBU short", LogLevel::Info},
      {"INFO[0000] sing-box started", LogLevel::Info},
      {"x [Debug] detail", LogLevel::Debug},
      {"abc", LogLevel::Info},
      {"ERR", LogLevel::Info},
      {"[error] lower-case marker", LogLevel::Info},
      {"[warning] lower-case marker", LogLevel::Info},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(vpn_core::classify_core_line(test.line), test.level) << test.line;
  }
}

// The separator is " > " with its blanks, so "a>b>c" is a single piece and stays whole, while "a >
// b > c > d" loses a and b. The limit applies to the text before the ellipsis: 300 characters pass
// untouched, 301 become 300 plus the ellipsis.
TEST(ShortenCoreLine, KeepsTheLastTwoPiecesAndAtMost300Characters) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"a > b > c > d", "c > d"},
      {"a > b", "a > b"},
      {"  a > b > c  ", "b > c"},
      {"a>b>c", "a>b>c"},
      {std::string(300, 'x'), std::string(300, 'x')},
      {std::string(301, 'x'), std::string(300, 'x') + "…"},
  };
  for (const auto& test : cases) EXPECT_EQ(vpn_core::shorten_core_line(test.line), test.expected) << test.line;

  // Each ж takes two bytes in UTF-8, so these 301 letters are 602 bytes. A limit counted in bytes
  // would keep 150 letters instead of 300.
  std::string cyrillic;
  for (int index = 0; index < 301; ++index) cyrillic += "ж";
  std::string expected;
  for (int index = 0; index < 300; ++index) expected += "ж";
  EXPECT_EQ(vpn_core::shorten_core_line(cyrillic), expected + "…") << "characters, not bytes";
}

// A sequence runs from ESC and its bracket to the closing letter and is dropped whole; the [0000]
// behind the colour reset stays because it comes after that letter. When the text ends inside a
// sequence, the unfinished rest goes too. An ESC without a bracket takes nothing else with it, so
// the X behind it remains.
TEST(StripAnsiEscapes, DropsControlSequencesAndLoneEscapes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"\x1b[36mINFO\x1b[0m[0000] started", "INFO[0000] started"},
      {"\x1b[1;31mbold red\x1b[0m", "bold red"},
      {"before\x1b[12", "before"},
      {"a\x1bXb", "aXb"},
      {"end\x1b", "end"},
      {"\x1b[2K\x1b[1G", ""},
      {"plain", "plain"},
  };
  for (const auto& test : cases) EXPECT_EQ(vpn_core::strip_ansi_escapes(test.text), test.expected);
}

// An empty optional means that there is nothing to log. Only the end of a line is trimmed, so an
// indent survives.
TEST(CleanCoreLine, ReplacesInvalidUtf8TrimsTheEndAndDropsBlankLines) {
  EXPECT_EQ(vpn_core::clean_core_line("  indented [Info] line \r\n"), "  indented [Info] line");
  // Both invalid bytes get a replacement character of their own, U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(vpn_core::clean_core_line("bad \xff\xfe byte\n"), "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
  EXPECT_EQ(vpn_core::clean_core_line("\x1b[31mERROR\x1b[0m x\n"), "ERROR x");
  EXPECT_EQ(vpn_core::clean_core_line("\n"), std::nullopt);
  EXPECT_EQ(vpn_core::clean_core_line(" \t \r\n"), std::nullopt);
  // Blankness is judged after the escapes are removed: this line has bytes in it, yet nothing is
  // left once the two sequences and the blanks are gone.
  EXPECT_EQ(vpn_core::clean_core_line("\x1b[0m\x1b[2K  \n"), std::nullopt);
  // E2 80 83 is U+2003 in UTF-8. A test of single bytes for ASCII blanks would let this line
  // through.
  EXPECT_EQ(vpn_core::clean_core_line("\xe2\x80\x83\n"), std::nullopt) << "an em space is white space too";
}

TEST(CoreOutputTail, KeepsTheFortyMostRecentLines) {
  vpn_core::CoreOutputTail tail;
  for (int index = 1; index <= 41; ++index) tail.push("line " + std::to_string(index));
  auto lines = tail.lines();
  // Must stop the test on a wrong size, since front and back of an empty container are undefined.
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 41");
}

TEST(PortInUse, ThePortOfTheLastRefusedListenAsGoWordsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> tail;
    // Empty when no usable port can be named. 70000 has to be refused before it is narrowed to 16
    // bits, or it would come out as 70000 - 65536 = 4464.
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"v2ray 4.34's inbound",
       {"Failed to start v2ray.com/core/app/proxyman/inbound: failed to listen TCP on 10809 > "
        "v2ray.com/core/transport/internet: failed to listen on address: 127.0.0.1:10809 > "
        "v2ray.com/core/transport/internet/tcp: failed to listen TCP on 127.0.0.1:10809 > listen tcp "
        "127.0.0.1:10809: bind: address already in use"},
       10809},
      {"Xray's metrics listener", {"Failed to start: listen tcp 127.0.0.1:41234: bind: address already in use"}, 41234},
      {"sing-box's inbound, after its colours are gone",
       {"FATAL[0000] start service: start inbound/mixed[mixed-in]: listen tcp 127.0.0.1:2080: bind: address already "
        "in use"},
       2080},
      {"a UDP listener", {"listen udp 127.0.0.1:10808: bind: address already in use"}, 10808},
      {"an IPv6 address", {"listen tcp6 [::1]:7000: bind: address already in use"}, 7000},
      {"Windows in English",
       {"Failed to start: listen tcp 127.0.0.1:41234: bind: Only one usage of each socket address "
        "(protocol/network address/port) is normally permitted."},
       41234},
      {"Windows in Russian",
       {"Failed to start: listen tcp 127.0.0.1:41234: bind: Обычно разрешается только одно использование адреса "
        "сокета (протокол/сетевой адрес/порт)."},
       41234},
      {"the last such line counts",
       {"listen tcp 127.0.0.1:1000: bind: address already in use", "[Info] something else",
        "listen tcp 127.0.0.1:2000: bind: address already in use"},
       2000},
      {"another reason to fail", {"listen tcp 127.0.0.1:80: bind: permission denied"}, std::nullopt},
      {"the phrase without a listen", {"Failed to start: main > bind: address already in use"}, std::nullopt},
      {"a listen without a port", {"listen tcp 127.0.0.1: bind: address already in use"}, std::nullopt},
      {"a port past 65535", {"listen tcp 127.0.0.1:70000: bind: address already in use"}, std::nullopt},
      {"port 0", {"listen tcp 127.0.0.1:0: bind: address already in use"}, std::nullopt},
      {"not Go's network word", {"failed to listen TCP on 127.0.0.1:10809 > address already in use"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(vpn_core::port_in_use(test.tail), test.port) << test.what;
  }
}

struct ExplainCase {
  const char* what;
  // Signed, because a negative code is printed with its minus sign. When empty, the sentence
  // leaves the code out and begins with the hint, the quoted line or the pointer to the log.
  std::optional<int> exit_code;
  std::vector<std::string> tail;
  std::string expected;
};

// One telling line is picked, and a hint that fits it is put in front, as "code: hint (line)";
// without a hint the line follows the code directly. Fatal lines are tried first, newest first.
// Only when there are none does a second pass take error lines or those with "failed", passing
// over connection noise.
TEST(ExplainCoreFailure, ExitCodeAndHintGroups) {
  // Shortening keeps the last two of these three pieces, so the expected text starts at
  // app/proxyman/inbound. The words that mark the line as fatal are cut off by that, which is why
  // a line has to be chosen before it is shortened.
  const std::string port_line =
      "Failed to start: main > app/proxyman/inbound > listen tcp 127.0.0.1:10808: bind: Only one "
      "usage of each socket address is normally permitted.";
  // The hints have a fixed order, and the first that matches wins: a line with both "access is
  // denied" and "address already in use" gets the hint about missing rights.
  const ExplainCase cases[] = {
      {"nothing known", std::nullopt, {}, "подробности — в журнале"},
      {"exit code only", 1, {"[Info] all fine"}, "код выхода 1. Подробности — в журнале"},
      {"negative exit code", -1073741510, {}, "код выхода -1073741510. Подробности — в журнале"},
      {"busy port, any case",
       1,
       {"[Info] starting", port_line},
       "код выхода 1: порт уже занят другой программой (app/proxyman/inbound > listen tcp 127.0.0.1:10808: bind: Only "
       "one usage of each "
       "socket address is normally permitted.)"},
      {"address in use",
       23,
       {"Failed to start: listen tcp 127.0.0.1:1: bind: address already in use"},
       "код выхода 23: порт уже занят другой программой (Failed to start: listen tcp 127.0.0.1:1: bind: address "
       "already in use)"},
      {"Russian busy port",
       std::nullopt,
       {"FATAL[0000] Обычно разрешается только одно использование адреса"},
       "порт уже занят другой программой (FATAL[0000] Обычно разрешается только одно использование адреса)"},
      {"access denied",
       1,
       {"FATAL[0000] start inbound/tun: configure tun interface: Access is denied."},
       "код выхода 1: нет прав на создание сетевого адаптера — запустите Orvane от имени администратора "
       "(FATAL[0000] start inbound/tun: configure tun interface: Access is denied.)"},
      {"access denied in Russian with a capital",
       std::nullopt,
       {"FATAL[0000] tun: Отказано в доступе."},
       "нет прав на создание сетевого адаптера — запустите Orvane от имени администратора (FATAL[0000] tun: Отказано в "
       "доступе.)"},
      {"geo files",
       23,
       {"Failed to start: open geosite.dat: no such file"},
       "код выхода 23: не найдены файлы geoip.dat/geosite.dat (Failed to start: open geosite.dat: no such file)"},
      {"unknown field",
       23,
       {"Failed to start: infra/conf: json: unknown field \"fragment\""},
       "код выхода 23: эта версия ядра не понимает конфиг — обновите ядро в настройках (Failed to start: infra/conf: "
       "json: unknown field \"fragment\")"},
      {"removed feature",
       23,
       {"Failed to start: VMess AEAD has been removed"},
       "код выхода 23: профиль использует возможность, удалённую из новой версии Xray (Failed to start: VMess AEAD has "
       "been removed)"},
      {"first group wins",
       1,
       {"Failed to start: access is denied; address already in use"},
       "код выхода 1: нет прав на создание сетевого адаптера — запустите Orvane от имени администратора (Failed to "
       "start: access is denied; address already in use)"},
      {"no hint: the shortened line", 2, {"panic: a > b > c > runtime error"}, "код выхода 2: c > runtime error"},
      {"fatal lines come before newer error lines", 1, {"FATAL one", "[Error] two"}, "код выхода 1: FATAL one"},
      {"newest fatal line first", 1, {"FATAL older", "PANIC newer"}, "код выхода 1: PANIC newer"},
      {"second pass skips connection noise",
       1,
       {"[Error] real problem", "[Error] proxy: connection: reset", "[Error] failed to open connection to x"},
       "код выхода 1: [Error] real problem"},
      {"second pass takes failed in any form",
       std::nullopt,
       {"dial failed quickly", "[Info] fine"},
       "dial failed quickly"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(vpn_core::explain_core_failure(test.exit_code, test.tail), test.expected) << test.what;
  }
}

TEST(UnicodeLower, LowersLatinGreekAndCyrillic) {
  // The letters beyond ASCII take two bytes each in UTF-8, so they must be decoded first; lowering
  // single ASCII bytes would leave Отказано with its capital.
  EXPECT_EQ(vpn_core::unicode_lower("ABC Отказано ЁЖЯ ÀÉ ΣΩ Ї"), "abc отказано ёжя àé σω ї");
  // An invalid byte passes through unchanged here, while clean_core_line replaces it.
  EXPECT_EQ(vpn_core::unicode_lower("bad \xff byte"), "bad \xff byte");
}

}  // namespace

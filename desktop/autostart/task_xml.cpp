/*
 * Fills a fixed task definition with escaped values and encodes text as UTF-16 for schtasks. The
 * two steps belong together: task_xml returns UTF-8 text whose declaration already says UTF-16,
 * and this becomes true once utf16le_with_bom has converted it.
 */
#include "desktop/autostart/task_xml.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "desktop/autostart/autostart_argument.h"

namespace orvane {

// Works byte by byte, which suits UTF-8: the reserved characters are ASCII, and the bytes of
// longer sequences are all 0x80 or above. A single pass over the input means the & of an inserted
// entity is not escaped again.
std::string xml_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const std::string_view entity = c == '"'    ? "&quot;"
                                    : c == '&'  ? "&amp;"
                                    : c == '\'' ? "&apos;"
                                    : c == '<'  ? "&lt;"
                                    : c == '>'  ? "&gt;"
                                                : std::string_view();
    if (entity.empty()) {
      escaped += c;
    } else {
      escaped += entity;
    }
  }
  return escaped;
}

std::string task_xml(const TaskXmlValues& values) {
  // Escaped once for both uses of {0}: the trigger and the principal name the same account, so the
  // task starts at that user's logon and runs as that user.
  const std::string user = xml_escape(values.user);
  const std::string_view run_level =
      values.run_level == TaskRunLevel::HighestAvailable ? "HighestAvailable" : "LeastPrivilege";
  // Line breaks and spaces in the raw string are part of the output, and a literal brace would
  // have to be doubled for fmt. PT0S means no time limit, so the scheduler does not end a
  // long-running program.
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Description>Запуск Orvane при входе в Windows</Description>
  </RegistrationInfo>
  <Triggers>
    <LogonTrigger>
      <Enabled>true</Enabled>
      <UserId>{0}</UserId>
    </LogonTrigger>
  </Triggers>
  <Principals>
    <Principal id="Author">
      <UserId>{0}</UserId>
      <LogonType>InteractiveToken</LogonType>
      <RunLevel>{1}</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <AllowHardTerminate>true</AllowHardTerminate>
    <StartWhenAvailable>false</StartWhenAvailable>
    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>
    <IdleSettings>
      <StopOnIdleEnd>false</StopOnIdleEnd>
      <RestartOnIdle>false</RestartOnIdle>
    </IdleSettings>
    <AllowStartOnDemand>true</AllowStartOnDemand>
    <Enabled>true</Enabled>
    <Hidden>false</Hidden>
    <RunOnlyIfIdle>false</RunOnlyIfIdle>
    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>
    <Priority>5</Priority>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>{2}</Command>
      <Arguments>{3}</Arguments>
      <WorkingDirectory>{4}</WorkingDirectory>
    </Exec>
  </Actions>
</Task>
)",
                     user, run_level, xml_escape(values.command), xml_escape(kAutostartArgument),
                     xml_escape(values.working_directory));
}

std::string utf16le_with_bom(std::string_view utf8) {
  // Repaired first because the decoder below relies on each lead byte being followed by all its
  // continuation bytes; it checks neither them nor the end of the text.
  const std::string text = vpn_core::to_valid_utf8(utf8);
  std::string bytes = "\xFF\xFE";
  // An upper bound: sequences of one to three bytes become one unit of two bytes, and four bytes
  // become two units.
  bytes.reserve(2 + text.size() * 2);
  const auto unit = [&bytes](char32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length and its own payload bits; each further byte adds six. D0 9F
    // gives 0x10 and 0x1F, thus U+041F, written as 1F 04.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (text[i + k] & 0x3F);
    i += length;
    if (code_point < 0x10000) {
      unit(code_point);
    } else {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits give
      // D83D and lower ten bits DE00.
      code_point -= 0x10000;
      unit(0xD800 + (code_point >> 10));
      unit(0xDC00 + (code_point & 0x3FF));
    }
  }
  return bytes;
}

}  // namespace orvane

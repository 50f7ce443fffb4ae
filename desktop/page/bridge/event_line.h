#pragma once
// How events are framed for the page. The events queued next to each other travel as one text, a JSON array of
// [name, payload] pairs, one pair a line: "[\n" + pairs joined by ",\n" + "\n]". A payload goes in as it stands; a
// line break in it becomes a tab, which keeps valid JSON valid and invalid JSON invalid, so the page can still read
// the other lines of a batch that one broken payload spoilt.

#include <string>
#include <string_view>

namespace orvane {

// An empty batch, and the text between two pairs.
inline constexpr std::string_view kEmptyEventBatch = "[\n]";
inline constexpr std::string_view kEventSeparator = ",\n";

// The event's line of its batch: `["name",payload]`, the name as a JSON string.
std::string event_line(std::string_view name, std::string_view payload_json);

}  // namespace orvane

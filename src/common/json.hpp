#pragma once
// JSON types and the two ways text becomes JSON and back in the core.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quilmera {

using json = nlohmann::json;                  // objects go out with sorted keys
using ordered_json = nlohmann::ordered_json;  // records that keep their field order

// Serialises compactly. Invalid UTF-8 inside strings (text from outside tools)
// is replaced by U+FFFD rather than throwing.
std::string dump_json(const json& value);
std::string dump_json(const ordered_json& value);

// What `parse_page_json` reads at most. The largest call a page makes is a
// voice note in Base64 (`wa_audio`): 16 MiB of audio, WhatsApp's own limit
// on media, is 22,369,624 characters of Base64; the message around it adds
// a few hundred bytes. Deeper nesting than a page ever sends is refused
// before the value is built, so no later walk over it can run out of stack.
inline constexpr std::size_t kMaxPageJsonBytes = 24u << 20;  // 25,165,824
inline constexpr std::size_t kMaxPageJsonDepth = 64;

// Parses text coming from a page, a file or the host's input. A lone UTF-16
// surrogate escape ("\ud83d" without its other half, what JavaScript writes
// for a string cut inside an emoji) reads as U+FFFD. A key repeated
// in one object keeps its last value, as usual, but the object is marked so
// that record readers that must refuse repeated fields can tell (see
// `repeated_keys_of`). Parse errors come back as text; so does a text
// longer than `max_bytes`, before it is read.
Result<json> parse_page_json(std::string_view text, std::size_t max_bytes = kMaxPageJsonBytes);

// The keys that were repeated in this object when `parse_page_json` read it,
// in the order of their repetition; empty when none was.
std::vector<std::string> repeated_keys_of(const json& object);

// The key under which `parse_page_json` lists an object's repeated keys. A
// page can send it too (written "\u0000repeated"): that only makes the
// object it sent look as if it repeated the keys listed, so a record that
// refuses repeated fields refuses that page's own record, nothing more.
inline constexpr std::string_view kRepeatedKeyMarker{"\0repeated", 9};

}  // namespace quilmera

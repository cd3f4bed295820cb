/*
 * Serialises JSON with invalid UTF-8 replaced, and parses page text through a SAX builder that
 * caps the nesting depth and lists each object's repeated keys under a marker key. Before parsing,
 * escapes of lone UTF-16 surrogates are rewritten to U+FFFD so that the library accepts the text.
 * The builder keeps a stack of open containers and a pointer to the slot that the last key
 * created. `repeated_keys_of` reads the marker list back.
 */
#include "common/json.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quilmera {

std::string dump_json(const json& value) {
    // Compact output (indent -1), non-ASCII kept as UTF-8 rather than escaped, and invalid bytes
    // replaced instead of throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_json(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

// Builds the value like the library's own DOM builder (a repeated key keeps
// its last value) and notes, per object, the keys that were repeated: the
// insertion that finds the key already there costs nothing extra.
class MarkingBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Moves the root out; meant for a single call after a successful parse.
    json take() { return std::move(root_); }
    const std::string& error() const { return error_; }

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(number_integer_t v) { return add(v); }
    bool number_unsigned(number_unsigned_t v) { return add(v); }
    // The number's source text is not needed and is ignored.
    bool number_float(number_float_t v, const string_t&) { return add(v); }
    bool string(string_t& v) { return add(std::move(v)); }
    bool binary(binary_t& v) { return add(json::binary(std::move(v))); }

    bool start_object(std::size_t) {
        if (too_deep()) return false;
        frames_.push_back({add_container(json::object()), {}});
        return true;
    }
    // try_emplace keeps a key at its first position. A repeat resets the value to null so the next
    // value overwrites it, which means the last value wins, and the key's name is noted for the
    // marker.
    bool key(string_t& k) {
        auto& object = frames_.back().value->get_ref<json::object_t&>();
        auto [it, inserted] = object.try_emplace(k);
        if (!inserted) {
            it->second = nullptr;
            frames_.back().repeated.push_back(k);
        }
        // Set here so that `place` puts this key's value into the object rather than appending it.
        slot_ = &it->second;
        return true;
    }
    bool end_object() {
        auto& frame = frames_.back();
        // Written only when something was repeated, as an array of strings: {"a":1,"a":2} becomes
        // {"a":2} with the marker key holding ["a"].
        if (!frame.repeated.empty()) (*frame.value)[std::string(kRepeatedKeyMarker)] = std::move(frame.repeated);
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (too_deep()) return false;
        frames_.push_back({add_container(json::array()), {}});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

private:
    struct Frame {
        json* value;
        std::vector<std::string> repeated;
    };

    bool too_deep() {
        // Checked before the frame is pushed: with 64 containers open, the 65th is refused, so at
        // most 64 levels are built.
        if (frames_.size() < kMaxPageJsonDepth) return false;
        error_ = fmt::format("texte JSON trop imbriqué : plus de {} niveaux", kMaxPageJsonDepth);
        return true;
    }

    template <class V>
    bool add(V&& v) {
        place(json(std::forward<V>(v)));
        return true;
    }
    json* add_container(json empty) { return place(std::move(empty)); }
    // A value with no open container becomes the root, one inside an array is appended, and one
    // inside an object goes to the slot the preceding key made. The returned pointer lets a new
    // container become the target of its frame.
    json* place(json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json* parent = frames_.back().value;
        if (parent->is_array()) {
            parent->push_back(std::move(value));
            return &parent->back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    json root_;
    std::vector<Frame> frames_;
    json* slot_ = nullptr;
    std::string error_;
};

// The UTF-16 unit of a "\uXXXX" escape starting at `at`, if the four
// digits are there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    // Six characters are needed: the backslash, the u and four hex digits.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        char c = text[i];
        // 16 marks a character that is not a hex digit.
        unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                : 16u;
        if (digit == 16) return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every escape of a lone UTF-16 surrogate replaced by the
// escape of U+FFFD; none when there is nothing to replace.
std::optional<std::string> mend_lone_surrogates(std::string_view text) {
    std::optional<std::string> mended;
    std::size_t at = 0;
    while ((at = text.find('\\', at)) != std::string_view::npos) {
        auto unit = escaped_unit(text, at);
        if (!unit) {
            // Skipping the pair keeps the second character of "\\" from being read as the start of
            // another escape.
            at += 2;  // any other escape, "\\" included, is two characters
            continue;
        }
        if (is_high_surrogate(*unit)) {
            auto next = escaped_unit(text, at + 6);
            if (next && is_low_surrogate(*next)) {
                at += 12;
                continue;
            }
        } else if (!is_low_surrogate(*unit)) {
            at += 6;
            continue;
        }
        // Same length as the escape it replaces: the text keeps its shape.
        if (!mended) mended.emplace(text);
        mended->replace(at, 6, "\\ufffd");
        at += 6;
    }
    return mended;
}

}  // namespace

Result<json> parse_page_json(std::string_view text, std::size_t max_bytes) {
    // The size is checked before anything is copied or parsed.
    if (text.size() > max_bytes)
        return Err{fmt::format("texte JSON trop long : {} octets, {} au plus", text.size(), max_bytes)};
    auto mended = mend_lone_surrogates(text);
    // From here `text` views the mended copy, which lives until the function returns.
    if (mended) text = *mended;
    MarkingBuilder builder;
    bool ok = false;
    // Errors the library throws instead of reporting them through `parse_error` also come back as
    // text.
    try {
        ok = json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const json::exception& e) {
        return Err{e.what()};
    }
    // A false return with no message recorded gets the generic text.
    if (!ok) return Err{builder.error().empty() ? std::string("JSON invalide") : builder.error()};
    return builder.take();
}

std::vector<std::string> repeated_keys_of(const json& object) {
    if (!object.is_object()) return {};
    auto it = object.find(std::string(kRepeatedKeyMarker));
    if (it == object.end() || !it->is_array()) return {};
    std::vector<std::string> keys;
    for (const auto& key : *it)
        if (key.is_string()) keys.push_back(key.get<std::string>());
    return keys;
}

}  // namespace quilmera

#pragma once
// Argument types of page commands and their decoded values.

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quilmera {

enum class ArgType {
    Text,
    Bool,
    I64,
    U32,
    U16,
    TextList,
    OptText,
    OptI64,
    Service,     // record read by the service list's reader
    OptService,
    InMsgList,   // list of captured messages, read by the store's reader
    Channel,     // a page's streaming channel token
};

// A page's streaming channel, known by the number in its token.
struct Channel {
    std::uint64_t id = 0;
};

struct KeySpec {
    std::string_view key;
    ArgType type;
};

struct CommandSpec {
    std::string_view name;
    std::vector<KeySpec> keys;
    bool async = false;  // answered later by a task (wa_draft)
};

// The 39 commands of the application with their keys in decoding order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command_spec(std::string_view name);

// Decoded arguments by key. Optional types hold std::nullopt when absent;
// records hold whatever their reader produced.
using ArgValue = std::variant<std::string, bool, std::int64_t, std::uint32_t, std::uint16_t,
                              std::vector<std::string>, std::optional<std::string>,
                              std::optional<std::int64_t>, Channel, std::any>;

class Args {
public:
    void set(std::string_view key, ArgValue value) { values_[std::string(key)] = std::move(value); }

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
    std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
    std::uint16_t u16(std::string_view key) const { return get<std::uint16_t>(key); }
    const std::vector<std::string>& texts(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    const std::optional<std::string>& opt_text(std::string_view key) const {
        return get<std::optional<std::string>>(key);
    }
    std::optional<std::int64_t> opt_i64(std::string_view key) const {
        return get<std::optional<std::int64_t>>(key);
    }
    Channel channel(std::string_view key) const { return get<Channel>(key); }
    // A record (or list of records) as its reader made it; an optional record
    // that was absent holds an empty std::any.
    template <class T>
    const T* record(std::string_view key) const {
        return std::any_cast<T>(&get<std::any>(key));
    }

private:
    template <class T>
    const T& get(std::string_view key) const {
        return std::get<T>(values_.at(std::string(key)));
    }
    std::map<std::string, ArgValue> values_;
};

}  // namespace quilmera

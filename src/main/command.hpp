#pragma once
// A page command as its subsystem declares it, beside its handler: the
// name, the structure its arguments are decoded into, which pages may call
// it, a check of the calling web view, and the handler. The dispatcher and
// the access table are both built from these declarations at start-up.
//
//   struct ResizeArgs {
//       std::uint32_t id = 0;
//       std::uint16_t cols = 0;
//       static constexpr auto keys() {
//           return std::array{arg<&ResizeArgs::id>("id"), arg<&ResizeArgs::cols>("cols")};
//       }
//   };
//   command<ResizeArgs>("pty_resize", {Capability::ShellPage}, resize);
//
// The argument structure lives beside the handler, in the file's anonymous
// namespace. Keys are decoded in the order `keys()` lists them, each as the
// type of the member it is bound to. Every member is bound to exactly one
// key (checked when the declaration compiles). A handler is either
// `Result<…>(const Call&, const Args&)` (or `(const Call&)` for a command
// without arguments), answered at once, or `void(Call, Args, Responder)`,
// which answers later through the responder. Each subsystem returns its
// list of commands, and start-up gathers the lists (`app_commands`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "context/access_table.hpp"
#include "main/arg_decode.hpp"
#include "platform/page_call.hpp"

namespace quilmera {

class App;

// What a handler receives besides its arguments: the application and the
// calling page.
struct Call {
    App& app;
    Caller caller;
};

// One key of the payload bound to a member of a command's argument
// structure; made by `arg`.
template <class Args>
struct ArgKey {
    std::string_view key;
    Result<void> (*decode)(Args& args, std::string_view command, std::string_view key, const PageCall& call);
    Channel* (*channel)(Args& args);  // the member, when it is a streaming channel
};

namespace arg_detail {

template <class Member>
struct member_of;
template <class Owner, class Value>
struct member_of<Value Owner::*> {
    using owner = Owner;
    using type = Value;
};
template <auto Member>
using owner_of = typename member_of<decltype(Member)>::owner;

template <auto Member>
Result<void> decode_member(owner_of<Member>& args, std::string_view command, std::string_view key,
                           const PageCall& call) {
    using Value = typename member_of<decltype(Member)>::type;
    args.*Member = TRY(decode_arg<Value>(command, key, call.payload, call.bytes_payload));
    return {};
}

template <auto Member>
Channel* channel_member(owner_of<Member>& args) {
    return &(args.*Member);
}

// Converts to anything: only asked whether an initialiser list fits.
struct AnyValue {
    template <class T>
    operator T() const;
};

// The members of an aggregate: the most initialisers it accepts.
template <class T, class... Values>
consteval std::size_t member_count() {
    if constexpr (requires { T{Values{}..., AnyValue{}}; }) return member_count<T, Values..., AnyValue>();
    else return sizeof...(Values);
}

// No key named twice, no member bound twice, every member bound.
template <class Args>
consteval bool binds_each_member_once() {
    constexpr auto keys = Args::keys();
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i].key == keys[j].key || keys[i].decode == keys[j].decode) return false;
    return keys.size() == member_count<Args>();
}

}  // namespace arg_detail

// Binds the key to the member; the key's type is the member's type.
template <auto Member>
constexpr ArgKey<arg_detail::owner_of<Member>> arg(std::string_view key) {
    using Value = typename arg_detail::member_of<decltype(Member)>::type;
    if constexpr (std::is_same_v<Value, Channel>)
        return {key, &arg_detail::decode_member<Member>, &arg_detail::channel_member<Member>};
    else return {key, &arg_detail::decode_member<Member>, nullptr};
}

// The arguments of a command that takes none.
struct NoArgs {
    static constexpr std::array<ArgKey<NoArgs>, 0> keys() { return {}; }
};

// Checks the calling page once the arguments are decoded, before the
// handler runs; the error is the text the page receives.
using CallerCheck = Result<void> (*)(const Caller& caller);

// Binds the number of a page's channel token to the calling page, once its
// call is admitted and decoded: the bound number, or the refusal.
using ChannelBinder = std::function<Result<std::uint64_t>(std::uint64_t token)>;

// A call whose arguments are decoded: runs the handler on them and answers.
using DecodedCall = std::function<void(Call call, const Responder& respond)>;

struct Command {
    std::string name;
    std::vector<Capability> callers;  // the capabilities that let a page call it
    CallerCheck caller_check = nullptr;
    bool async = false;  // answered later, from a task
    std::function<Result<DecodedCall>(const PageCall& call, const ChannelBinder& bind)> decode;
};

namespace command_detail {

template <class Args>
Result<Args> decode_args(std::string_view command, const PageCall& call, const ChannelBinder& bind) {
    Args args{};
    for (const auto& key : Args::keys()) TRY_VOID(key.decode(args, command, key.key, call));
    // Channels are bound once the call is admitted and well formed, and only
    // where the command takes one: a page cannot make the core track tokens
    // it slipped into other arguments.
    for (const auto& key : Args::keys()) {
        if (!key.channel) continue;
        Channel& channel = *key.channel(args);
        channel.id = TRY(bind(channel.id));
    }
    return args;
}

}  // namespace command_detail

template <class Args, class Handler>
Command command(std::string_view name, std::vector<Capability> callers, Handler handler,
                CallerCheck caller_check = nullptr) {
    static_assert(arg_detail::binds_each_member_once<Args>(),
                  "each member of a command's arguments is bound to one key of its own");
    constexpr bool async = std::is_invocable_v<Handler&, Call, Args, Responder>;
    constexpr bool with_args = std::is_invocable_v<const Handler&, const Call&, const Args&>;
    static_assert(async || with_args || std::is_invocable_v<const Handler&, const Call&>,
                  "a handler takes (const Call&, const Args&), (const Call&) or (Call, Args, Responder)");

    auto run = std::make_shared<Handler>(std::move(handler));
    auto decode = [name = std::string(name), run](const PageCall& call, const ChannelBinder& bind) -> Result<DecodedCall> {
        Args args = TRY(command_detail::decode_args<Args>(name, call, bind));
        return DecodedCall([run, args = std::move(args)](Call decoded, const Responder& respond) mutable {
            if constexpr (async) (*run)(std::move(decoded), std::move(args), respond);
            else if constexpr (with_args) respond((*run)(decoded, args));
            else respond((*run)(decoded));
        });
    };
    return Command{std::string(name), std::move(callers), caller_check, async, std::move(decode)};
}

}  // namespace quilmera

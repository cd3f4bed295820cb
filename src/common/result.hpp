#pragma once
// A value or a French (or system-worded) error text. Errors are values
// throughout the core: handlers answer either a JSON value or a text.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quilmera {

struct Err {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Err err) : v_(std::in_place_index<1>, std::move(err)) {}
    // A result of another value type that converts to this one (for example
    // a JSON value converted to the order-keeping form of JSON).
    template <class U>
        requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U &&>)
    Result(Result<U>&& other)
        : v_(other.ok() ? std::variant<T, Err>(std::in_place_index<0>, T(std::move(other).value()))
                        : std::variant<T, Err>(std::in_place_index<1>, Err{other.error()})) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Err err) : err_(std::move(err.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }

private:
    std::string err_;
    bool failed_ = false;
};

}  // namespace quilmera

// Early return of the error of an expression yielding a Result; evaluates to
// the value otherwise (GNU statement expression, supported by g++ and clang).
#define TRY(expr)                                                   \
    ({                                                              \
        auto _try_result = (expr);                                  \
        if (!_try_result) return ::quilmera::Err{_try_result.error()}; \
        std::move(_try_result).value();                             \
    })

#define TRY_VOID(expr)                                              \
    do {                                                            \
        auto _try_result = (expr);                                  \
        if (!_try_result) return ::quilmera::Err{_try_result.error()}; \
    } while (0)

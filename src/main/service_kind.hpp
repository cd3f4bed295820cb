#pragma once
// What a service is: a page in its own web view, a Google Chrome profile or
// an application. services.json and the pages know the kind by its text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilmera {

class ServiceKind {
public:
    enum Known : std::uint8_t { Web, Chrome, App, Unknown };

    // The kind of a record that named none: unknown, with the empty text.
    constexpr ServiceKind() = default;
    constexpr ServiceKind(Known known) : known_(known) {}
    // A kind written out in the code ("web", "chrome", "app"); any other
    // text does not compile.
    template <std::size_t N>
    consteval ServiceKind(const char (&text)[N]) : known_(known_of(std::string_view(text, N - 1))) {
        if (known_ == Unknown) throw "not a service kind";
    }

    // A kind read from a file or a page. A text this version does not know
    // is kept as it came, so that the list is written back unchanged.
    static ServiceKind from_text(std::string text);

    Known known() const { return known_; }
    std::string text() const;

    bool operator==(const ServiceKind&) const = default;

private:
    static constexpr Known known_of(std::string_view text) {
        return text == "web" ? Web : text == "chrome" ? Chrome : text == "app" ? App : Unknown;
    }

    Known known_ = Unknown;
    // Unknown kinds only; optional (not a plain string) so that a kind
    // written in the code is a constant.
    std::optional<std::string> unknown_text_;
};

}  // namespace quilmera

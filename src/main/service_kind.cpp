#include "main/service_kind.hpp"

namespace quilmera {

ServiceKind ServiceKind::from_text(std::string text) {
    ServiceKind kind;
    kind.known_ = known_of(text);
    // The empty text is the default kind's own: both compare equal.
    if (kind.known_ == Unknown && !text.empty()) kind.unknown_text_ = std::move(text);
    return kind;
}

std::string ServiceKind::text() const {
    switch (known_) {
        case Web: return "web";
        case Chrome: return "chrome";
        case App: return "app";
        case Unknown: break;
    }
    return unknown_text_.value_or("");
}

}  // namespace quilmera

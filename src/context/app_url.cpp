#include "context/app_url.hpp"

namespace quilmera {

std::string app_page_url(std::string_view path) {
    std::string url(kAppOrigin);
    if (!path.starts_with('/')) url += '/';
    url += path;
    return url;
}

bool is_app_url(std::string_view url) {
    // The scheme alone decides: only the app protocol serves this scheme.
    return url.starts_with(std::string(kAppScheme) + ":");
}

}  // namespace quilmera

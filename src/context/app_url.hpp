#pragma once
// Addresses of the application's own pages, served by the app protocol.

#include <string>
#include <string_view>

namespace quilmera {

inline constexpr std::string_view kAppScheme = "quilmera";
inline constexpr std::string_view kAppOrigin = "quilmera://localhost";

// The address of a page of the front-end files: "index.html" or
// "/resume.html?mode=…" become quilmera://localhost/index.html, ….
std::string app_page_url(std::string_view path);

// Whether the address is one of the application's own pages.
bool is_app_url(std::string_view url);

}  // namespace quilmera

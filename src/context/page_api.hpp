#pragma once
// The page-API scripts: the bridge (installed in every web view) and the
// global object of the application's own pages built on it.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quilmera {

// The placeholder of the bridge script that stands for the web view's secret.
inline constexpr std::string_view kBridgeTokenPlaceholder = "__QUILMERA_TOKEN__";

// The three scripts in installation order: bridge, core (with events),
// dialog. The first still holds the token placeholder.
std::vector<std::string> page_api_scripts();

// The script with every token placeholder replaced by `token`.
std::string with_bridge_token(std::string_view script, std::string_view token);

// A fresh secret for one web view: 32 hexadecimal digits from the system's
// random source.
Result<std::string> make_bridge_token();

}  // namespace quilmera

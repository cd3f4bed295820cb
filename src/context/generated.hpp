#pragma once
// Data that the build generates from files of the source tree (see the
// embedding tool in tools/embed and CMakeLists.txt).

#include <span>
#include <string_view>

#include "context/asset_table.hpp"

namespace quilmera {

struct EmbeddedText {
    std::string_view name;  // file name
    std::string_view text;
};

namespace generated {

// Every file of ui/ (the xterm.js files copied into ui/vendor included).
extern const AssetTableData kAppAssets;
// src/context/page_api/*.js, in the order the build lists them.
extern const std::span<const EmbeddedText> kPageApiScripts;
// icons/32x32.png decoded: 32 × 32 pixels, RGBA, rows from the top.
extern const std::span<const unsigned char> kDefaultIconRgba;

}  // namespace generated
}  // namespace quilmera

#pragma once
// Data that the build generates from files of the source tree (see the
// embedding tool in tools/embed and CMakeLists.txt).

#include <span>

#include "context/asset_table.hpp"

namespace quilmera {

namespace generated {

// Every file of ui/ (the xterm.js files copied into ui/vendor included).
extern const AssetTableData kAppAssets;
// icons/32x32.png decoded: 32 × 32 pixels, RGBA, rows from the top.
extern const std::span<const unsigned char> kDefaultIconRgba;

}  // namespace generated
}  // namespace quilmera

#pragma once
// The app protocol: how a request for one of the application's own pages is
// answered from the compiled-in front-end files. Platform-independent: the
// desktop platform calls it from its URL scheme handler.

#include <string>
#include <string_view>

#include "context/asset_table.hpp"

namespace quilmera {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
};

// `address` is a whole address of the app scheme or just its path with an
// optional query and fragment ("/resume.html?mode=soir"). A whole address
// is answered on the host "localhost" only: any other host, or another
// scheme, gets status 404.
AssetResponse serve_app_request(const AssetTable& assets, std::string_view address);

}  // namespace quilmera

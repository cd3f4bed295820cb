#include "wa/caller_check.hpp"

namespace quilmera {

Result<void> require_whatsapp_caller(const Call& call) {
    if (call.caller.webview != kWhatsAppWebView) return Err{"refusé"};
    return {};
}

}  // namespace quilmera

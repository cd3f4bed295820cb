/*
 * Refuses every caller whose web view label is not the WhatsApp one.
 */
#include "wa/caller_check.hpp"

namespace quilmera {

Result<void> require_whatsapp_caller(const Caller& caller) {
    if (caller.webview != kWhatsAppWebView) return Err{"refusé"};
    return {};
}

}  // namespace quilmera

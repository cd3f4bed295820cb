#pragma once
// The capture commands answer only the WhatsApp web view itself.

#include <string_view>

#include "common/result.hpp"
#include "platform/page_call.hpp"

namespace quilmera {

inline constexpr std::string_view kWhatsAppWebView = "whatsapp";

// Fails with "refusé" unless the calling web view is labelled "whatsapp".
// The caller check that the capture commands and wa_send_result declare: it
// runs once their arguments are decoded, before their handler.
Result<void> require_whatsapp_caller(const Caller& caller);

}  // namespace quilmera

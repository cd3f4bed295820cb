#pragma once
// The capture commands answer only the WhatsApp web view itself.

#include "common/result.hpp"
#include "main/dispatcher.hpp"

namespace quilmera {

inline constexpr std::string_view kWhatsAppWebView = "whatsapp";

// Fails with "refusé" unless the calling web view is labelled "whatsapp".
// The first step of every capture handler and of wa_send_result.
Result<void> require_whatsapp_caller(const Call& call);

}  // namespace quilmera

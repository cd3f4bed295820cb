#include "wa/page_scripts.hpp"

#include <string>
#include <string_view>

#include "main/app.hpp"
#include "wa/caller_check.hpp"
#include "wa/scripts/wa_capture.hpp"
#include "wa/scripts/wa_js.hpp"
#include "wa/scripts/wa_prelude.hpp"

namespace quilmera {

namespace {

std::string_view without_final_line_break(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The page library as injected: its configuration, then the library
// unchanged inside a guard that logs a failure of its loading.
std::string whatsapp_library_script() {
    return std::string(without_final_line_break(kWaPreludeScript)) + "\ntry {\n" + std::string(kWaJsBundle) +
           "\n} catch (e) { try { window.__quilmeraInvoke('web_debug', "
           "{ msg: '[suivi] wa-js a planté : ' + (e && e.message) }); } catch (_) {} }";
}

}  // namespace

void add_whatsapp_page_scripts(App& app) {
    app.add_page_scripts(kWhatsAppWebView, {whatsapp_library_script(), std::string(kWaCaptureScript)});
}

}  // namespace quilmera

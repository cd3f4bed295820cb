#include "main/page_scripts.hpp"

#include "scripts/drop_guard.hpp"
#include "scripts/media_log.hpp"
#include "scripts/notification_shim.hpp"
#include "scripts/wa_capture.hpp"
#include "scripts/wa_js.hpp"
#include "scripts/wa_prelude.hpp"

namespace quilmera {

namespace {

std::vector<std::string> every_service_page() {
    return {std::string(kNotificationShimScript), std::string(kDropGuardScript), std::string(kMediaLogScript)};
}

std::string_view without_final_line_break(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

const std::string& whatsapp_library_script() {
    static const std::string script =
        std::string(without_final_line_break(kWaPreludeScript)) + "\ntry {\n" + std::string(kWaJsBundle) +
        "\n} catch (e) { try { window.__quilmeraInvoke('web_debug', "
        "{ msg: '[suivi] wa-js a planté : ' + (e && e.message) }); } catch (_) {} }";
    return script;
}

const std::vector<std::string>& service_page_scripts(std::string_view service_id) {
    static const std::vector<std::string> scripts = every_service_page();
    static const std::vector<std::string> whatsapp = [] {
        auto list = every_service_page();
        list.push_back(whatsapp_library_script());
        list.push_back(std::string(kWaCaptureScript));
        return list;
    }();
    return service_id == "whatsapp" ? whatsapp : scripts;
}

}  // namespace quilmera

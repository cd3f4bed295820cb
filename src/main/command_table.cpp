/*
 * Declares, once, every page command's name with its argument keys and their types in order;
 * wa_draft alone carries a third value, set to true. The table is a function-local static, built
 * on the first call and never changed afterwards, so pointers from find_command_spec stay valid
 * for the rest of the run. Lookup is a linear scan by exact name, and an unknown name gives
 * nullptr.
 */
#include <algorithm>

#include "main/arg_types.hpp"

namespace quilmera {

// Returned by reference, so callers share the single table rather than copying it.
const std::vector<CommandSpec>& command_table() {
    using T = ArgType;
    // Keys are listed in the order they are decoded; for example pty_resize takes id as U32, then
    // cols and rows as U16.
    static const std::vector<CommandSpec> table = {
        {"wa_ingest", {{"msgs", T::InMsgList}}},
        {"wa_sync_plan", {}},
        {"wa_last_ts", {}},
        {"wa_full_done", {}},
        {"wa_synced", {{"count", T::I64}}},
        {"wa_progress", {{"stage", T::Text}, {"done", T::I64}, {"total", T::I64}}},
        {"wa_audio", {{"id", T::Text}, {"b64", T::Text}, {"mime", T::Text}}},
        {"wa_audio_needed", {{"id", T::Text}}},
        {"wa_audio_failed", {{"id", T::Text}}},
        {"wa_send_result", {{"req", T::Text}, {"ok", T::Bool}, {"error", T::Text}}},
        {"wa_send", {{"chatId", T::Text}, {"text", T::Text}, {"req", T::Text}}},
        {"wa_open_chat", {{"chatId", T::Text}, {"msgId", T::OptText}}},
        {"wa_dashboard", {{"day", T::OptText}}},
        {"wa_item_done", {{"id", T::I64}, {"done", T::Bool}}},
        {"wa_item_due", {{"id", T::I64}, {"echeance", T::Text}}},
        {"wa_open_texts", {}},
        {"wa_resume_open", {{"day", T::OptText}}},
        {"wa_popup_ok", {{"mode", T::Text}, {"key", T::Text}}},
        {"wa_analyze", {}},
        {"wa_ask", {{"question", T::Text}}},
        {"wa_ask_reset", {}},
        {"wa_draft", {{"chatId", T::Text}, {"itemId", T::OptI64}, {"instruction", T::Text}}, true},
        {"js_log", {{"msg", T::Text}}},
        {"web_debug", {{"msg", T::Text}}},
        {"web_notify", {{"title", T::Text}, {"body", T::Text}}},
        {"get_services", {}},
        {"get_settings", {}},
        {"add_service", {{"svc", T::Service}}},
        {"save_setup",
         {{"prenom", T::Text},
          {"projets", T::Text},
          {"partage", T::Text},
          {"services", T::TextList},
          {"chrome", T::OptService}}},
        {"service_menu", {{"id", T::Text}}},
        {"show_service", {{"id", T::Text}}},
        {"browser_nav", {{"id", T::Text}, {"action", T::Text}, {"url", T::OptText}}},
        {"list_folders", {}},
        {"list_chrome_profiles", {}},
        {"mount_nas", {}},
        {"pty_spawn",
         {{"id", T::U32}, {"cwd", T::Text}, {"cols", T::U16}, {"rows", T::U16}, {"onData", T::Channel}}},
        {"pty_write", {{"id", T::U32}, {"data", T::Text}}},
        {"pty_resize", {{"id", T::U32}, {"cols", T::U16}, {"rows", T::U16}}},
        {"pty_kill", {{"id", T::U32}}},
    };
    return table;
}

const CommandSpec* find_command_spec(std::string_view name) {
    const auto& table = command_table();
    // find_if stops at the first match, so if a name were listed twice only its first entry would
    // ever be found.
    auto it = std::find_if(table.begin(), table.end(),
                           [name](const CommandSpec& spec) { return spec.name == name; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace quilmera

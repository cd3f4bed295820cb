#pragma once
// The follow-up commands of the pages: dashboard, items, Markdown folder,
// summary window.

namespace quilmera {

class App;

// Registers wa_dashboard, wa_item_done, wa_item_due, wa_open_texts,
// wa_resume_open and wa_popup_ok.
void register_followup_commands(App& app);

}  // namespace quilmera

#pragma once
// The follow-up commands of the pages: dashboard, items, Markdown folder,
// summary window.

#include <vector>

#include "main/command.hpp"

namespace quilmera {

// wa_dashboard, wa_item_done, wa_item_due, wa_open_texts, wa_resume_open and
// wa_popup_ok.
std::vector<Command> followup_commands();

}  // namespace quilmera

#pragma once
// The summary window "resume": at most one at a time, opened for one day in
// mode "matin" or "soir" (pop-ups decided by the tick) or "libre" (asked
// for by the user). Every window operation runs on the main thread.

#include <string>
#include <string_view>

namespace quilmera {

class App;

inline constexpr std::string_view kResumeWindow = "resume";

// The window's title in a mode: "Rappel de la veille", "Résumé de ta
// journée", else "Résumés WhatsApp".
std::string resume_title(std::string_view mode);

// Callable from any thread: posts the opening (or the re-showing of the
// window already open) to the main thread. The address is the app page
// "resume.html?mode={}&day={}&key={}" with the values as given.
void request_resume_window(App& app, std::string_view mode, std::string_view day, std::string_view key);

// On the main thread: shows and focuses the window when it exists (keeping
// its address), else creates it; a pop-up is kept above other windows, can
// be neither closed nor minimised by its own controls and asks for the
// user's attention. A creation failure is logged under "suivi".
void open_resume_window(App& app, const std::string& url, const std::string& title, bool popup);

// Destroys the window at once, without a close request the page could
// refuse; nothing when there is none.
void close_resume_window(App& app);

// Whether the window exists with its web view.
bool find_resume_window(App& app);

}  // namespace quilmera

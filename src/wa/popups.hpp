#pragma once
// The morning and evening pop-ups of the summary window, decided at each
// tick on the local clock. Each is remembered per day in the meta keys
// "popup_matin" and "popup_soir": written when the user acknowledges the
// window, or here when there is nothing to show that day.

#include <cstdint>

namespace quilmera {

class App;
struct Wa;

inline constexpr std::int64_t kMorningFrom = 28800;   // 08:00
inline constexpr std::int64_t kEveningFrom = 64800;   // 18:00
inline constexpr std::int64_t kEveningWaitEnd = 68400;  // 19:00
inline constexpr int kEveningWaitMinutes = 15;        // 18:00 to 18:14

// Takes no decision while the summary window is open. Morning (from 08:00):
// the latest earlier day with a summary, in mode "matin". Evening (from
// 18:00, waiting until 18:15 for a pending or running analysis, which it
// forces): today in mode "soir" when today has a summary.
void decide_popups(App& app, Wa& wa, std::int64_t now);

}  // namespace quilmera

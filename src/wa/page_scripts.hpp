#pragma once
// The WhatsApp page's scripts, after those of every service page: the
// page library (its configuration first) and the capture script.

namespace quilmera {

class App;

// Adds them to the "whatsapp" service's page; once, while wiring.
void add_whatsapp_page_scripts(App& app);

}  // namespace quilmera

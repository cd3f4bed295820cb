/*
 * Queues a task onto the GLib main loop at default priority: the heap copy is released to GLib,
 * run once by the idle callback, then deleted by the destroy notify GLib calls once the source is
 * removed.
 */
#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace quilmera {

void MainThread::post(std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quilmera

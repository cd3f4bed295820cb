// Native dialogs: message dialogs with custom buttons, answered on a thread
// of their own, and the open panel for files and folders.

#include <gio/gdesktopappinfo.h>

#include <thread>

#include "platform/gtk/gtk_impl.hpp"

namespace quilmera {

namespace {

// Any other kind, the empty one included, shows as information.
GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// Owned by the response handler's closure and deleted by its destroy notify once the dialog is
// gone.
struct MessageDialogState {
    std::vector<std::string> buttons;
    std::function<void(std::optional<std::string>)> on_answer;
};

struct OpenDialogState {
    bool multiple = false;
    bool applications = false;
    std::function<void(Result<json>)> done;
};

// A missing or non-string value gives the empty string.
std::string text_arg(const json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; a string "true" or the number 1 does not.
bool flag_arg(const json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Each extension becomes the pattern "*.ext", while "*" stays as match-all. For example, {"name":
// "Images", "extensions": ["png", "*"]} gives the patterns "*.png" and "*". Filters that are not
// objects, and extensions that are not strings, are skipped.
void add_filters(GtkFileChooser* chooser, const json& args) {
    auto filters = args.find("filters");
    if (filters == args.end() || !filters->is_array()) return;
    for (const auto& filter : *filters) {
        if (!filter.is_object()) continue;
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, text_arg(filter, "name").c_str());
        if (auto extensions = filter.find("extensions"); extensions != filter.end() && extensions->is_array())
            for (const auto& ext : *extensions)
                if (ext.is_string())
                    gtk_file_filter_add_pattern(gtk_filter, (ext.get<std::string>() == "*" ? std::string("*")
                                                                                             : "*." + ext.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

// Application bundles (the extension "app") are what a Mac calls
// applications; here they are the desktop's entries.
bool asks_for_applications(const json& args) {
    // Any one filter listing "app" is enough; values that are not strings never equal it.
    auto filters = args.find("filters");
    if (filters == args.end() || !filters->is_array()) return false;
    for (const auto& filter : *filters) {
        if (!filter.is_object()) continue;
        if (auto extensions = filter.find("extensions"); extensions != filter.end() && extensions->is_array())
            for (const auto& ext : *extensions)
                if (ext == "app") return true;
    }
    return false;
}

// The first system applications folder that holds an entry
// (/usr/share/applications on a usual system; /usr/local/share comes first
// in the search path and is often empty).
std::optional<std::filesystem::path> system_applications_folder() {
    // Data folders are tried in the system's order. A folder that cannot be read, or is missing,
    // is passed over.
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
        std::filesystem::path folder = std::filesystem::path(*dir) / "applications";
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".desktop") return folder;
    }
    return std::nullopt;
}

// The panel on the desktop's applications: their entries only, starting in
// the system's folder, the user's own folder among the shortcuts.
void choose_applications(GtkFileChooser* chooser) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Applications");
    gtk_file_filter_add_pattern(filter, "*.desktop");
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    // With no such folder found, the panel opens where the chooser would by default.
    if (auto folder = system_applications_folder()) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    std::filesystem::path own = std::filesystem::path(g_get_user_data_dir()) / "applications";
    if (g_file_test(own.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_add_shortcut_folder(chooser, own.c_str(), nullptr);
}

// A chosen entry and the name the desktop's menus give it (its Name, in the
// user's language), or its file name when it is no application entry.
json application_answer(const std::string& path) {
    // A file that does not load as a desktop entry falls back to its file name without extension:
    // ".../foo.desktop" gives "foo".
    auto info = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
    const char* name = info ? g_app_info_get_name(G_APP_INFO(info.get())) : nullptr;
    return {{"path", path}, {"name", name ? std::string(name) : std::filesystem::path(path).stem().string()}};
}

}  // namespace

// Response ids are the buttons' indexes, so the first button is the default. With no buttons
// given, a single "OK" is shown.
void show_message_dialog(GtkWindow* parent, const DialogSpec& spec,
                         std::function<void(std::optional<std::string>)> on_answer) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(spec.kind),
                                               GTK_BUTTONS_NONE, "%s", spec.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    auto state = std::make_unique<MessageDialogState>();
    state->buttons = spec.buttons;
    if (state->buttons.empty()) state->buttons.push_back("OK");
    for (std::size_t i = 0; i < state->buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), state->buttons[i].c_str(), static_cast<gint>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    state->on_answer = std::move(on_answer);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* s = static_cast<MessageDialogState*>(data);
            std::optional<std::string> answer;
            // Negative responses, such as closing the window, and ids out of range give no answer.
            if (response >= 0 && static_cast<std::size_t>(response) < s->buttons.size()) answer = s->buttons[response];
            // The answer is handled off the main thread, as the dialog
            // facility does: the handler may block on platform calls.
            if (s->on_answer) std::thread(std::move(s->on_answer), std::move(answer)).detach();
            // Cleared explicitly, since a moved-from function may still hold a target; a second
            // response then starts no thread.
            s->on_answer = nullptr;
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        state.release(), [](gpointer data, GClosure*) { delete static_cast<MessageDialogState*>(data); },
        static_cast<GConnectFlags>(0));
    // Modal only when there is a parent window to block.
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    gtk_widget_show(dialog);
}

// A folder panel ignores the filters and the applications mode. In applications mode the default
// path is ignored too, so the panel starts in the system's folder.
void show_open_dialog(GtkWindow* parent, const json& args, std::function<void(Result<json>)> done) {
    bool directory = flag_arg(args, "directory");
    std::string title = text_arg(args, "title");
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title.empty() ? (directory ? "Choisir un dossier" : "Choisir un fichier") : title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    auto state = std::make_unique<OpenDialogState>();
    state->multiple = flag_arg(args, "multiple");
    state->applications = !directory && asks_for_applications(args);
    state->done = std::move(done);
    gtk_file_chooser_set_select_multiple(chooser, state->multiple);
    if (state->applications) choose_applications(chooser);
    else if (!directory) add_filters(chooser, args);
    if (std::string start = text_arg(args, "defaultPath"); !start.empty() && !state->applications) {
        // An existing folder becomes the starting folder; any other path is handed over as the
        // file to preselect.
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
        else gtk_file_chooser_set_filename(chooser, start.c_str());
    }
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* s = static_cast<OpenDialogState*>(data);
            // Null on cancel. On acceptance, an array when several files may be chosen, otherwise
            // the first path, or null if the list is empty.
            json answer = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                json paths = json::array();
                for (GSList* f = files; f; f = f->next) {
                    const char* path = static_cast<const char*>(f->data);
                    // In applications mode each choice becomes an object with the path and its
                    // name. Each file name string belongs to the caller and is freed once copied.
                    paths.push_back(s->applications ? application_answer(path) : json(path));
                    g_free(f->data);
                }
                g_slist_free(files);
                if (s->multiple) answer = paths;
                else if (!paths.empty()) answer = paths.front();
            }
            // Unlike the message dialog, the answer is handled here on the main thread.
            if (s->done) s->done(answer);
            s->done = nullptr;
            // The native dialog is no widget; dropping the reference taken at its creation ends
            // it.
            g_object_unref(dialog);
        }),
        state.release(), [](gpointer data, GClosure*) { delete static_cast<OpenDialogState*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), parent != nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace quilmera

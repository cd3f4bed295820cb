#include "wa/copy_folder.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "wa/text.hpp"

namespace quilmera {

namespace {

namespace fs = std::filesystem;

// How far into a copy its header line is looked for: past any name.
constexpr std::size_t kHeaderBytes = 64 * 1024;

// Path separators and NUL bytes could make the name more than one folder
// entry; the chat id's tail is the only part that may hold them.
std::string keep_in_folder(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    return name;
}

// "{tail}).md": what every name a chat's copy may take ends with.
std::string copy_ending(const std::string& chat_id) {
    std::string unnamed = export_file_name("", chat_id);  // "Conversation (tail).md"
    return keep_in_folder(unnamed.substr(unnamed.find('(') + 1));
}

}  // namespace

std::vector<std::string> copy_file_names(const std::string& name, const std::string& chat_id) {
    std::vector<std::string> names = export_file_names(name, chat_id);
    for (auto& file : names) file = keep_in_folder(std::move(file));
    return names;
}

std::string copy_file_name(const std::string& name, const std::string& chat_id) {
    return keep_in_folder(export_file_name(name, chat_id));
}

bool is_copy_of(const fs::path& file, const std::string& chat_id) {
    std::ifstream in(file, std::ios::binary);
    std::string head(kHeaderBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (!head.starts_with("# ")) return false;
    // "# {name}\n\n{Conversation|Groupe} WhatsApp · {chat id} · {n} message(s)":
    // the first line after the first that starts as this header line does.
    for (std::size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        std::string_view line(head.data() + at + 1, head.size() - at - 1);
        line = line.substr(0, line.find('\n'));
        for (std::string_view kind : {"Conversation", "Groupe"}) {
            std::string start = fmt::format("{} WhatsApp · ", kind);
            if (line.starts_with(start)) return line.substr(start.size()).starts_with(chat_id + " · ");
        }
    }
    return false;
}

void remove_former_copies(const fs::path& folder, const std::string& chat_id, const std::string& current,
                          const std::optional<std::string>& recorded) {
    std::set<std::string> former;
    if (recorded && *recorded != current) former.insert(*recorded);
    std::string ending = copy_ending(chat_id);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name != current && name.ends_with(ending)) former.insert(name);
    }
    for (const auto& name : former)
        if (is_copy_of(folder / name, chat_id)) fs::remove(folder / name, ec);
}

void remove_interrupted_copies(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> cut;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_atomic_write_temporary(it->path().filename().string()) && it->is_regular_file(ec))
            cut.push_back(it->path());
    }
    for (const auto& file : cut) fs::remove(file, ec);
}

}  // namespace quilmera

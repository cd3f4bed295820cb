/*
 * Turns a failed file operation into text for the user: full disk, read-only disk and I/O error
 * get French phrases, and any other cause keeps the system's or GLib's message.
 */
#include "common/file_error_text.hpp"

#include <optional>

#include <glib.h>

#include "common/glib_ptr.hpp"

namespace quilmera {

namespace {

std::optional<std::string_view> said_in_french(int file_error) {
    switch (file_error) {
        case G_FILE_ERROR_NOSPC: return kDiskFullText;
        case G_FILE_ERROR_ROFS: return kDiskReadOnlyText;
        case G_FILE_ERROR_IO: return kDiskWriteErrorText;
        default: return std::nullopt;
    }
}

}  // namespace

std::string file_error_cause(int error) {
    // The errno is first mapped to GLib's file error code so both overloads share one table;
    // ENOSPC, for instance, becomes G_FILE_ERROR_NOSPC.
    if (auto said = said_in_french(g_file_error_from_errno(error))) return std::string(*said);
    return g_strerror(error);
}

std::string file_error_cause(const GError* error) {
    if (error && error->domain == G_FILE_ERROR)
        if (auto said = said_in_french(error->code)) return std::string(*said);
    return gerror_text(error);
}

}  // namespace quilmera

#include "common/atomic_file.hpp"

#include <glib.h>

#include "common/glib_ptr.hpp"

namespace quilmera {

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes, int mode) {
    GError* raw = nullptr;
    if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, mode, &raw)) {
        GErrorPtr error(raw);
        return Err{gerror_text(error.get())};
    }
    return {};
}

}  // namespace quilmera

#pragma once
// What the user reads when a write to the disk fails: the usual causes in
// French, any other as the system says it.

#include <string>
#include <string_view>

typedef struct _GError GError;

namespace quilmera {

inline constexpr std::string_view kDiskFullText = "le disque est plein";
inline constexpr std::string_view kDiskReadOnlyText = "le disque refuse l’écriture";
inline constexpr std::string_view kDiskWriteErrorText = "erreur d’écriture sur le disque";

// The cause of a failed system call on a file, from its errno.
std::string file_error_cause(int error);
// The cause of a failed GLib file operation: GLib's own text for any cause
// not said in French, which names the file it wrote (a temporary one).
std::string file_error_cause(const GError* error);

}  // namespace quilmera

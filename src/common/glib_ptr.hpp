#pragma once
// RAII owners for GLib allocations and GObject references.

#include <glib-object.h>

#include <memory>
#include <string>

namespace quilmera {

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectDeleter {
    void operator()(void* o) const { g_object_unref(o); }
};
struct GBytesDeleter {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// A strong reference to a GObject; `adopt` takes over a reference the caller
// owns (the usual case for *_new functions).
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    T* get() const { return ptr_.get(); }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    T* release() { return ptr_.release(); }

private:
    explicit GObjectPtr(T* object) : ptr_(object) {}
    std::unique_ptr<T, GObjectDeleter> ptr_;
};

// The message of a GError, or `fallback` when there is none.
inline std::string gerror_text(const GError* error, const char* fallback = "erreur inconnue") {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace quilmera

/*
 * Keeps one process-wide first name in a function-local static slot; the setter and the getter
 * each take the slot's mutex, and the getter returns a copy made under that lock.
 */
#include "wa/first_name.hpp"

#include <mutex>

#include "common/blanks.hpp"

namespace quilmera {

namespace {

struct FirstName {
    std::mutex mutex;
    std::string value;
};

FirstName& first_name() {
    static FirstName instance;
    return instance;
}

}  // namespace

void set_user_first_name(std::string_view name) {
    auto& slot = first_name();
    std::lock_guard lock(slot.mutex);
    slot.value = std::string(trim_blanks(name));
}

std::string user_first_name() {
    auto& slot = first_name();
    std::lock_guard lock(slot.mutex);
    return slot.value;
}

}  // namespace quilmera

#pragma once
// A virtual X display of its own for one GUI test, so that tests running in
// parallel never see each other's windows.

#include <string>
#include <vector>

#include <gio/gio.h>

#include "common/glib_ptr.hpp"

namespace quilmera::test {

class VirtualDisplay {
public:
    VirtualDisplay();  // 1600x1000x24; throws when Xvfb cannot start
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N"

private:
    GObjectPtr<GSubprocess> server_;
    std::string name_;
};

// Runs a program with DISPLAY set to `display`; its standard output, or
// nothing when it failed.
std::string run_on_display(const VirtualDisplay& display, const std::vector<std::string>& argv);

}  // namespace quilmera::test

// The environment a terminal session gets on top of the application's.

#include <gtest/gtest.h>

#include "pty/session_command.hpp"

namespace quilmera {
namespace {

const EnvList kAdded = {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=Quilmera"};

EnvList with_added(EnvList base, const EnvList& tail) {
    base.insert(base.end(), kAdded.begin(), kAdded.end());
    base.insert(base.end(), tail.begin(), tail.end());
    return base;
}

TEST(SessionEnvironment, AddsTerminalVariablesAndLangOnlyWhenNeeded) {
    struct Case {
        const char* name;
        EnvList base;
        EnvList expected;
    };
    const std::vector<Case> cases = {
        {"no LANG", {"HOME=/h", "SHELL=/bin/sh"}, with_added({"HOME=/h", "SHELL=/bin/sh"}, {"LANG=fr_FR.UTF-8"})},
        {"valid LANG kept", {"SHELL=/bin/sh", "LANG=de_DE.UTF-8"}, with_added({"SHELL=/bin/sh", "LANG=de_DE.UTF-8"}, {})},
        {"plain C locale is valid text", {"SHELL=/bin/sh", "LANG=C"}, with_added({"SHELL=/bin/sh", "LANG=C"}, {})},
        {"LANG that is not UTF-8 text replaced in place",
         {"SHELL=/bin/sh", "LANG=fr\xFF", "X=1"},
         {"SHELL=/bin/sh", "LANG=fr_FR.UTF-8", "X=1", kAdded[0], kAdded[1], kAdded[2]}},
        {"existing TERM overridden in place",
         {"TERM=dumb", "SHELL=/bin/sh", "LANG=C"},
         {"TERM=xterm-256color", "SHELL=/bin/sh", "LANG=C", kAdded[1], kAdded[2]}},
        {"SHELL from the account when missing", {"LANG=C"}, with_added({"LANG=C", "SHELL=/bin/acct"}, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session_environment(c.base, std::string("/bin/acct")), c.expected);
    }
}

}  // namespace
}  // namespace quilmera

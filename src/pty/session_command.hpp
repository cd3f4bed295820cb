#pragma once
// What a terminal session runs: the login shell, the launcher that starts
// the assistant tool first, and the session's environment.

#include <optional>
#include <string>

#include "pty/environment.hpp"
#include "pty/pty_process.hpp"

namespace quilmera {

inline constexpr const char* kSessionShell = "/bin/zsh";

// The shell line suggested when the assistant tool is missing.
inline constexpr const char* kAssistantInstallCommand = "npm install -g @anthropic-ai/claude-code";

// Starts `claude` (resuming the folder's last conversation when it can),
// or prints how to install it; then becomes an interactive login shell.
std::string pty_launcher_script();

// The session's environment: `base` (the application's own), SHELL from
// the account when missing, then TERM, COLORTERM, TERM_PROGRAM and, when the
// application's LANG is absent or not UTF-8 text, LANG.
EnvList session_environment(EnvList base, const std::optional<std::string>& account_shell);

// The whole command of a session started in `cwd`.
PtyCommand session_command(const std::string& cwd);

}  // namespace quilmera

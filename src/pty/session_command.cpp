/*
 * Builds the command of a terminal session: a login shell that runs a launcher script in the given
 * folder, with the application's environment adjusted for a terminal.
 */
#include "pty/session_command.hpp"

#include "common/utf8.hpp"

namespace quilmera {

std::string pty_launcher_script() {
    // With `||`, a failed resume starts a fresh conversation. `exec` then replaces the launcher
    // shell, so the session stays an interactive shell after the tool exits.
    return std::string(
               "if command -v claude >/dev/null 2>&1; then claude --continue || claude; else printf "
               "'\\nClaude Code n’est pas installé sur ce Mac.\\nInstalle-le avec :  ") +
           kAssistantInstallCommand + "\\npuis rouvre un onglet.\\n\\n'; fi; exec /bin/zsh -l -i";
}

EnvList session_environment(EnvList base, const std::optional<std::string>& account_shell) {
    if (account_shell && !env_value(base, "SHELL")) set_env_value(base, "SHELL", *account_shell);
    auto lang = env_value(base, "LANG");
    const bool lang_usable = lang && utf8_valid(*lang);
    set_env_value(base, "TERM", "xterm-256color");
    set_env_value(base, "COLORTERM", "truecolor");
    set_env_value(base, "TERM_PROGRAM", "Quilmera");
    if (!lang_usable) set_env_value(base, "LANG", "fr_FR.UTF-8");
    return base;
}

PtyCommand session_command(const std::string& cwd) {
    std::optional<std::string> shell;
    // An account whose shell is empty leaves SHELL as the base environment has it.
    if (auto account = user_account(); account && !account->shell.empty()) shell = account->shell;
    return PtyCommand{kSessionShell,
                      {"-l", "-i", "-c", pty_launcher_script()},
                      cwd,
                      session_environment(current_environment(), shell)};
}

}  // namespace quilmera

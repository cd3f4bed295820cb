/*
 * Prepares what the link tests share. install_witness writes a shell script, a desktop entry that
 * runs it, and a mimeapps.list that makes that entry the default for http, https, plain text and
 * folders; with witness_env's XDG folders set, an open of such a target runs the script, which
 * appends its argument to the record. witnessed reads the record back, and thread_count reads
 * /proc.
 */
#include "support/link_flood.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace quilmera::test {

void install_witness(const std::filesystem::path& home, const std::filesystem::path& record) {
    auto program = home / "temoin.sh";
    // The record path sits between single quotes in the script, and printf '%s\n' writes the
    // argument as one line with no escape processing.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    // The Exec line runs the script directly, so it needs the execute bits.
    chmod(program.c_str(), 0755);
    // %u hands one address per run to the script as $1.
    write_file(home / ".local/share/applications/temoin.desktop",
               "[Desktop Entry]\nType=Application\nName=Témoin\nExec=" + program.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;inode/directory;\n");
    // This file is only found under .config when XDG_CONFIG_HOME points there, which witness_env
    // sets.
    write_file(home / ".config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=temoin.desktop\nx-scheme-handler/https=temoin.desktop\n"
               "text/plain=temoin.desktop\ninode/directory=temoin.desktop\n");
}

std::map<std::string, std::string> witness_env(const std::filesystem::path& home) {
    return {{"XDG_CONFIG_HOME", (home / ".config").string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}};
}

// Each line is one run of the witness, since the script appends a newline after each argument.
std::vector<std::string> witnessed(const std::filesystem::path& record) {
    std::vector<std::string> out;
    std::istringstream lines(read_file(record));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

// With ?n=100 the button clicks /flot/0 to /flot/99, then sets window.flood = {n: 100, done:
// true}; in the page's own flood n is tested after its increment, so /flot/9, /flot/19, … go
// through window.open. A missing or zero n or ms reads as Infinity, so without either the loop has
// no bound.
const char* const kLinkFloodPage = R"(<!doctype html>
<meta charset="utf-8"><title>Site</title>
<style>button, a { display: block; width: 240px; height: 50px; margin: 12px; font-size: 20px; }</style>
<button id="flot">Flot</button>
<a id="lien" target="_blank" href="/ordinaire">Lien ordinaire</a>
<button id="ouvrir">Ouvrir</button>
<button id="fichier">Fichier</button>
<script>
  const params = new URLSearchParams(location.search);
  const count = Number(params.get('n')) || Infinity, ms = Number(params.get('ms')) || Infinity;
  // Clicks links with a blank target, one element for all, and window.open
  // every tenth time when `open` holds.
  function clickLinks(open) {
    const a = document.createElement('a');
    a.target = '_blank';
    document.body.append(a);
    const start = performance.now();
    let n = 0;
    while (n < count && performance.now() - start < ms) {
      const address = '/flot/' + n++;
      if (open && n % 10 === 0) window.open(address);
      else {
        a.href = address;
        a.click();
      }
    }
    return {n, done: true};
  }
  window.flood = null;
  document.getElementById('flot').addEventListener('click', () => { window.flood = clickLinks(false); });
  document.getElementById('ouvrir').addEventListener('click', () => window.open('/fenetre'));
  document.getElementById('fichier').addEventListener('click', () => window.open('file:///etc/passwd'));
  // The page's own flood, with no action of the user's: a timer armed at
  // load starts it once a test sets window.go.
  window.go = false;
  window.ownFlood = null;
  const waiting = setInterval(() => {
    if (!window.go) return;
    clearInterval(waiting);
    window.ownFlood = clickLinks(true);
  }, 20);
</script>
)";

// The line reads "Threads:" and a tab before the number; stoi skips that whitespace. A gone
// process gives no readable file, so the loop never runs and 0 comes back.
int thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return 0;
}

}  // namespace quilmera::test

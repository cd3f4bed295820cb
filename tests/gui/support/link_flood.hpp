#pragma once
// What the tests and the benchmark of links leaving a service page share: a
// default browser that records what it is asked to open, a page whose
// button, once clicked, clicks links with a blank target for a while, and
// the application's thread count.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quilmera::test {

// Makes a program that appends its argument to `record` the desktop's
// default for web addresses, plain text and folders under `home`.
void install_witness(const std::filesystem::path& home, const std::filesystem::path& record);

// The environment that makes the application find that default.
std::map<std::string, std::string> witness_env(const std::filesystem::path& home);

// The addresses the witness was asked to open, in order.
std::vector<std::string> witnessed(const std::filesystem::path& record);

// A page whose button "#flot", once clicked, clicks blank-target links
// ("/flot/0", "/flot/1", …) until it has clicked `?n=` of them or `?ms=`
// milliseconds have gone by, then sets window.flood = {n, done: true}. Once
// a test sets window.go, a timer armed at load does the same with no action
// of the user's (window.open every tenth time) and sets window.ownFlood.
// Besides: an ordinary blank-target link "#lien" to "/ordinaire", and
// buttons "#ouvrir" and "#fichier" that call window.open("/fenetre") and
// window.open("file:///etc/passwd").
extern const char* const kLinkFloodPage;

// The threads of a process, from /proc; 0 once it is gone.
int thread_count(pid_t pid);

}  // namespace quilmera::test

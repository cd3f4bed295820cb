/*
 * RAII helpers: TempDir creates a unique folder with mkdtemp and removes it with all its contents
 * when it ends, and ScopedEnv saves and later restores one environment variable. read_file and
 * write_file move whole files as bytes.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quilmera::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilmera-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern's buffer must be writable.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failing removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    // A null value unsets the variable for the object's lifetime.
    if (value) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::filesystem::path& file, const std::string& content) {
    // The parent folders are created first, so a path into a new folder can be written.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
}

}  // namespace quilmera::test

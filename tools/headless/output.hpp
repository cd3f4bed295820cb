#pragma once
// Serialised writing of whole JSON lines from any thread.

#include <cstdio>
#include <mutex>

#include "common/json.hpp"

namespace quilmera {

class LineOutput {
public:
    explicit LineOutput(std::FILE* out) : out_(out) {}
    // `json` lines go out with sorted keys, `ordered_json` ones as built.
    template <class Json>
    void write(const Json& line) {
        std::string text = dump_json(line);
        text += '\n';
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), out_);
        std::fflush(out_);
    }

private:
    std::FILE* out_;
    std::mutex mutex_;
};

}  // namespace quilmera

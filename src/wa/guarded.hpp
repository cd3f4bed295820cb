#pragma once
// A value that can only be reached while its own mutex is held.

#include <mutex>
#include <utility>

namespace quilmera {

template <class T>
class Guarded {
public:
    // Holds the lock for as long as it lives.
    class Locked {
    public:
        Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Locked lock() { return Locked(mutex_, value_); }

private:
    std::mutex mutex_;
    T value_;
};

}  // namespace quilmera

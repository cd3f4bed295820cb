/*
 * Implements the two ends of the id queue over one shared state: a mutex, a condition variable, a
 * deque and one liveness flag per end. An end clears its flag when it is destroyed or
 * move-assigned over, which is how the other end learns it is gone: send starts failing, and
 * receive returns none once the queue is drained.
 */
#include "wa/id_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quilmera {

namespace detail {
struct IdQueueState {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<std::string> ids;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

std::pair<IdSender, IdReceiver> make_id_queue() {
    auto state = std::make_shared<detail::IdQueueState>();
    return {IdSender(state), IdReceiver(state)};
}

IdSender& IdSender::operator=(IdSender&& other) noexcept {
    // Without this check a self-move would close the end and then keep the state it had just
    // released.
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

IdSender::~IdSender() { close(); }

void IdSender::close() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
    }
    // notify_all wakes a receiver blocked in receive so that it sees the sender is gone and
    // returns none.
    state_->ready.notify_all();
    state_.reset();
}

bool IdSender::send(std::string id) {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->ids.push_back(std::move(id));
    }
    state_->ready.notify_one();
    return true;
}

IdReceiver& IdReceiver::operator=(IdReceiver&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

IdReceiver::~IdReceiver() { close(); }

void IdReceiver::close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    // Queued ids are dropped because nothing will read them; there is no notify, since only the
    // receiving end ever waits.
    state_->ids.clear();
}

std::optional<std::string> IdReceiver::receive(std::stop_token stop) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    // The wait also ends on a stop request; an id already queued is still returned then, and none
    // only when the queue is empty.
    state_->ready.wait(lock, stop, [this] { return !state_->ids.empty() || !state_->sender_alive; });
    if (state_->ids.empty()) return std::nullopt;
    std::string id = std::move(state_->ids.front());
    state_->ids.pop_front();
    return id;
}

std::optional<std::string> IdReceiver::try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->ids.empty()) return std::nullopt;
    std::string id = std::move(state_->ids.front());
    state_->ids.pop_front();
    return id;
}

}  // namespace quilmera

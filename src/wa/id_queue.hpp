#pragma once
// An unbounded queue of message ids between threads: one sending end, one
// receiving end. Ids sent before the receiver starts reading wait in the
// queue; once either end is gone the other learns it (a failed send, an
// empty receive).

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace quilmera {

namespace detail {
struct IdQueueState;
}

class IdSender {
public:
    explicit IdSender(std::shared_ptr<detail::IdQueueState> state) : state_(std::move(state)) {}
    IdSender(IdSender&&) noexcept = default;
    IdSender& operator=(IdSender&&) noexcept;
    IdSender(const IdSender&) = delete;
    IdSender& operator=(const IdSender&) = delete;
    ~IdSender();

    // Queues the id; false when the receiving end is gone.
    bool send(std::string id);

private:
    void close();
    std::shared_ptr<detail::IdQueueState> state_;
};

class IdReceiver {
public:
    explicit IdReceiver(std::shared_ptr<detail::IdQueueState> state) : state_(std::move(state)) {}
    IdReceiver(IdReceiver&&) noexcept = default;
    IdReceiver& operator=(IdReceiver&&) noexcept;
    IdReceiver(const IdReceiver&) = delete;
    IdReceiver& operator=(const IdReceiver&) = delete;
    ~IdReceiver();

    // Waits for the next id; none once the sender is gone and the queue is
    // empty, or when `stop` is requested.
    std::optional<std::string> receive(std::stop_token stop = {});
    // The next id if one is waiting.
    std::optional<std::string> try_receive();

private:
    void close();
    std::shared_ptr<detail::IdQueueState> state_;
};

std::pair<IdSender, IdReceiver> make_id_queue();

}  // namespace quilmera

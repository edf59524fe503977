/*
 * Routes byte messages to one handler per channel name and brings the answers back on the thread
 * that owns the messenger. send() looks the handler up and runs it directly; its BinaryReply posts
 * the answer to the messenger's event loop. Both sides meet in the lifeline, whose mutex guards
 * the pointer that shutdown() clears, so a late reply finds null instead of a dead object.
 */
#include "platform/channel/binary_messenger.h"

#include <QMetaObject>
#include <atomic>

namespace platform {

// Shared by the copies of one reply, so a send through one copy counts for the others.
struct BinaryReply::State {
    std::shared_ptr<MessengerLifeline> lifeline;
    BinaryReplyCallback callback;
    std::atomic<bool> sent{false};
};

BinaryReply::BinaryReply(std::shared_ptr<MessengerLifeline> lifeline, BinaryReplyCallback callback)
    : _state(std::make_shared<State>()) {
    _state->lifeline = std::move(lifeline);
    _state->callback = std::move(callback);
}

bool BinaryReply::sent() const { return _state->sent.load(); }

void BinaryReply::send(const ByteBuffer& bytes) const {
    if (_state->sent.exchange(true)) return;  // a reply is delivered at most once
    auto state = _state;
    // Held while posting, so shutdown() cannot clear the context, nor the destructor finish,
    // between the check and the post.
    std::lock_guard lock(state->lifeline->mutex);
    QObject* context = state->lifeline->context;
    if (!context) return;  // the messenger has shut down: the reply is dropped
    QMetaObject::invokeMethod(
        context,
        [state, bytes] {
            {
                // shutdown() may have run after the post. The lock ends before the callback, which
                // may itself send a reply and would deadlock on this mutex.
                std::lock_guard inner(state->lifeline->mutex);
                if (!state->lifeline->context) return;
            }
            if (state->callback) state->callback(bytes);
        },
        Qt::QueuedConnection);
}

BinaryMessenger::BinaryMessenger(QObject* parent)
    : QObject(parent), _lifeline(std::make_shared<MessengerLifeline>()) {
    _lifeline->context = this;
}

BinaryMessenger::~BinaryMessenger() { shutdown(); }

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    if (handler) _handlers[channel] = std::move(handler);
    else _handlers.erase(channel);
}

bool BinaryMessenger::hasHandler(const std::string& channel) const { return _handlers.count(channel) > 0; }

void BinaryMessenger::send(const std::string& channel, const ByteBuffer& message, BinaryReplyCallback onReply) {
    BinaryReply reply(_lifeline, std::move(onReply));
    if (_shutDown) return;
    auto it = _handlers.find(channel);
    if (it == _handlers.end()) {
        reply.send({});
        return;
    }
    auto handler = it->second;  // the handler may replace itself while running
    handler(message, reply);
}

void BinaryMessenger::shutdown() {
    if (_shutDown) return;
    _shutDown = true;
    _handlers.clear();
    std::lock_guard lock(_lifeline->mutex);
    _lifeline->context = nullptr;
}

bool BinaryMessenger::isShutDown() const { return _shutDown; }

}  // namespace platform

#pragma once
// Named binary channels between the host and the application, on the UI thread.
//
// A handler receives the message bytes and a reply object. The reply may be sent from
// any thread; it is delivered once, on the thread that owns the messenger. Replies that
// arrive after the messenger has shut down are dropped.
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/channel/standard_codec.h"
#include "platform/export.h"

namespace platform {

using BinaryReplyCallback = std::function<void(const ByteBuffer& reply)>;

class BinaryMessenger;

// Shared between a messenger and every reply it has handed out.
struct MessengerLifeline {
    std::mutex mutex;
    QObject* context = nullptr;  // receives queued deliveries; null once shut down
};

class FERROLUX_PLATFORM_EXPORT BinaryReply {
public:
    BinaryReply(std::shared_ptr<MessengerLifeline> lifeline, BinaryReplyCallback callback);
    // Sends the reply; only the first call counts. Thread-safe.
    void send(const ByteBuffer& bytes) const;
    bool sent() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

using BinaryMessageHandler = std::function<void(const ByteBuffer& message, BinaryReply reply)>;

class FERROLUX_PLATFORM_EXPORT BinaryMessenger : public QObject {
    Q_OBJECT
public:
    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);
    bool hasHandler(const std::string& channel) const;

    // Delivers `message` to the channel's handler. With no handler the reply is empty
    // (not implemented), delivered asynchronously like any other reply.
    void send(const std::string& channel, const ByteBuffer& message, BinaryReplyCallback onReply);

    // Ends delivery: handlers are dropped and pending replies are discarded.
    void shutdown();
    bool isShutDown() const;

private:
    std::shared_ptr<MessengerLifeline> _lifeline;
    std::map<std::string, BinaryMessageHandler> _handlers;
    bool _shutDown = false;
};

}  // namespace platform

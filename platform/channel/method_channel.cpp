/*
 * Turns method calls into channel messages and back. Outgoing calls are encoded and sent through
 * the messenger, and the reply bytes become a MethodReply, which invoke() turns into a value or an
 * exception. Incoming messages are decoded before the handler sees them, and its MethodResult
 * encodes the answer. With the messenger gone, a call is answered at once as not implemented and
 * setting a handler does nothing.
 */
#include "platform/channel/method_channel.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace platform {

void MethodResult::success(const EncodableValue& value) const {
    _reply.send(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details) const {
    _reply.send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

// Zero bytes are the wire form of this answer; decodeEnvelope() reads them back as NotImplemented.
void MethodResult::notImplemented() const { _reply.send({}); }

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : _messenger(messenger), _name(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!_messenger) return;
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    // Captures the handler but not the channel, so it stays registered after the MethodChannel is
    // destroyed, until it is replaced or cleared.
    _messenger->setMessageHandler(_name, [handler = std::move(handler)](const ByteBuffer& message, BinaryReply reply) {
        // Made before decoding so that a malformed message can be answered too.
        auto result = std::make_unique<MethodResult>(reply);
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
            result->error("BAD_MESSAGE", e.what());
            return;
        }
        handler(call, std::move(result));
    });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(const MethodReply&)> onReply) {
    if (!_messenger) {
        if (onReply) onReply(MethodReply{});
        return;
    }
    _messenger->send(_name, StandardMethodCodec::encodeMethodCall({method, arguments}),
                     [onReply = std::move(onReply)](const ByteBuffer& bytes) {
                         if (!onReply) return;
                         MethodReply reply;
                         try {
                             reply = StandardMethodCodec::decodeEnvelope(bytes);
                         } catch (const CodecError& e) {
                             reply.kind = MethodReply::Kind::Error;
                             reply.errorCode = "BAD_REPLY";
                             reply.errorMessage = e.what();
                         }
                         onReply(reply);
                     });
}

namespace {
// Carries one reply into a coroutine through a signal.
class ReplyWaiter : public QObject {
    Q_OBJECT
public:
    MethodReply reply;
Q_SIGNALS:
    void done();
};
}  // namespace

QCoro::Task<EncodableValue> MethodChannel::invoke(std::string method, EncodableValue arguments) {
    auto waiter = std::make_unique<ReplyWaiter>();
    QPointer<ReplyWaiter> guard(waiter.get());
    bool finished = false;
    invokeMethod(method, arguments, [guard, &finished](const MethodReply& r) {
        // A null guard means the coroutine frame is gone, and `finished`, held by reference, with
        // it; neither may be touched.
        if (!guard) return;
        guard->reply = r;
        finished = true;
        Q_EMIT guard->done();
    });
    // Without a messenger the callback has already run inside invokeMethod(), and waiting for a
    // signal emitted earlier would not end.
    if (!finished) co_await qCoro(waiter.get(), &ReplyWaiter::done);
    const MethodReply& r = waiter->reply;
    switch (r.kind) {
    case MethodReply::Kind::Success: co_return r.value;
    case MethodReply::Kind::Error: throw PlatformException(r.errorCode, r.errorMessage, r.value);
    case MethodReply::Kind::NotImplemented:
    // `_name` is read after the wait, so the channel must outlive the call.
    default: throw MissingPluginException("No implementation found for method " + method + " on channel " + _name);
    }
}

}  // namespace platform

#include "method_channel.moc"

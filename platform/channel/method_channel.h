#pragma once
// Method channels over the binary messenger with the standard method codec.
#include <QPointer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "platform/channel/binary_messenger.h"
#include "platform/channel/standard_codec.h"
#include "platform/export.h"

namespace platform {

// The answer to one call; answer it once, from any thread.
class FERROLUX_PLATFORM_EXPORT MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : _reply(std::move(reply)) {}
    void success(const EncodableValue& value = {}) const;
    void error(const std::string& code, const std::string& message, const EncodableValue& details = {}) const;
    void notImplemented() const;

private:
    BinaryReply _reply;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// An error answered by the other side of a channel.
class FERROLUX_PLATFORM_EXPORT PlatformException : public std::runtime_error {
public:
    PlatformException(std::string code, std::string message, EncodableValue details = {})
        : std::runtime_error(code + ": " + message), code(std::move(code)), message(std::move(message)),
          details(std::move(details)) {}
    std::string code;
    std::string message;
    EncodableValue details;
};

// No handler answered the method on the channel.
class FERROLUX_PLATFORM_EXPORT MissingPluginException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FERROLUX_PLATFORM_EXPORT MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name);

    const std::string& name() const { return _name; }
    void setMethodCallHandler(MethodCallHandler handler);

    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      std::function<void(const MethodReply&)> onReply);

    // Awaitable form: the success value, or throws PlatformException / MissingPluginException.
    QCoro::Task<EncodableValue> invoke(std::string method, EncodableValue arguments = {});

private:
    QPointer<BinaryMessenger> _messenger;
    std::string _name;
};

}  // namespace platform

/*
 * Drives method calls through an in-process BinaryMessenger and checks how often, on which thread
 * and with what content the replies arrive. A call reaches the handler, which answers through a
 * MethodResult at once, later or from another thread. The answer then waits in the event loop, so
 * the tests must pump events before they look at it. Recorder stores what arrives in a Received,
 * and Settle gives an unwanted delivery time to show up.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <optional>
#include <thread>

#include "platform/async/async.h"
#include "platform/channel/method_channel.h"
#include "support/test_env.h"

using namespace platform;

namespace {

// The count tells no delivery from one and from a repeated one, while reply and thread keep just
// the latest.
struct Received {
    int count = 0;
    std::optional<MethodReply> reply;
    QThread* thread = nullptr;
};

// The callback holds a reference to r, so the Received has to outlive any delivery that can still
// happen.
std::function<void(const MethodReply&)> Recorder(Received& r) {
    return [&r](const MethodReply& reply) {
        ++r.count;
        r.reply = reply;
        r.thread = QThread::currentThread();
    };
}

// Lets queued deliveries run for a while, so a second delivery would show.
void Settle() {
    // A pass ends once nothing is pending or after 5 ms, so the whole loop takes about 100 ms at
    // most.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(MethodChannel, ReplyFromWorkerThreadArrivesOnceOnTheUiThread) {
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/worker");
    std::vector<std::thread> workers;
    channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // Shared ownership keeps the result alive in the worker after the handler has returned.
        std::shared_ptr<MethodResult> shared(std::move(result));
        const std::string arg = call.arguments.as<std::string>();
        workers.emplace_back([shared, arg] {
            shared->success(EncodableValue("done " + arg));
            shared->success(EncodableValue("second"));  // ignored
            shared->error("LATE", "ignored");             // ignored
        });
    });
    Received r;
    channel.invokeMethod("work", EncodableValue("x"), Recorder(r));
    // The handler runs inside invokeMethod, so the thread is already in the vector here. Joining
    // before any event is processed means all three answers have been given while the count must
    // still be 0.
    for (auto& w : workers) w.join();
    EXPECT_EQ(r.count, 0) << "delivered before the event loop ran";
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return r.count > 0; }));
    // The wait above stops at the first delivery; this gives the two later answers a chance to
    // arrive wrongly.
    Settle();
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.thread, QCoreApplication::instance()->thread());
    ASSERT_EQ(r.reply->kind, MethodReply::Kind::Success);
    EXPECT_EQ(r.reply->value, EncodableValue("done x"));
}

TEST(MethodChannel, ErrorRepliesCarryCodeMessageAndDetails) {
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/error");
    channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        // The details come back in the reply's value field, the same one that carries a success
        // result.
        result->error("OCR_FAILED", "no text", EncodableValue(EncodableMap{{EncodableValue("page"), EncodableValue(2)}}));
    });
    Received r;
    channel.invokeMethod("x", {}, Recorder(r));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return r.count > 0; }));
    EXPECT_EQ(r.reply->kind, MethodReply::Kind::Error);
    EXPECT_EQ(r.reply->errorCode, "OCR_FAILED");
    EXPECT_EQ(r.reply->errorMessage, "no text");
    EXPECT_EQ(r.reply->value, EncodableValue(EncodableMap{{EncodableValue("page"), EncodableValue(2)}}));
}

TEST(MethodChannel, UnknownChannelOrMethodIsAnsweredAsNotImplemented) {
    BinaryMessenger messenger;
    MethodChannel known(&messenger, "test/known");
    known.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "ping") result->success(EncodableValue("pong"));
        else result->notImplemented();
    });
    Received unknownMethod, noHandler;
    known.invokeMethod("nope", {}, Recorder(unknownMethod));
    // This channel is a temporary, gone before its reply is delivered, so the delivery must not
    // depend on the channel object.
    MethodChannel(&messenger, "test/nobody").invokeMethod("ping", {}, Recorder(noHandler));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return unknownMethod.count && noHandler.count; }));
    EXPECT_EQ(unknownMethod.reply->kind, MethodReply::Kind::NotImplemented);
    EXPECT_EQ(noHandler.reply->kind, MethodReply::Kind::NotImplemented);
}

TEST(MethodChannel, MalformedCallIsAnsweredWithAnError) {
    BinaryMessenger messenger;
    bool handlerRan = false;
    MethodChannel(&messenger, "test/bad").setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResult> r) { handlerRan = true; r->success(); });
    std::optional<MethodReply> reply;
    // Sending on the messenger skips the channel's own encoding. A call must start with an encoded
    // string as its method name, so a lone 42 fails to decode before any handler is chosen to run.
    messenger.send("test/bad", ByteBuffer{42}, [&](const ByteBuffer& bytes) {
        reply = StandardMethodCodec::decodeEnvelope(bytes);
    });
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(handlerRan);
    EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
}

TEST(MethodChannel, CallNestedWithoutEndIsAnsweredWithACodecError) {
    BinaryMessenger messenger;
    bool handlerRan = false;
    MethodChannel(&messenger, "test/deep").setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResult> r) { handlerRan = true; r->success(); });
    ByteBuffer call{7, 1, 'm'};  // the method name, then lists nested 200,000 deep
    for (int i = 0; i < 200000; ++i) call.insert(call.end(), {12, 1});
    // The innermost null completes the message: 3 + 400,000 + 1 = 400,004 bytes that are well
    // formed apart from their depth, so the depth alone causes the error.
    call.push_back(0);
    std::optional<MethodReply> reply;
    messenger.send("test/deep", call, [&](const ByteBuffer& bytes) { reply = StandardMethodCodec::decodeEnvelope(bytes); });
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(handlerRan);
    EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply->errorCode, "BAD_MESSAGE");
}

TEST(MethodChannel, RepliesAfterShutdownAreDropped) {
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/slow");
    std::shared_ptr<MethodResult> pending;
    // A second call overwrites pending and lets go of the first result, which by then has been
    // answered.
    channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) { pending = std::move(result); });
    Received before, queued;
    channel.invokeMethod("a", {}, Recorder(queued));
    // Holds only because the handler runs before invokeMethod returns.
    ASSERT_TRUE(pending);
    pending->success(EncodableValue(1));  // queued, not yet delivered
    channel.invokeMethod("b", {}, Recorder(before));
    // The copy is captured by the thread below, so the answer to "b" is still open when shutdown
    // comes.
    auto stillOpen = pending;
    messenger.shutdown();
    // Joined at once, so the late answer has been given in full before Settle looks for a
    // delivery.
    std::thread([stillOpen] { stillOpen->success(EncodableValue(2)); }).join();
    Settle();
    EXPECT_EQ(queued.count, 0) << "a reply queued before shutdown was delivered after it";
    EXPECT_EQ(before.count, 0);

    // A call made after shutdown gets no reply at all, not even a not-implemented one.
    Received afterShutdown;
    channel.invokeMethod("c", {}, Recorder(afterShutdown));
    Settle();
    EXPECT_EQ(afterShutdown.count, 0);
}

TEST(MethodChannel, ReplyOutlivingTheMessengerIsDroppedSafely) {
    std::shared_ptr<MethodResult> pending;
    Received r;
    {
        // Leaving this block destroys the channel and then the messenger, while pending outside
        // still owns the unanswered result.
        BinaryMessenger messenger;
        MethodChannel channel(&messenger, "test/gone");
        channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) { pending = std::move(result); });
        channel.invokeMethod("a", {}, Recorder(r));
    }
    ASSERT_TRUE(pending);
    pending->success(EncodableValue(1));
    Settle();
    EXPECT_EQ(r.count, 0);
}

// Both references are used after each suspension, so the caller must keep channel and outcomes
// alive until all three entries are in. The calls run one after another, which fixes the order of
// the outcomes.
QCoro::Task<> InvokeAll(MethodChannel& channel, std::vector<std::string>& outcomes) {
    for (const char* method : {"ok", "fail", "missing"}) {
        try {
            // A success resumes with the value, an error reply throws PlatformException and a
            // not-implemented reply throws MissingPluginException. For "ok", 5 is sent, the
            // handler doubles it and "value 10" is stored.
            const EncodableValue v = co_await channel.invoke(method, EncodableValue(5));
            outcomes.push_back("value " + std::to_string(v.longValue()));
        } catch (const PlatformException& e) {
            outcomes.push_back("error " + e.code + " " + e.message);
        } catch (const MissingPluginException&) {
            outcomes.push_back("missing");
        }
    }
}

TEST(MethodChannel, AwaitedInvokeGivesValueOrThrows) {
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/await");
    channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "ok") result->success(EncodableValue(call.arguments.longValue() * 2));
        else if (call.method == "fail") result->error("E", "bad");
        else result->notImplemented();
    });
    std::vector<std::string> outcomes;
    fireAndForget(InvokeAll(channel, outcomes), "invoke");
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"value 10", "error E bad", "missing"}));
}

}  // namespace

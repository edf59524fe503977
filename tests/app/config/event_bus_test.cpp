// The event bus delivers later, to the listeners of the moment, and never to a destroyed owner.
#include <QObject>
#include <gtest/gtest.h>
#include <memory>

#include "config/app_config.h"
#include "platform/event_bus/event_bus.h"
#include "support/test_env.h"

using platform::EventBus;

// Fires two events and shows that the listener runs later from the event loop, never inside
// fire(), and in the order of firing. Code after fire() can therefore rely on listeners not having
// run yet. The type of a text event is the text itself, that of a map its "type" entry.
TEST(EventBus, NeverDeliversInsideTheFiringCall) {
    EventBus bus;
    QObject owner;
    QStringList got;
    bool firing = false;
    bool calledWhileFiring = false;
    bus.on(&owner, [&](const QVariant& e) {
        // Remembers whether any call came while the flag was up, since later calls would otherwise
        // overwrite the finding.
        calledWhileFiring = calledWhileFiring || firing;
        got.append(EventBus::typeOf(e));
    });
    firing = true;
    bus.fire(QStringLiteral("publishSuccess"));
    bus.fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("audioSaved")}, {QStringLiteral("fileName"), QStringLiteral("a.mp3")}});
    firing = false;
    EXPECT_TRUE(got.isEmpty());
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return got.size() == 2; }));
    EXPECT_FALSE(calledWhileFiring);
    EXPECT_EQ(got, (QStringList{QStringLiteral("publishSuccess"), QStringLiteral("audioSaved")}));
}

TEST(EventBus, DestroyedOwnerIsNeverCalled) {
    EventBus bus;
    auto page = std::make_unique<QObject>();
    QObject other;
    int pageCalls = 0, otherCalls = 0;
    bus.on(page.get(), [&](const QVariant&) { ++pageCalls; });
    bus.on(&other, [&](const QVariant&) { ++otherCalls; });
    bus.fire(QStringLiteral("favAction"));
    page.reset();  // gone between firing and delivery
    // The second listener shows that delivery has taken place. Without it, pageCalls == 0 could
    // just mean that nothing had been delivered yet.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return otherCalls == 1; }));
    EXPECT_EQ(pageCalls, 0);
    // Destroying the owner also removes its registration, so two listeners become one without any
    // explicit call.
    EXPECT_EQ(bus.listenerCount(), 1);
    bus.fire(QStringLiteral("favAction"));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return otherCalls == 2; }));
    EXPECT_EQ(pageCalls, 0);
}

// Of four events, the two typed listeners get one each and the untyped one gets all four, so its
// count tells when delivery is complete.
TEST(EventBus, TypedListenersGetOnlyTheirKind) {
    EventBus bus;
    QObject owner;
    QVariantList audio, texts;
    int all = 0;
    bus.on(&owner, QStringLiteral("audioSaved"), [&](const QVariant& e) { audio.append(e); });
    bus.on(&owner, QStringLiteral("publishSuccess"), [&](const QVariant& e) { texts.append(e); });
    bus.on(&owner, [&](const QVariant&) { ++all; });
    bus.fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("audioSaved")}, {QStringLiteral("fileName"), QStringLiteral("x.mp3")}});
    bus.fire(QVariantMap{{QStringLiteral("event"), QStringLiteral("categoryChanged")}});
    bus.fire(QStringLiteral("publishSuccess"));
    bus.fire(QStringLiteral("saveBlackUser"));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return all == 4; }));
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(audio[0].toMap().value(QStringLiteral("fileName")).toString(), QStringLiteral("x.mp3"));
    EXPECT_EQ(texts, (QVariantList{QStringLiteral("publishSuccess")}));
    // A map without "type" takes its kind from "event" instead.
    EXPECT_EQ(EventBus::typeOf(QVariantMap{{QStringLiteral("event"), QStringLiteral("categoryChanged")}}),
              QStringLiteral("categoryChanged"));
}

// The receivers are settled when fire() is called: b registers before delivery but after firing
// and gets nothing.
TEST(EventBus, ListenerAddedAfterFiringDoesNotGetThatEvent) {
    EventBus bus;
    QObject a, b;
    int aCalls = 0, bCalls = 0;
    bus.on(&a, [&](const QVariant&) { ++aCalls; });
    bus.fire(QStringLiteral("showFloatMenu"));
    bus.on(&b, [&](const QVariant&) { ++bCalls; });
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return aCalls == 1; }));
    // One more pass through the event loop gives a late delivery to b the chance to show up before
    // the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(bCalls, 0);
}

TEST(EventBus, ApplicationHasOneBus) {
    // Asking twice must give the same non-null bus, or listeners and senders could end up on
    // different ones.
    EXPECT_NE(AppConfig::eventBus(), nullptr);
    EXPECT_EQ(AppConfig::eventBus(), AppConfig::eventBus());
}

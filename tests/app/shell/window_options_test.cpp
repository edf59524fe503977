// The application's window options (size, place, title) are applied before the host draws
// the first frame and shows the window, so the window is never seen at the host's placement
// and then moved; showing and focusing come once the start-up runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <memory>

#include "main.h"
#include "platform/engine/engine.h"
#include "platform/engine/services.h"
#include "platform/plugins/window_manager.h"
#include "support/test_env.h"

extern "C" QWidget* ferrolux_app_entry(platform::Engine* engine, int argc, const char* const* argv);

namespace {

class RecordingWindows : public platform::WindowManager {
public:
    QStringList calls;
    void setTitle(const QString& t) override { calls << QStringLiteral("title ") + t; }
    QString title() const override { return {}; }
    void setSize(const QSize& s) override { calls << QStringLiteral("size %1x%2").arg(s.width()).arg(s.height()); }
    QSize size() const override { return {}; }
    void setMinimumSize(const QSize&) override {}
    void center() override { calls << QStringLiteral("center"); }
    void setPosition(const QPoint&) override { calls << QStringLiteral("position"); }
    QPoint position() const override { return {}; }
    void show() override { calls << QStringLiteral("show"); }
    void hide() override {}
    void focus() override { calls << QStringLiteral("focus"); }
    bool isFocused() const override { return false; }
    bool isVisible() const override { return false; }
};

TEST(WindowOptions, SizePlaceAndTitleAreSetBeforeTheEntryPointReturnsItsView) {
    auto windows = std::make_shared<RecordingWindows>();
    platform::Services::provide<platform::WindowManager>(windows);
    QWidget* root = ferrolux_app_entry(nullptr, 0, nullptr);
    ASSERT_NE(root, nullptr);
    // Nothing has been drawn yet: the host draws the returned view's first frame next.
    const QStringList before = windows->calls;
    ASSERT_GE(before.size(), 3) << before.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(before.at(0), QStringLiteral("size 980x730"));
    EXPECT_EQ(before.at(1), QStringLiteral("center"));
    EXPECT_TRUE(before.at(2).startsWith(QStringLiteral("title 棠溪 - 米澜AI家教、"))) << before.at(2).toStdString();
    EXPECT_FALSE(before.contains(QStringLiteral("show"))) << "shown before the first frame";
    delete root;
    platform::Services::remove<platform::WindowManager>();
}

}  // namespace

// A tap outside the focused text drops the keyboard focus; a tap inside it keeps it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "main.h"
#include "platform/navigator/navigator.h"

namespace {

TEST(KeyboardFocus, ATapOutsideTheFocusedTextDropsTheFocus) {
    MyApp app;
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    auto* editor = new QTextEdit(page);
    auto* label = new QLabel(QStringLiteral("背景"), page);
    label->setMinimumHeight(100);
    column->addWidget(editor);
    column->addWidget(label);
    app.navigator()->replaceAll(page);
    app.resize(400, 400);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    app.activateWindow();

    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(editor->hasFocus());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(20, 20));  // inside: kept
    EXPECT_TRUE(editor->hasFocus());
    QTest::mouseClick(label, Qt::LeftButton);  // outside: dropped
    EXPECT_FALSE(editor->hasFocus());
}

}  // namespace

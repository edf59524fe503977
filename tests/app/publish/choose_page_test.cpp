// The photo choose page: the options a category keeps, one request per option and model while
// the page lives, and a failed answer that opens nothing and is asked again next time.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "capture_fixture.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/scan_ai/choose_page.h"
#include "view/scan_ai/publish_page.h"

namespace {

// Lists the type of each option in the page's order, so that a whole category can be compared at
// once.
QStringList types(const ChoosePage& page) {
    QStringList out;
    for (const VisionOption& o : page.options()) out << o.value(QStringLiteral("type"));
    return out;
}

// Opens choose pages on a drawn photo and counts the vision requests at the server, which is how
// an answer from the cache is told from one that was asked for.
class ChoosePageTest : public CaptureFixture {
protected:
    // A photo of a line of print the vision stand-in can read.
    static QString photo() {
        QImage image(480, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont f = p.font();
        f.setPixelSize(48);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Hello world"));
        // The painter has to finish before the image it draws on is saved.
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return QString::fromLatin1(png.toBase64());
    }
    ChoosePage* open(qint64 categoryId) {
        // Every call creates a new page, so the options and the remembered answers start afresh.
        auto* page = new ChoosePage(QStringLiteral("/tmp/none.png"), photo(), QString(), categoryId);
        navigator->open(page);
        return page;
    }
    size_t visionRequests() const { return requestsTo("/api/Alicloud/Vision").size(); }
};

TEST_F(ChoosePageTest, ACategoryKeepsItsOwnOptions) {
    EXPECT_EQ(open(0)->options().size(), 26);
    // Category 224 is left with the single option of type "10".
    EXPECT_EQ(types(*open(224)), QStringList{QStringLiteral("10")});
    for (const QString& t : types(*open(131))) EXPECT_TRUE(t == QStringLiteral("2") || t == QStringLiteral("12")) << t.toStdString();
    // The loop above would also pass on an empty list, so this makes sure that category 131 offers
    // something.
    EXPECT_FALSE(open(131)->options().isEmpty());
}

TEST_F(ChoosePageTest, OneRequestPerOptionAndModel) {
    ChoosePage* page = open(124);  // text options only
    // The model is fixed before the first choice, because a remembered answer counts for one
    // option and one model together.
    page->setChannel(ChatChannel::ali);
    const size_t before = visionRequests();
    ASSERT_TRUE(QCoro::waitFor(page->choose(0)));
    auto* first = qobject_cast<PublishSurePage*>(navigator->top());
    ASSERT_NE(first, nullptr);
    // The opened page is taken away so that the same option can be chosen again on the choose
    // page.
    navigator->popPage(first);
    ASSERT_TRUE(QCoro::waitFor(page->choose(0)));
    EXPECT_EQ(visionRequests(), before + 1);  // the second answer came from the page's cache
    navigator->popPage(navigator->top());
    // Same option, other model: the answer of the first model must not be reused, so the count
    // goes from before + 1 to before + 2.
    page->setChannel(ChatChannel::kimi);
    ASSERT_TRUE(QCoro::waitFor(page->choose(0)));
    EXPECT_EQ(visionRequests(), before + 2);
}

TEST_F(ChoosePageTest, AFailedAnswerOpensNothingAndIsAskedAgain) {
    ChoosePage* page = open(124);
    ASSERT_TRUE(_server->fail(QStringLiteral("/api/Alicloud/Vision"), 500));
    const size_t before = visionRequests();
    EXPECT_FALSE(QCoro::waitFor(page->choose(0)));
    EXPECT_EQ(navigator->top(), page);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("识别出错了，稍后再试"));
    // Taken anew and not assumed to be before + 1, since one failed choice may take more than one
    // request. The checks therefore ask for growth and not for an exact number.
    const size_t afterFailure = visionRequests();
    EXPECT_GT(afterFailure, before);
    _server->clearFaults();
    EXPECT_TRUE(QCoro::waitFor(page->choose(0)));  // nothing cached: asked again
    EXPECT_GT(visionRequests(), afterFailure);
    // With the fault gone the same choice goes through, which shows that the failure was not
    // remembered as an answer.
    EXPECT_NE(qobject_cast<PublishSurePage*>(navigator->top()), nullptr);
}

TEST_F(ChoosePageTest, KeepingThePhotoAsksNoAi) {
    ChoosePage* page = open(224);
    // The type "10" of this category needs no model: the count stays the same and the next page
    // opens with its hint as the text.
    const size_t before = visionRequests();
    ASSERT_TRUE(QCoro::waitFor(page->choose(0)));
    EXPECT_EQ(visionRequests(), before);
    auto* next = qobject_cast<PublishSurePage*>(navigator->top());
    ASSERT_NE(next, nullptr);
    // The card is selected some time after the page opens, so it is waited for, up to two seconds.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return next->selectedCard() == 1; }, 2000));
    EXPECT_EQ(next->text(), PublishSurePage::kDescriptionHint);
}

}  // namespace

// Pictures of the reader's screens for a person to look at: run with FERROLUX_SHOTS_DIR set
// (and a real display, e.g. under xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "reader_fixture.h"
#include "store/home/detail_store.h"
#include "support/test_env.h"
#include "view/home/detail_page.h"
#include "view/home/widget/edit_wenan.h"
#include "view/home/widget/single_word_widget.h"
#include "widget/zoomable_image.h"

using ferrolux_test::WaitUntil;

// The single test walks one reader through its states in order, and each picture shows whatever is
// open at that moment. Dialogs therefore have to be closed before the next step.
TEST_F(ReaderTest, ScreensForALook) {
    const QString dir = qEnvironmentVariable("FERROLUX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "FERROLUX_SHOTS_DIR not set";
    QDir().mkpath(dir);
    logInDemo();
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
    ShotWindow shots(QSize(1280, 720));
    QWidget& window = *shots.window();
    platform::Navigator* navigator = shots.navigator();
    auto& dialogs = platform::DialogService::instance();
    navigator->replaceAll(new QWidget());
    // The order matters below: the index names the page pictures, works[0] fills the editor and
    // works[2] is handed to the word card.
    const std::vector<AllWork> works = demoWorks({16001, 16002, 16005, 16004, 16009});
    auto* page = new DetailPage(0, QList<AllWork>(works.begin(), works.end()));
    navigator->open(page, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    // The pause lets animations and pending paints finish. The whole window is grabbed, so open
    // dialogs are in the picture too.
    auto shot = [&](const QString& name) {
        QTest::qWait(400);
        window.grab().save(dir + u'/' + name + QStringLiteral(".png"));
    };
    // A page far from the current one may have no background widget yet, so the pointer is tested
    // first on each poll.
    auto loaded = [&](int i) { return page->backgroundOf(i) && page->backgroundOf(i)->hasImage() && !page->backgroundOf(i)->isLoading(); };
    ASSERT_TRUE(WaitUntil([&] { return loaded(0); }, 15000));
    shot(QStringLiteral("reader-photo"));
    for (int i = 1; i < int(works.size()); ++i) {
        page->goToPage(i);
        // The result is ignored on purpose: a page whose photo does not load in time still gets
        // its picture, while the first page must load.
        WaitUntil([&] { return loaded(i); }, 8000);
        shot(QStringLiteral("reader-page%1").arg(i));
    }
    page->goToPage(0);
    page->_initActionDialog();
    shot(QStringLiteral("reader-sheet"));
    // dismiss() returns false once nothing is left to close; the limit of 20 keeps a dialog that
    // will not close from hanging the run.
    for (int i = 0; i < 20 && dialogs.dismiss(); ++i) {
    }
    TextModel model;
    model.title = works[0].wenAn;
    model.color = works[0].fontColour;
    model.fontSize = works[0].fontSize;
    dialogs.open(new EditWenan(model, false, {}), platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
    shot(QStringLiteral("reader-editor"));
    for (int i = 0; i < 20 && dialogs.dismiss(); ++i) {
    }
    page->goToPage(1);
    // The lines are shown for the work at index 1, hence the page change just before.
    page->onShowLines();
    shot(QStringLiteral("reader-lines"));
    for (int i = 0; i < 20 && dialogs.dismiss(); ++i) {
    }
    dialogs.open(new SingleWordWidget(QStringLiteral("apple"), works[2]), platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
    shot(QStringLiteral("reader-card"));
    for (int i = 0; i < 20 && dialogs.dismiss(); ++i) {
    }
}

// The book-confirm page against the devserver: what the pupil confirmed in the text settings
// sheet is what goes out (kinds 1 and 2), on the server's plain background or with the photo;
// a published work opens its category's work list over the main shell, a refused one says why
// and keeps the page; an audio textbook whose text cannot be read again publishes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include "capture_fixture.h"
#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/event_bus/event_bus.h"
#include "support/test_env.h"
#include "tools/publish_helper.h"
#include "view/ai_publish/setting_text.h"
#include "view/ocr/book_sure_page.h"
#include "view/publish/cate_widget.h"

namespace {

using ferrolux_test::WaitUntil;
using Parts = std::map<std::string, std::string>;

// Scans the widgets of the whole application and not just the page's children, so it finds the
// sheet wherever it is parented. The visibility check skips a sheet that is hidden but not yet
// deleted. Null means no sheet is on screen; the tests use that both to wait for one and to show
// that none opened.
ai_publish::SettingText* OpenSheet() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* sheet = qobject_cast<ai_publish::SettingText*>(w); sheet && sheet->isVisible()) return sheet;
    return nullptr;
}

// Looks for the category sheet, CateWidget, and not for the text settings sheet that OpenSheet()
// finds. It is asked after a save that must stop early, to show that no category was offered.
bool SheetOpen() {
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<CateWidget*>(w) && w->isVisible()) return true;
    return false;
}

class BookSurePageTest : public CaptureFixture {
protected:
    void SetUp() override {
        // The base goes first because it creates the navigator that is made global below.
        CaptureFixture::SetUp();
        photo = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/book-XXXXXX.png"));
        // QTemporaryFile has no real file name until it is opened, and open() passes that name to
        // the page.
        ASSERT_TRUE(photo->open());
        QImage image(60, 80, QImage::Format_RGB32);
        image.fill(QColor(0x40, 0x80, 0xc0));
        image.save(photo.get(), "PNG");
        // Closing flushes the PNG so the page can read it by path; the file itself stays until the
        // QTemporaryFile is destroyed.
        photo->close();
        // The fixture keeps ownership and the global gets a bare pointer, hence the reset in
        // TearDown.
        platform::Navigator::setGlobal(navigator.get());
        // Packs both arguments into the label's text as title|tag/tag, so one string comparison
        // checks what the list was opened with. The object name lets a test recognise this page on
        // top of the navigator.
        PublishHelper::setWorkListFactory([](const QString& title, const QStringList& tags) -> QWidget* {
            auto* list = new QLabel(title + QLatin1Char('|') + tags.join(QLatin1Char('/')));
            list->setObjectName(QStringLiteral("workList"));
            return list;
        });
        // Overwrites a toast left by an earlier test, so that the currentToast() checks see this
        // test's message.
        platform::DialogService::instance().toast(QString());
    }
    void TearDown() override {
        // Both globals are cleared before the base TearDown, which destroys the navigator; the
        // other order would leave the global pointing at a dead object for a while.
        PublishHelper::setWorkListFactory({});
        platform::Navigator::setGlobal(nullptr);
        CaptureFixture::TearDown();
    }

    // Opens the page as the camera road does and waits for its start-up (and, for kinds 1 and
    // 2, for the text settings sheet it opens).
    BookSurePage* open(int kind, const QString& text, const QString& base64 = QStringLiteral("cGljdHVyZQ==")) {
        auto* page = new BookSurePage(base64, photo->fileName(), QStringLiteral("zh-CHS"), QStringLiteral("en"), text, kind);
        navigator->open(page);
        // The title is an optional that start-up fills, so its presence is the signal to go on.
        // EXPECT is used because gtest's fatal assertions do not compile in a function that
        // returns a value.
        EXPECT_TRUE(WaitUntil([&] { return page->textModel().title.has_value(); }, 2000));
        // Kind 0 opens no text settings sheet, so waiting for one would run into the time limit
        // and fail.
        if (kind != 0) {
            EXPECT_TRUE(WaitUntil([] { return OpenSheet() != nullptr; }, 2000));
        }
        return page;
    }
    // The pupil types `text` and picks size 36 in the sheet, then confirms.
    static void EditInSheet(const QString& text) {
        ai_publish::SettingText* sheet = OpenSheet();
        // A fatal failure here leaves this helper and not the calling test, which then carries on
        // with the text unedited.
        ASSERT_NE(sheet, nullptr);
        sheet->field()->setPlainText(text);
        sheet->setFontSize(36);
        sheet->confirm();
    }
    Parts lastPublished() const {
        Parts parts;
        const auto published = requestsTo("/api/PublishWork");
        if (published.empty()) return parts;
        for (auto& p : published.back()["parts"]) parts[p["name"]] = p.value("text", std::string("<file>"));
        return parts;
    }

    // The page is given just the path, so this object has to live as long as the page may read the
    // photo; destroying it deletes the file.
    std::unique_ptr<QTemporaryFile> photo;
};

// The page opens with one text and the sheet confirms another, so a matching WenAn shows that the
// pupil's text replaced the recognised one. The three cases share one server and its request log,
// which is why requests are counted relative to the start of each save.
TEST_F(BookSurePageTest, ThePupilsConfirmedTextIsWhatGoesOut) {
    struct Case {
        const char* name;
        int kind;
        bool photoView;  // "原图" tapped before saving
        // Parts that must arrive with exactly this value; other parts may come along unnoticed
        // unless they are named in absent.
        Parts expected;
        // Parts that must be missing altogether; one sent with an empty value would fail too.
        std::vector<std::string> absent;
    } cases[] = {
        {"text over the plain background", 1, false,
         {{"WenAn", "春眠不觉晓\n夜来风雨声"}, {"PhotoFileName", "chun_se15.jpg"}, {"FontSize", "36"},
          {"FontColour", "Color(0xff000000)"}, {"ArticleX", "12.0"}, {"ArticleY", "84.0"}, {"Status", "10"}, {"UserId", "7"}},
         {"File", "FileTran", "WenAnTran"}},
        {"text over the photo", 1, true,
         {{"WenAn", "春眠不觉晓\n夜来风雨声"}, {"File", "<file>"}, {"FontSize", "36"}},
         {"PhotoFileName", "FileTran"}},
        // A solved text goes out line by line, as recognised text does.
        {"a solved text", 2, false,
         {{"WenAn", "春眠不觉晓\n\n夜来风雨声\n\n"}, {"File", "<file>"}},
         {"PhotoFileName", "FontSize", "FontColour", "ArticleX", "ArticleY"}},
    };
    for (const Case& c : cases) {
        BookSurePage* page = open(c.kind, QStringLiteral("识别出来的原文"));
        EXPECT_EQ(page->view(), 1) << c.name;
        // The same two lines are typed in each case. Kind 1 sends them unchanged, while kind 2
        // sends every line followed by an empty one: "a\nb" goes out as "a\n\nb\n\n".
        EditInSheet(QStringLiteral("春眠不觉晓\n夜来风雨声"));
        // Has to come before prepareWork(), which builds the body from the current view: for kind
        // 1, view 1 names a background picture and view 0 uploads the photo as File.
        if (c.photoView) page->setView(0);
        // waitFor runs the event loop until the coroutine ends, so network replies are handled
        // meanwhile. An empty optional means there is no work to send.
        const std::optional<ApiPublishWorkBody> body = QCoro::waitFor(page->prepareWork());
        ASSERT_TRUE(body) << c.name;
        // Counted after prepareWork() and right before sure(), so the one extra request can only
        // be the work of sure().
        const size_t before = requestsTo("/api/PublishWork").size();
        EXPECT_TRUE(QCoro::waitFor(page->sure(*body, QStringLiteral("一年级,语文,古诗"), QStringLiteral("古诗")))) << c.name;
        // Fatal, because without a new request lastPublished() would return the previous case's
        // parts and the checks below would compare the wrong work.
        ASSERT_EQ(requestsTo("/api/PublishWork").size(), before + 1) << c.name;
        const Parts parts = lastPublished();
        // The count() test keeps at() from throwing on a missing part, which is reported as
        // "<absent>" instead.
        for (const auto& [key, value] : c.expected) EXPECT_EQ(parts.count(key) ? parts.at(key) : "<absent>", value) << c.name << ": " << key;
        for (const std::string& key : c.absent) EXPECT_EQ(parts.count(key), 0u) << c.name << ": " << key;
        EXPECT_EQ(parts.count("MyWorkCategory") ? parts.at("MyWorkCategory") : "", "一年级,语文,古诗") << c.name;
        // Closes dialogs the case left open, so that the next page starts with none above it.
        while (platform::DialogService::instance().dismiss()) {
        }
    }
}

// Runs two refusals and then a success on the same navigator. A refusal must leave the page on top
// with its reason as the toast; the success must announce itself once and put the list in the
// page's place.
TEST_F(BookSurePageTest, APublishedWorkOpensItsListOverTheShellAndARefusedOneKeepsThePage) {
    struct Case {
        const char* name;
        bool refuse;
        nlohmann::json reply;
        QString toast;
    } cases[] = {
        {"refused with the server's message", true, {{"code", 3}, {"msg", "内容不合规"}}, QStringLiteral("内容不合规")},
        {"refused without a message", true, {{"code", 3}}, QStringLiteral("发布失败")},
        {"published", false, nullptr, QStringLiteral("发布成功")},
    };
    for (const Case& c : cases) {
        // Lifts the refusal of the case before; without this the last case would be refused as
        // well.
        ASSERT_TRUE(_server->clearFaults());
        if (c.refuse) {
            // The refusal is an HTTP 200 whose body carries a non-zero code, so the page has to
            // judge by the body and not by the transport status.
            ASSERT_TRUE(_server->failWithBody(QStringLiteral("^/api/PublishWork"), 200, c.reply));
        }
        // A published page is removed and may be deleted while the test still refers to it;
        // QPointer turns null then, where a bare pointer would dangle.
        QPointer<BookSurePage> page = open(1, QStringLiteral("小狗在草地上"));
        EditInSheet(QStringLiteral("小狗在草地上"));
        int announced = 0;
        bool marked = false;
        // Declared after the two variables the handler captures by reference, so it is destroyed
        // before them.
        QObject owner;
        AppConfig::eventBus()->on(&owner, [&](const QVariant& event) {
            // The comparison adds 0 or 1, which lets the test tell one announcement from two.
            announced += event.toString() == QStringLiteral("publishSuccess");
            marked = marked || event.toString() == QStringLiteral("marker");
        });
        const std::optional<ApiPublishWorkBody> body = QCoro::waitFor(page->prepareWork());
        ASSERT_TRUE(body);
        const bool ok = QCoro::waitFor(page->sure(*body, QStringLiteral("一年级,语文,作文"), QStringLiteral("作文")));
        EXPECT_EQ(ok, !c.refuse) << c.name;
        EXPECT_EQ(platform::DialogService::instance().currentToast(), c.toast) << c.name;
        // Holds for all three outcomes: the loading sign must be gone whether the work was
        // accepted or refused.
        EXPECT_FALSE(platform::DialogService::instance().isLoading()) << c.name;
        // Events arrive in order: once a marker fired now has come, any announcement has too.
        AppConfig::eventBus()->fire(QStringLiteral("marker"));
        ASSERT_TRUE(WaitUntil([&] { return marked; }));
        if (c.refuse) {
            EXPECT_EQ(announced, 0) << c.name;
            EXPECT_EQ(navigator->top(), page.data()) << c.name << ": the page stays";
            // A refused page does not leave by itself. It is popped here so that the published
            // case can count exactly two pages, the first one and the list.
            navigator->popPage(page);
            // Leaving may take a few turns of the event loop; either a deleted page or another
            // page on top counts as gone.
            ASSERT_TRUE(WaitUntil([&] { return page.isNull() || navigator->top() != page; }));
        } else {
            EXPECT_EQ(announced, 1);
            // top() is tested for null first, since it is read again and again while pages are
            // changing.
            ASSERT_TRUE(WaitUntil([&] { return navigator->top() && navigator->top()->objectName() == QStringLiteral("workList"); }));
            // The category path "一年级,语文,作文" has been split at its commas into tags, which the
            // factory joined with slashes; the title before the bar is the detail name. The cast
            // holds because the factory gives this object name to a QLabel.
            EXPECT_EQ(static_cast<QLabel*>(navigator->top())->text(), QStringLiteral("作文|一年级/语文/作文"));
            EXPECT_TRUE(WaitUntil([&] { return navigator->pages().size() == 2; })) << "the list sits right over the first page";
            // A page already deleted gives a null pointer here, which is not in the list either.
            EXPECT_FALSE(navigator->pages().contains(page.data()));
        }
    }
}

TEST_F(BookSurePageTest, AnAudioTextbookWhoseTextCannotBeReadAgainPublishesNothing) {
    // Recognition requests go to the devserver from here on, where /ocrapi can be made to fail.
    DeploySettings::set(QStringLiteral("youdaoHost"), _server->urlFor(QStringLiteral("youdao")).toStdString());
    BookSurePage* page = open(0, QStringLiteral("第一课"));
    EXPECT_EQ(page->view(), 0);
    EXPECT_EQ(OpenSheet(), nullptr) << "an audio textbook has no text to style";
    const size_t before = requestsTo("/api/PublishWork").size();
    // Set after the page is open, so that the failure meets the reading done by saveWork() and not
    // the start-up.
    ASSERT_TRUE(_server->fail(QStringLiteral("/ocrapi"), 500));
    // The save ends at the failed reading, before the category sheet: no sheet opens, no request
    // is sent and the page stays on top.
    EXPECT_FALSE(QCoro::waitFor(page->saveWork()));
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("识别失败，请重试"));
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
    EXPECT_FALSE(SheetOpen());
    EXPECT_EQ(requestsTo("/api/PublishWork").size(), before);
    EXPECT_EQ(navigator->top(), page);
}

TEST_F(BookSurePageTest, ADropAboveTheTopBarKeepsTheTextBelowIt) {
    BookSurePage* page = open(1, QStringLiteral("小狗"));
    // Closes the dialogs from start-up, so that the drops and clicks below are made on the bare
    // page.
    while (platform::DialogService::instance().dismiss()) {
    }
    // A y of 10 lies above the lowest allowed position, topInset() + 64, and is raised to it; the
    // x of 40 is kept.
    page->dropText(QPointF(40, 10));
    EXPECT_EQ(page->textModel().x, QStringLiteral("40"));
    EXPECT_EQ(page->textModel().y, QString::number(page->topInset() + 64));
    // A drop below the bar is taken as it is, and the overlay must move to the same point as the
    // model, here (30, 300).
    page->dropText(QPointF(30, 300));
    EXPECT_EQ(page->textModel().y, QStringLiteral("300"));
    ASSERT_NE(page->overlay(), nullptr);
    EXPECT_EQ(page->overlay()->pos(), QPoint(30, 300));
    // The thumbnails switch the view.
    for (const auto& [name, view] : {std::pair{"bookSureOriginal", 0}, std::pair{"bookSureText", 1}}) {
        // The original comes first because a page of kind 1 starts in view 1; so both clicks have
        // to change the view, to 0 and back to 1.
        auto* thumb = page->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(thumb, nullptr) << name;
        QTest::mouseClick(thumb, Qt::LeftButton);
        EXPECT_EQ(page->view(), view) << name;
    }
}

// Goes through a failed translation, a save attempted while it runs, and then a successful one.
// Both must leave the page usable, and the second changes what is published: two texts and two
// pictures.
TEST_F(BookSurePageTest, AnAudioTextbookTranslatedSendsBothTextsAndBothPicturesWithoutReadingItAgain) {
    DeploySettings::set(QStringLiteral("youdaoHost"), _server->urlFor(QStringLiteral("youdao")).toStdString());
    BookSurePage* page = open(0, QStringLiteral("Hello world"));
    // Searches afresh on each call, because the buttons change once a translation has arrived.
    auto has = [&](const char* name) { return page->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr; };
    EXPECT_TRUE(has("bookSureTranslate"));
    EXPECT_FALSE(has("bookSureTranslated"));

    // A translation that yields nothing keeps the photo and the button.
    ASSERT_TRUE(_server->fail(QStringLiteral("/ocrtransapi"), 500));
    // A QCoro task starts running when it is called and returns at its first suspension. Keeping
    // it without waiting leaves the translation under way, which the next checks need.
    QCoro::Task<> translating = page->startTransTarget();
    ASSERT_TRUE(page->isLoading());
    auto* spinner = page->findChild<QWidget*>(QStringLiteral("bookSureLoading"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    // Called while the translation is still loading, so it must return false without offering the
    // category sheet.
    EXPECT_FALSE(QCoro::waitFor(page->saveWork())) << "保存 waits for the translation";
    EXPECT_FALSE(SheetOpen());
    // The task can be moved but not copied. Waiting for it here makes sure the failure has been
    // reported before the results are checked.
    QCoro::waitFor(std::move(translating));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("翻译失败"));
    EXPECT_FALSE(page->hasTranslation());
    EXPECT_EQ(page->view(), 0);
    EXPECT_TRUE(has("bookSureTranslate"));

    // A real PNG is needed because the reply carries the translated picture as base64 image data.
    QImage translated(40, 30, QImage::Format_RGB32);
    translated.fill(Qt::yellow);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    translated.save(&buffer, "PNG");
    // Removes the 500 set for /ocrtransapi above, so that the reply scripted next is the one in
    // force.
    ASSERT_TRUE(_server->clearFaults());
    // The first region has a leading blank and a carriage return inside the text. " Hello\rworld"
    // must become "Hello world", and the two regions are joined by a newline, giving "Hello
    // world\nBye" and "你好 世界\n再见".
    ASSERT_TRUE(_server->failWithBody(QStringLiteral("/ocrtransapi"), 200,
                                      {{"errorCode", "0"}, {"render_image", png.toBase64().toStdString()},
                                       {"resRegions", {{{"context", " Hello\rworld"}, {"tranContent", "你好\r世界"}}, {{"context", "Bye"}, {"tranContent", "再见"}}}}}));
    QCoro::waitFor(page->startTransTarget());
    ASSERT_TRUE(page->hasTranslation());
    EXPECT_EQ(page->view(), 1);
    // The buttons may be swapped a little after the task has ended, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return !has("bookSureTranslate") && has("bookSureTranslated"); }));

    // An untranslated audio textbook is read again on saving; with a translation this count must
    // stand still, since both texts are already known.
    const size_t recognitions = requestsTo("/ocrapi").size();
    const std::optional<ApiPublishWorkBody> body = QCoro::waitFor(page->prepareWork());
    ASSERT_TRUE(body);
    EXPECT_TRUE(QCoro::waitFor(page->sure(*body, QStringLiteral("一年级,英语,有声课本"), QStringLiteral("有声课本"))));
    EXPECT_EQ(requestsTo("/ocrapi").size(), recognitions) << "the translation's texts are used";
    const Parts parts = lastPublished();
    EXPECT_EQ(parts.count("WenAn") ? parts.at("WenAn") : "", "Hello world\nBye");
    EXPECT_EQ(parts.count("WenAnTran") ? parts.at("WenAnTran") : "", "你好 世界\n再见");
    // Both the photo and the translated picture are uploaded, so neither a background name nor any
    // font size may be sent.
    EXPECT_EQ(parts.count("File"), 1u);
    EXPECT_EQ(parts.count("FileTran"), 1u);
    EXPECT_EQ(parts.count("PhotoFileName"), 0u);
    EXPECT_EQ(parts.count("FontSize"), 0u);
}

}  // namespace

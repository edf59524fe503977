// The textbook viewer's page tools against a devserver: the page text and what of it is kept,
// the page content list, saving the page as a work, answers filed under the page they were
// asked on, and the page picture's file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>

#include "app/speech/fake_tts.h"
#include "config/deploy_settings.h"
#include "generated/l10n.h"
#include "models/main/user_info.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "store/publish/cate_widget_store.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "utils/pdf_page_cache.h"
#include "utils/tts_util.h"
#include "view/home/widget/content_split_list.h"
#include "view/pdf/my_pdf_viewer.h"
#include "view/publish/cate_widget.h"

using ferrolux_test::BuildDir;
using ferrolux_test::WaitUntil;
using Json = nlohmann::ordered_json;

namespace {

// The science book: page 3 carries the word 光合作用 in its text layer.
QString sciencePath() { return BuildDir() + QStringLiteral("/devserver-media/textbooks/四年级科学上册.pdf"); }

// The answer is wrapped twice: data holds a JSON text, not an object. A reader parses the outer
// reply first and then data, to reach the content of the message in choices.
Json visionReply(const QString& content) {
    const Json inner = {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return {{"code", 0}, {"msg", ""}, {"data", inner.dump()}};
}

// Builds the list form that the category loaders return: {20, "语文"} becomes one entry of data with
// id 20 and name 语文.
Json listReply(std::initializer_list<std::pair<qint64, const char*>> items) {
    Json data = Json::array();
    for (const auto& [id, name] : items) data.push_back({{"id", id}, {"name", name}});
    return {{"code", 0}, {"msg", ""}, {"data", data}};
}

// The real engine; drawing page 2 as a page picture waits until released.
class GatedEngine : public platform::PdfEngine {
public:
    // The test sets the flag and polls the counters while a drawing sleeps on another thread, so
    // all three are atomic.
    std::atomic<bool> released{false};
    std::atomic<int> heldStarted{0};
    std::atomic<int> heldDone{0};
    std::unique_ptr<platform::PdfDocument> open(const QString& path) override {
        // A document that fails to open stays null and is not wrapped, so callers see the same
        // failure as with the real engine.
        auto doc = platform::QtPdfEngine().open(path);
        if (!doc) return nullptr;
        return std::make_unique<Gated>(std::move(doc), *this);
    }

private:
    // Passes each call on to the real document and holds back just one kind of drawing, so sizes,
    // text, search and links behave as usual during the wait.
    class Gated : public platform::PdfDocument {
    public:
        Gated(std::unique_ptr<platform::PdfDocument> doc, GatedEngine& engine) : _doc(std::move(doc)), _engine(engine) {}
        int pageCount() const override { return _doc->pageCount(); }
        QSizeF pageSize(int i) const override { return _doc->pageSize(i); }
        QImage render(int i, double dpi) const override {
            // Page indexes start at 0, so 1 means page 2. Only 144 dpi is held; the same page
            // drawn at another resolution goes straight through.
            if (i != 1 || dpi != 144) return _doc->render(i, dpi);
            // Counted before the wait, so the test can tell that the drawing is under way;
            // heldDone is counted once the image exists.
            ++_engine.heldStarted;
            while (!_engine.released) QThread::msleep(10);
            QImage image = _doc->render(i, dpi);
            ++_engine.heldDone;
            return image;
        }
        QString text(int i) const override { return _doc->text(i); }
        QList<QRectF> find(int i, const QString& q) const override { return _doc->find(i, q); }
        QList<platform::PdfLink> links(int i) const override { return _doc->links(i); }

    private:
        std::unique_ptr<platform::PdfDocument> _doc;
        // A plain reference, so the engine has to outlive the documents it opened. The test that
        // uses it holds a shared pointer declared ahead of its viewers.
        GatedEngine& _engine;
    };
};

// The server is shared by the suite, while the engine, user and toast are put back for each test.
// Stored page texts are keyed by the book's file name, so the tests open the same science book
// under names of their own and do not meet each other's entries.
class PageToolsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ferrolux_test::StartAppWithServer(_server, QStringLiteral("pages"));
        // The tests find tools by their tooltip and compare toasts word for word, so the Chinese
        // strings have to be loaded first.
        S::loadName(QStringLiteral("zh_CN"));
    }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        AppConfig::apiServerList() = QStringList{_server->baseUrl()};
        // One test installs an engine that holds drawings back, so the real one is provided again
        // here.
        platform::Services::provide<platform::PdfEngine>(std::make_shared<platform::QtPdfEngine>());
        QCoro::waitFor(UserTools::instance()->delectUserData());
        // An empty toast shown for a moment replaces one left by the test before. Without it, a
        // wait for the same message could pass on the old text.
        platform::DialogService::instance().toast(QString(), 1);
        WaitUntil([] { return toast().isEmpty(); }, 500);
    }
    void TearDown() override {
        auto& dialogs = platform::DialogService::instance();
        // Closes dialogs that a test left open. The limit of 20 keeps one that will not close from
        // hanging the run.
        for (int i = 0; i < 20 && dialogs.dismiss(); ++i) {
        }
        dialogs.dismissLoading();
        _server->clearFaults();
    }

    // The science book under `name`, opened on `page` and ready.
    std::unique_ptr<MyPdfViewer> openBook(const QString& name, int page) {
        const QString path = _books.path() + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so opening a book a second time under the same name has
        // to reuse the copy.
        if (!QFileInfo::exists(path)) {
            EXPECT_TRUE(QFile::copy(sciencePath(), path));
        }
        auto viewer = std::make_unique<MyPdfViewer>(path, page);
        viewer->resize(480, 760);
        viewer->show();
        // An ASSERT cannot be used in a function that returns a value. If the viewer is not ready
        // in time, the test is marked failed but still gets the viewer.
        EXPECT_TRUE(WaitUntil([&] { return viewer->isViewerReady(); }, 8000));
        return viewer;
    }
    // The tools share one object name, so the tooltip tells them apart. A tooltip that matches
    // none fails the test instead of passing silently.
    static void press(MyPdfViewer& viewer, const QString& tool) {
        for (auto* b : viewer.findChildren<QToolButton*>(QStringLiteral("pdfTool")))
            if (b->toolTip() == tool) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no tool " << tool.toStdString();
    }
    static QString toast() { return platform::DialogService::instance().currentToast(); }
    static std::optional<QString> stored(const QString& key) { return PdfPageCache::instance().get(key); }
    static std::vector<Json> requestsTo(const std::string& path) {
        std::vector<Json> out;
        for (auto& e : _server->requests())
            if (e.value("decodedPath", "") == path) out.push_back(e);
        return out;
    }
    static void answerVision(const QString& content) {
        // This drops all earlier faults, not just the one for the vision path, so a delay that
        // should apply to the answer has to be set after this call.
        _server->clearFaults();
        ASSERT_TRUE(_server->failWithBody(QStringLiteral("^/api/Alicloud/Vision"), 200, Json::parse(visionReply(content).dump())));
    }
    template <typename T>
    static T run(QCoro::Task<T>&& task) {
        // Runs an event loop until the task ends, so network replies and timers are still handled
        // while the test waits.
        return QCoro::waitFor(std::move(task));
    }

    // Belongs to the fixture object, which is new for each test, so the copied books vanish when
    // the test ends.
    QTemporaryDir _books;
    static inline std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};

// Follows one page through its stored entries: the text under _wen, then one entry for each tool's
// answer, all built on the same page key.
TEST_F(PageToolsTest, KeysOfPageThreeOfTheMathsBook) {
    auto viewer = openBook(QStringLiteral("数学.pdf"), 3);
    ASSERT_EQ(viewer->msgIdBase(), QStringLiteral("数学_pdf_Page_3"));
    answerVision(QStringLiteral("第三页的课文内容"));
    ASSERT_EQ(run(viewer->getWenAn()), QStringLiteral("第三页的课文内容"));
    EXPECT_EQ(stored(QStringLiteral("数学_pdf_Page_3_wen")), QStringLiteral("第三页的课文内容"));
    const std::pair<const char*, const char*> tools[] = {{"讲解重点", "数学_pdf_Page_3_learning_point"},
                                                         {"测验", "数学_pdf_Page_3_quiz"}};
    for (const auto& [tool, key] : tools) {
        // The answer carries the tool's own name, so an answer stored under the other tool's key
        // would be noticed.
        answerVision(QStringLiteral("答案：") + QString::fromUtf8(tool));
        press(*viewer, QString::fromUtf8(tool));
        ASSERT_TRUE(WaitUntil([&] { return stored(QString::fromUtf8(key)).has_value(); }, 8000)) << tool;
        EXPECT_EQ(stored(QString::fromUtf8(key)), QStringLiteral("答案：") + QString::fromUtf8(tool));
        platform::DialogService::instance().dismiss();
    }
    // Both answers went into the page text as one record block.
    const QString wen = stored(QStringLiteral("数学_pdf_Page_3_wen")).value_or(QString());
    EXPECT_TRUE(wen.startsWith(QStringLiteral("第三页的课文内容")));
    // Two tools were used but the heading may appear only once, so the second answer must not open
    // a block of its own.
    EXPECT_EQ(wen.count(QStringLiteral("--- AI问答记录 ---")), 1);
    EXPECT_TRUE(wen.contains(QStringLiteral("答案：测验")));
}

// Checks both sides of the limit: seven characters are stored, six are not. A refused or failed
// reading still returns text, taken from the page itself, and that is what the viewer shows.
TEST_F(PageToolsTest, OnlyAReadingOfMoreThanSixCharactersIsKeptElseTheTextLayerIsShown) {
    struct Case {
        const char* name;
        const char* answer;  // null: the vision service fails
        bool kept;
    };
    const Case cases[] = {
        {"seven.pdf", "一二三四五六七", true},
        {"six.pdf", "一二三四五六", false},
        {"failed.pdf", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _server->clearFaults();
        if (c.answer) answerVision(QString::fromUtf8(c.answer));
        else ASSERT_TRUE(_server->fail(QStringLiteral("^/api/Alicloud/Vision"), 500));
        auto viewer = openBook(QString::fromUtf8(c.name), 3);
        const std::optional<QString> text = run(viewer->getWenAn());
        ASSERT_TRUE(text.has_value());
        // The returned text and the text held by the viewer have to agree in both outcomes, kept
        // or not.
        EXPECT_EQ(viewer->pageText(), *text);
        const QString key = viewer->msgIdBase() + QStringLiteral("_wen");
        EXPECT_EQ(stored(key).has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(*text, QString::fromUtf8(c.answer));
            continue;
        }
        // The toast ends with what came back, so the short reading shows its six characters and
        // the failed request shows "Error".
        EXPECT_EQ(toast(), QStringLiteral("获取文案失败: ") + (c.answer ? QString::fromUtf8(c.answer) : QStringLiteral("Error")));
        // The word stands in the text layer of page 3 and in none of the answers, so finding it
        // proves where the text came from.
        EXPECT_TRUE(text->contains(QStringLiteral("光合作用"))) << text->toStdString();
        EXPECT_FALSE(text->contains(QLatin1Char('\r')));
        EXPECT_FALSE(platform::DialogService::instance().isLoading());
    }
    // A kept reading is used again without asking the AI.
    _server->clearFaults();
    auto viewer = openBook(QStringLiteral("seven.pdf"), 3);
    // The cases above have asked already, so the count is taken here and compared after the call.
    // The viewer is a new one, so the text has to come from the shared cache and not from the
    // viewer's own state.
    const size_t asked = requestsTo("/api/Alicloud/Vision").size();
    EXPECT_EQ(run(viewer->getWenAn()), QStringLiteral("一二三四五六七"));
    EXPECT_EQ(requestsTo("/api/Alicloud/Vision").size(), asked);
}

// A picture does not reuse its stored reading as a book page does. The second call asks again and
// overwrites the entry; both answers have eight characters, enough to be kept.
TEST_F(PageToolsTest, APictureIsReadAgainEveryTime) {
    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = _books.path() + QStringLiteral("/课本照片.png");
    ASSERT_TRUE(picture.save(path));
    MyPdfViewer viewer(path);
    ASSERT_TRUE(viewer.isImageMode());
    for (const QString& answer : {QStringLiteral("第一次读到的文字"), QStringLiteral("第二次读到的文字")}) {
        answerVision(answer);
        EXPECT_EQ(run(viewer.getWenAn()), answer);
        EXPECT_EQ(stored(viewer.msgIdBase() + QStringLiteral("_wen")), answer);
    }
    // One request for each of the two readings; a single one would mean the stored text was used.
    EXPECT_EQ(requestsTo("/api/Alicloud/Vision").size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the picture itself is never removed";
}

// The page text is stored beforehand, so pressing the tool goes straight to the speech step. Text
// with a formula between dollar signs must start no request and show no wait.
TEST_F(PageToolsTest, ReadingThePageAloudShowsItsWaitUnlessTheTextHasAFormula) {
    struct Case {
        const char* name;
        const char* text;
        bool read;
    };
    const Case cases[] = {
        {"plain.pdf", "植物需要阳光和水分。", true},
        {"formula.pdf", "$x^2+1$ 的图像是什么样的", false},
    };
    auto& dialogs = platform::DialogService::instance();
    auto* store = GlobalStore::getInstance().ttsRequestStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto viewer = openBook(QString::fromUtf8(c.name), 3);
        ASSERT_TRUE(PdfPageCache::instance().set(viewer->msgIdBase() + QStringLiteral("_wen"), QString::fromUtf8(c.text)));
        press(*viewer, QStringLiteral("人声朗读"));
        // Checked right after the press without waiting: the overlay and the requesting flag have
        // to be set before click() returns.
        EXPECT_EQ(dialogs.isLoading(), c.read);
        EXPECT_EQ(store->ttsRequesting(), c.read);
        if (c.read) {
            EXPECT_EQ(dialogs.loadingText(), QStringLiteral("正在生成人声语音，大概10秒...\n（第一次需要，下次直接播放）"));
            // The speech service cannot be reached here: the wait ends with the failure.
            ASSERT_TRUE(WaitUntil([&] { return !dialogs.isLoading() && !store->ttsRequesting(); }, 15000));
        }
        EXPECT_TRUE(requestsTo("/api/Alicloud/Vision").empty()) << "a stored page text is not read again";
    }
}

// An audio file named after the page key is enough for reading aloud, so neither the vision
// service nor a stored page text is needed. The second half covers a viewer whose book does not
// exist.
TEST_F(PageToolsTest, KeptPageAudioIsPlayedWithoutReadingThePageAndNoBookIsToldSo) {
    auto viewer = openBook(QStringLiteral("audio.pdf"), 3);
    QDir().mkpath(TTSUtil::audioFolderPath());
    QFile mp3(TTSUtil::audioFolderPath() + QLatin1Char('/') + TTSUtil::messageFileName(viewer->msgIdBase()));
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    // Filler bytes are enough, because the test checks that the wait ends and that the page is not
    // read, not what is heard.
    mp3.write(QByteArray(2048, '\x55'));
    mp3.close();
    press(*viewer, QStringLiteral("人声朗读"));
    EXPECT_TRUE(platform::DialogService::instance().isLoading());
    ASSERT_TRUE(WaitUntil([] { return !platform::DialogService::instance().isLoading(); }, 15000));
    EXPECT_TRUE(requestsTo("/api/Alicloud/Vision").empty());
    EXPECT_FALSE(stored(viewer->msgIdBase() + QStringLiteral("_wen")).has_value());
    // The audio folder belongs to the app and not to the test's temporary directory, so the file
    // has to be removed by hand.
    mp3.remove();

    MyPdfViewer missing(_books.path() + QStringLiteral("/没有这本书.pdf"));
    press(missing, QStringLiteral("人声朗读"));
    EXPECT_EQ(toast(), QStringLiteral("请先加载PDF文件"));
}

// Nothing is stored for this book yet, so showing the content has to read the page first. It does
// so with one request, and the reading is stored as if it had been asked for directly.
TEST_F(PageToolsTest, ContentOfAnEmptyPageIsReadFirstThenListed) {
    auto viewer = openBook(QStringLiteral("content.pdf"), 3);
    answerVision(QStringLiteral("植物需要阳光。植物需要水。"));
    press(*viewer, QStringLiteral("显示内容"));
    ContentSplitList* list = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        // The test holds no pointer to the list, so it looks through all widgets of the
        // application. The check for visibility passes over a list that exists but is not shown.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* l = qobject_cast<ContentSplitList*>(w); l && l->isVisible()) list = l;
        return list != nullptr;
    }, 8000));
    EXPECT_EQ(requestsTo("/api/Alicloud/Vision").size(), 1u);
    EXPECT_EQ(stored(viewer->msgIdBase() + QStringLiteral("_wen")), QStringLiteral("植物需要阳光。植物需要水。"));
}

TEST_F(PageToolsTest, SavingWithoutAPageTextSaysSoAndOpensNoSheet) {
    auto viewer = openBook(QStringLiteral("nosave.pdf"), 3);
    press(*viewer, QStringLiteral("保存"));
    // The whole toast is compared: a failed reading begins with the same words but adds a colon
    // and a detail. Waiting for it first gives a sheet time to appear before the checks below.
    ASSERT_TRUE(WaitUntil([] { return toast() == QStringLiteral("获取文案失败"); }, 8000));
    for (QWidget* w : QApplication::allWidgets()) EXPECT_FALSE(qobject_cast<CateWidget*>(w) && w->isVisible());
    EXPECT_TRUE(requestsTo("/api/PublishWork").empty());
}

// Follows a save from the button to the server: page text, category sheet, publish request, new
// user, and a PUT for the work just created.
TEST_F(PageToolsTest, SavingPublishesThePageAsAPrivateWorkWithItsAudio) {
    // Fixed lists stand in for the sheet's two lookups: subject 20 from the first, categories 200
    // and 201 from the second. The grade and subject ids set below match them, so the sheet has a
    // full selection to start from.
    CateWidgetStore::loaders() = {[](qint64) -> QCoro::Task<Json> { co_return listReply({{20, "语文"}}); },
                                  [](qint64) -> QCoro::Task<Json> { co_return listReply({{200, "课文"}, {201, "有声课本"}}); }};
    GlobalStore::getInstance().gradeList = {IdNameModel(2, QStringLiteral("二年级"))};
    UserTools::instance()->setPublishGradeId(2);
    UserTools::instance()->setPublishSubjectId(20);
    auto viewer = openBook(QStringLiteral("save.pdf"), 3);
    answerVision(QStringLiteral("春天来了，小草发芽了。"));
    ASSERT_TRUE(run(viewer->getWenAn()).has_value());
    // The prepared vision answer is no longer needed; the publish below gets the server's own
    // reply.
    _server->clearFaults();
    // Taken before the page turns. Asking the viewer later would give the key of page 4, and the
    // title check would then compare with the wrong page.
    const QString base = viewer->msgIdBase();
    // Audio read for the page earlier goes with the work.
    QDir().mkpath(TTSUtil::audioFolderPath());
    const QString audio = TTSUtil::audioFolderPath() + QLatin1Char('/') + TTSUtil::messageFileName(base);
    QFile mp3(audio);
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    mp3.write(QByteArray(2048, '\x55'));
    mp3.close();

    press(*viewer, QStringLiteral("保存"));
    CateWidget* sheet = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        // The lists are loaded by coroutines, so the sheet can exist before they are filled.
        // Saving is possible only once there is a category to select.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* c = qobject_cast<CateWidget*>(w); c && !c->store()->detailList().isEmpty()) sheet = c;
        return sheet != nullptr;
    }, 8000));
    // The preselected category is the second entry of the list, so simply taking the first one
    // would fail here.
    EXPECT_EQ(sheet->store()->selectDetail().name, QStringLiteral("有声课本"));
    // The page turns before the category is chosen: the page pressed on is saved.
    viewer->jumpToNextSearchResult();
    sheet->_save();
    ASSERT_TRUE(WaitUntil([] { return toast() == QStringLiteral("已保存成功！"); }, 8000));
    const auto published = requestsTo("/api/PublishWork");
    ASSERT_EQ(published.size(), 1u);
    std::map<std::string, std::string> parts;
    for (auto& p : published.front()["parts"]) parts[p["name"]] = p.value("text", std::string("<file>"));
    EXPECT_EQ(parts["Title"], base.toStdString());
    EXPECT_EQ(parts["Status"], "10");
    // The category is sent as names joined by commas: grade, subject and the selected category,
    // not their ids.
    EXPECT_EQ(parts["MyWorkCategory"], "二年级,语文,有声课本");
    EXPECT_EQ(parts["WenAn"], "春天来了，小草发芽了。");
    EXPECT_EQ(parts["File"], "<file>");
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
    // Sent without a user: the server's new user is adopted.
    EXPECT_GT(UserTools::instance()->userId().toLongLong(), 0);
    // The success toast does not prove that the PUT has been sent, so it gets a wait of its own.
    // The slash at the end of the prefix requires a path below PublishWork.
    ASSERT_TRUE(WaitUntil([] {
        for (auto& e : _server->requests())
            if (e.value("method", "") == "PUT" && e.value("decodedPath", "").rfind("/api/PublishWork/", 0) == 0) return true;
        return false;
    }, 8000));
    QFile::remove(audio);
}

// Calls the save step directly with a fixed text, category and picture, so the only things that
// change are who is logged in and which user id the server returns.
TEST_F(PageToolsTest, TheServersUserIsAdoptedOnlyForAWorkSentWithoutOne) {
    auto viewer = openBook(QStringLiteral("identity.pdf"), 3);
    auto image = run(savePdfPageAsImage(sciencePath(), 3));
    ASSERT_TRUE(image);
    struct Case {
        const char* name;
        qint64 user;  // 0: nobody logged in
        // Kept as JSON so that a case can send the id as a number or as text. The number 77 is
        // adopted, the text "77" is not, and user 7 stays 7 when the server answers 77.
        Json replyUserId;
        qint64 after;
    };
    const Case cases[] = {
        {"no user, a positive id", 0, 77, 77},
        {"no user, an id as text", 0, "77", 0},
        {"no user, zero", 0, 0, 0},
        {"a user", 7, 77, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::waitFor(UserTools::instance()->delectUserData());
        if (c.user > 0) {
            UserInfo user;
            user.id = c.user;
            UserTools::instance()->setUserData(user);
        }
        _server->clearFaults();
        // The pattern ends at PublishWork, so it does not catch requests for a single work such as
        // a PUT with an id.
        ASSERT_TRUE(_server->failWithBody(QStringLiteral("^/api/PublishWork$"), 200,
                                          Json::parse(Json({{"code", 0}, {"msg", ""}, {"data", {{"id", 0}, {"userId", c.replyUserId}}}}).dump())));
        // The cases end with the same toast. Clearing it keeps the wait below from passing on the
        // message of the case before.
        platform::DialogService::instance().toast(QString(), 1);
        run(viewer->_performSave(viewer->msgIdBase(), QStringLiteral("页文"), QStringLiteral("二年级,语文,有声课本"), image));
        ASSERT_TRUE(WaitUntil([] { return toast() == QStringLiteral("已保存成功！"); }, 8000));
        EXPECT_EQ(UserTools::instance()->userId().toLongLong(), c.after);
    }
    // A publish that fails says so and leaves no loading overlay.
    _server->clearFaults();
    ASSERT_TRUE(_server->fail(QStringLiteral("^/api/PublishWork$"), 500));
    run(viewer->_performSave(viewer->msgIdBase(), QStringLiteral("页文"), QStringLiteral("二年级,语文,有声课本"), image));
    ASSERT_TRUE(WaitUntil([] { return toast() == QStringLiteral("发布出错了"); }, 15000));
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

// The page can turn while an answer is on its way, so the key has to be fixed when the question is
// asked. Both the page text and a tool's answer are checked.
TEST_F(PageToolsTest, AnAnswerThatComesAfterAPageTurnIsFiledUnderThePageItWasAskedOn) {
    struct Case {
        const char* tool;  // null: the page text
        const char* suffix;
    };
    const Case cases[] = {{nullptr, "_wen"}, {"讲解重点", "_learning_point"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        _server->clearFaults();
        answerVision(QStringLiteral("迟到的回答内容"));
        // Set after answerVision, which would have cleared it. The 1500 ms leave time to turn the
        // page while the answer is held.
        ASSERT_TRUE(_server->delay(QStringLiteral("^/api/Alicloud/"), 1500));
        auto viewer = openBook(QStringLiteral("late%1.pdf").arg(n++), 3);
        // Both keys are worked out while page 3 is open: the first from the current page, the
        // second by naming page 4.
        const QString page3 = viewer->msgIdBase(), page4 = MyPdfViewer::msgIdBase(viewer->displayName(), 4);
        // Only the page text case has a task to hold, hence the optional. A QCoro task starts
        // running when it is created, so the request goes out although nothing waits for the task
        // here.
        std::optional<QCoro::Task<std::optional<QString>>> reading;
        if (c.tool) press(*viewer, QString::fromUtf8(c.tool));
        else reading.emplace(viewer->getWenAn());
        // The question is out (the answer is held by the server).
        auto& dialogs = platform::DialogService::instance();
        // The two cases show their wait differently: a tool opens the answer dialog, while the
        // page text puts up the loading overlay.
        ASSERT_TRUE(WaitUntil([&] { return c.tool ? dialogs.isShown(QStringLiteral("AIDialog")) : dialogs.isLoading(); }, 5000));
        // No search is running, so this call turns to the next page, from 3 to 4, as the next
        // check confirms.
        viewer->jumpToNextSearchResult();
        ASSERT_EQ(viewer->currentPage(), 4);
        ASSERT_TRUE(WaitUntil([&] { return stored(page3 + QString::fromUtf8(c.suffix)).has_value(); }, 10000));
        EXPECT_EQ(stored(page3 + QString::fromUtf8(c.suffix)), QStringLiteral("迟到的回答内容"));
        EXPECT_FALSE(stored(page4 + QString::fromUtf8(c.suffix)).has_value());
        // A tool's answer is also recorded in a page text, so the text entry of page 4 is checked
        // as well as the tool's own entry.
        EXPECT_FALSE(stored(page4 + QStringLiteral("_wen")).has_value());
        EXPECT_NE(viewer->pageText(), QStringLiteral("迟到的回答内容")) << "page 4 shows page 3's text";
        platform::DialogService::instance().dismiss();
    }
}

// Follows the picture files through three pages and two viewers: where they lie, who can read
// them, when they are deleted, and what happens when an older drawing finishes after a newer one.
TEST_F(PageToolsTest, ThePagePictureIsAPrivateFileOfItsOwnAndTheLastPageShownWins) {
    auto engine = std::make_shared<GatedEngine>();
    // Has to be in place before the first viewer opens its book, or the real engine would draw
    // page 2 without a pause.
    platform::Services::provide<platform::PdfEngine>(engine);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    auto viewer = openBook(QStringLiteral("pictures.pdf"), 1);
    // A viewer can be ready before its page picture exists, so the picture gets a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return viewer->pageImage() != nullptr; }, 8000));
    const QString first = viewer->pageImage()->path();
    EXPECT_TRUE(first.startsWith(cache + QLatin1Char('/'))) << first.toStdString();
    EXPECT_FALSE(first.startsWith(documents));
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/temp_page.png")));
    // The mask keeps just the read rights of the group and of others; 0 means that neither is set.
    EXPECT_EQ(QFileInfo(first).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Another viewer's picture of the same page is a file of its own.
    auto other = openBook(QStringLiteral("pictures.pdf"), 1);
    ASSERT_TRUE(WaitUntil([&] { return other->pageImage() != nullptr; }, 8000));
    EXPECT_NE(other->pageImage()->path(), first);
    const QString otherPath = other->pageImage()->path();
    other.reset();
    EXPECT_FALSE(QFileInfo::exists(otherPath)) << "the viewer's picture goes with it";

    // Page 2's drawing is held; the pupil goes on to page 3 meanwhile.
    viewer->jumpToNextSearchResult();
    ASSERT_EQ(viewer->currentPage(), 2);
    EXPECT_EQ(viewer->pageImage(), nullptr) << "the picture of the page left went at once";
    EXPECT_FALSE(QFileInfo::exists(first));
    // The drawing of page 2 must have begun before the page turns again. Otherwise it might not be
    // drawn at all, and there would be no late picture to test.
    ASSERT_TRUE(WaitUntil([&] { return engine->heldStarted.load() > 0; }, 8000));
    viewer->jumpToNextSearchResult();
    ASSERT_TRUE(WaitUntil([&] { return viewer->pageImage() != nullptr; }, 8000));
    // Page 3 got its picture while page 2 was still held, so a slow drawing does not block the
    // next one. Its path is kept to show later that the late picture did not replace it.
    const QString third = viewer->pageImage()->path();
    engine->released = true;
    // This says that the drawing is over, not that its result has been dealt with, so the folder
    // is polled below.
    ASSERT_TRUE(WaitUntil([&] { return engine->heldDone.load() > 0; }, 8000));
    // Page 2's late picture is dropped with its file.
    const QDir folder(QFileInfo(third).absolutePath());
    // The folder may hold one file only, the picture of page 3. A leftover from page 1, page 2 or
    // the second viewer would make the list longer.
    EXPECT_TRUE(WaitUntil([&] { return folder.entryList(QDir::Files) == QStringList{QFileInfo(third).fileName()}; }, 8000))
        << folder.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    ASSERT_NE(viewer->pageImage(), nullptr);
    EXPECT_EQ(viewer->pageImage()->path(), third);
    const QImage shown(third);
    // Index 2 is page 3, drawn at the same 144 dpi as the page pictures, so size and pixels can be
    // compared exactly.
    const QImage expected = platform::QtPdfEngine().open(sciencePath())->render(2, 144);
    EXPECT_EQ(shown.size(), expected.size());
    // QImage compares equal only in matching formats, and a loaded file may have another one than
    // a fresh drawing, so both are converted first.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    viewer.reset();
    EXPECT_FALSE(QFileInfo::exists(third));
}

}  // namespace

namespace {

// Checks by geometry that the menu fits into the viewer and covers none of the search and page
// controls, and that its tools do not overlap, from a tall window down to 360 pixels.
TEST_F(PageToolsTest, TheToolMenuStaysOverThePageAtEveryHeight) {
    // The user id set below equals this one, which makes all seven tools appear; the count further
    // down depends on it.
    DeploySettings::set(QStringLiteral("developerUserId"), "7");
    UserInfo user;
    user.id = 7;
    UserTools::instance()->setUserData(user);
    auto viewer = openBook(QStringLiteral("menu.pdf"), 3);
    for (int height : {900, 620, 480, 360}) {
        SCOPED_TRACE(height);
        viewer->resize(400, height);
        // Moving the tools to fit the new size can take events that are still queued, so they are
        // handled before any position is read.
        QTest::qWait(0);
        QApplication::processEvents();
        auto* menu = viewer->findChild<QWidget*>(QStringLiteral("pdfToolMenu"));
        // geometry() is relative to the menu's parent, taken here to be the viewer. The controls
        // and tools are mapped to the viewer instead, because they may be nested deeper.
        const QRect menuRect = menu->geometry();
        EXPECT_TRUE(viewer->rect().contains(menuRect)) << menuRect.y() << " " << menuRect.height();
        for (const char* control : {"pdfSearchField", "pdfPageChooser", "pdfPageCounter", "pdfNextHit"}) {
            auto* w = viewer->findChild<QWidget*>(QString::fromLatin1(control));
            const QRect where(w->mapTo(viewer.get(), QPoint(0, 0)), w->size());
            EXPECT_FALSE(where.intersects(menuRect)) << control;
        }
        QList<QRect> buttons;
        for (auto* b : viewer->findChildren<QToolButton*>(QStringLiteral("pdfTool"))) {
            ASSERT_TRUE(b->isVisible()) << b->toolTip().toStdString();
            const QRect r(b->mapTo(viewer.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(menuRect.contains(r)) << b->toolTip().toStdString();
            // Each tool is compared with those before it, so every pair is checked once and the
            // first tool has nothing to compare with.
            for (const QRect& other : buttons) EXPECT_FALSE(other.intersects(r)) << b->toolTip().toStdString();
            buttons.append(r);
        }
        EXPECT_EQ(buttons.size(), 7);
        // The menu's button stays in the corner, 16 pixels from both edges.
        auto* toggle = viewer->findChild<QToolButton*>(QStringLiteral("pdfMenuToggle"));
        const QRect corner(toggle->mapTo(viewer.get(), QPoint(0, 0)), toggle->size());
        // right() of a QRect is the last pixel inside it, hence the extra 1: in a viewer 400 wide,
        // a right() of 383 leaves 400 - 383 - 1 = 16.
        EXPECT_EQ(viewer->width() - corner.right() - 1, 16);
        EXPECT_EQ(viewer->height() - corner.bottom() - 1, 16);
    }
}

// The indicator depends on two things, the voice and the menu: it shows only while the voice
// speaks and the menu is open. The test changes one at a time and then ends the speech in both
// ways, by a tap and by itself.
TEST_F(PageToolsTest, WhileTheSystemVoiceSpeaksItsAnimationTopsTheOpenMenuAndATapOnItStopsTheVoice) {
    auto voice = std::make_shared<FakeTts>();
    // Provided before the viewer is opened, so the viewer finds the fake voice from the start.
    platform::Services::provide<platform::TextToSpeech>(voice);
    auto viewer = openBook(QStringLiteral("voice.pdf"), 2);
    auto* indicator = viewer->findChild<QPushButton*>(QStringLiteral("pdfReadAloudIndicator"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->isVisible());

    voice->speak(QStringLiteral("page two"));
    ASSERT_TRUE(WaitUntil([&] { return indicator->isVisible(); }));
    // Above the tools, inside the viewer.
    auto* menu = viewer->findChild<QWidget*>(QStringLiteral("pdfToolMenu"));
    const QRect shown(indicator->mapTo(viewer.get(), QPoint(0, 0)), indicator->size());
    EXPECT_TRUE(viewer->rect().contains(menu->geometry()));
    for (auto* b : viewer->findChildren<QToolButton*>(QStringLiteral("pdfTool"))) {
        // No developer is logged in here, so some tools may be hidden, and the place of a hidden
        // one says nothing about the layout.
        if (b->isVisible()) {
            EXPECT_LT(shown.bottom(), b->mapTo(viewer.get(), QPoint(0, 0)).y()) << b->toolTip().toStdString();
        }
    }
    // Only while the menu is open.
    auto* toggle = viewer->findChild<QToolButton*>(QStringLiteral("pdfMenuToggle"));
    toggle->click();
    EXPECT_FALSE(indicator->isVisible());
    // The voice went on while the menu was closed, so opening the menu has to bring the indicator
    // back without a new speak().
    toggle->click();
    EXPECT_TRUE(indicator->isVisible());

    indicator->click();
    // One tap must give exactly one stop call; the shared speech status has to follow, and the
    // indicator goes without waiting for an event.
    EXPECT_EQ(voice->calls.count(QStringLiteral("stop")), 1);
    EXPECT_EQ(GlobalStore::getInstance().ttsRequestStore()->ttsStatus(), ChatTTsStatus::stop);
    EXPECT_FALSE(indicator->isVisible());

    // A reading that ends by itself takes the animation away too.
    voice->speak(QStringLiteral("again"));
    ASSERT_TRUE(WaitUntil([&] { return indicator->isVisible(); }));
    voice->finishUtterance();
    EXPECT_FALSE(indicator->isVisible());
    // SetUp provides the PDF engine again but not the voice, so the fake is taken out here and
    // does not reach the next test.
    platform::Services::provide<platform::TextToSpeech>(nullptr);
}

// Saves pictures of the viewer in its main states for a person to look at. Its checks only make
// sure that each state is reached; without the folder variable it is skipped.
TEST_F(PageToolsTest, ScreensForALook) {
    const QString dir = qEnvironmentVariable("FERROLUX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "FERROLUX_SHOTS_DIR not set";
    QDir().mkpath(dir);
    // The developer account, so that every tool shows.
    DeploySettings::set(QStringLiteral("developerUserId"), "7");
    UserInfo user;
    user.id = 7;
    UserTools::instance()->setUserData(user);
    CateWidgetStore::loaders() = {[](qint64) -> QCoro::Task<Json> { co_return listReply({{20, "语文"}}); },
                                  [](qint64) -> QCoro::Task<Json> { co_return listReply({{200, "课文"}, {201, "有声课本"}}); }};
    GlobalStore::getInstance().gradeList = {IdNameModel(2, QStringLiteral("二年级"))};
    UserTools::instance()->setPublishGradeId(2);
    UserTools::instance()->setPublishSubjectId(20);
    auto& dialogs = platform::DialogService::instance();
    // The dialogs are moved into the local window so that they appear in the pictures. The earlier
    // host is remembered and put back at the end, before the window is destroyed.
    QWidget* previousHost = dialogs.host();
    QWidget window;
    window.resize(400, 760);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    const QString path = _books.path() + QStringLiteral("/四年级科学上册.pdf");
    ASSERT_TRUE(QFile::copy(sciencePath(), path));
    // The window is the parent and deletes the viewer, so the raw pointer is not freed here.
    auto* viewer = new MyPdfViewer(path, 3, &window);
    column->addWidget(viewer);
    window.show();
    dialogs.install(&window);
    ASSERT_TRUE(WaitUntil([&] { return viewer->isViewerReady() && viewer->pageImage(); }, 8000));
    auto shot = [&](const QString& name) {
        // qWait keeps the event loop running, so layout, painting and short animations can finish
        // before the window is grabbed.
        QTest::qWait(400);
        window.grab().save(dir + u'/' + name + QStringLiteral(".png"));
    };
    shot(QStringLiteral("textbook-tools"));
    window.resize(400, 480);
    shot(QStringLiteral("textbook-tools-short"));
    window.resize(400, 760);
    answerVision(QStringLiteral("第3课 植物的光合作用\n植物需要阳光。\n植物需要水和空气。"));
    press(*viewer, QStringLiteral("显示内容"));
    ASSERT_TRUE(WaitUntil([&] { return dialogs.dialogCount() > 0; }, 8000));
    shot(QStringLiteral("textbook-content"));
    // Closes whatever is open, so the next wait on the dialog count can be met only by a new
    // dialog.
    while (dialogs.dismiss()) {
    }
    // Saving needs a stored page text. Showing the content above has read and stored one, so the
    // sheet opens and the failure toast does not appear.
    press(*viewer, QStringLiteral("保存"));
    ASSERT_TRUE(WaitUntil([&] { return dialogs.dialogCount() > 0; }, 8000));
    shot(QStringLiteral("textbook-save"));
    while (dialogs.dismiss()) {
    }
    viewer->findChild<QToolButton*>(QStringLiteral("pdfMenuToggle"))->click();
    shot(QStringLiteral("textbook-menu-closed"));
    dialogs.install(previousHost);
}

}  // namespace

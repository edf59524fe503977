// The input bar: what it sends and when, the picture it attaches, and the whole listening
// road of the voice sheet driven by a fake recogniser.
#include <QImage>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/plugins/speech_recognition.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "view/translate_ai/ai_chat_bottom.h"
#include "view/translate_ai/record_widget.h"

using ferrolux_test::WaitUntil;

namespace {

// A recogniser the test speaks through: results and statuses come when the test says so.
class FakeRecogniser : public platform::SpeechRecognition {
public:
    // Tests set this before the sheet opens; available() hands it straight back, so false plays a
    // device without recognition.
    bool isAvailable = true;
    // When true, listen() still records the attempt, then emits an error and returns false without
    // ever reporting "listening".
    bool failListen = false;
    // Holds one entry per listen() call, refused ones included. openSheet() waits on this list, so
    // it also returns when listening fails to start.
    QList<platform::ListenOptions> listens;
    int stops = 0, cancels = 0;
    bool listening = false;

    bool available() const override { return isAvailable; }
    QString unavailableReason() const override { return QStringLiteral("no engine"); }
    bool listen(const platform::ListenOptions& options) override {
        listens.append(options);
        if (failListen) {
            // The return value carries no reason, so the text reaches the sheet through this
            // signal; the failure table expects it inside the toast.
            Q_EMIT error(QStringLiteral("audio device busy"));
            return false;
        }
        // The flag is set before the signal, so a slot that asks isListening() while handling the
        // status already gets true.
        listening = true;
        Q_EMIT statusChanged(QStringLiteral("listening"));
        return true;
    }
    void stop() override {
        ++stops;
        // An idle stop is counted but emits nothing, so stopping twice reports "done" once.
        if (!listening) return;
        listening = false;
        Q_EMIT statusChanged(QStringLiteral("done"));
    }
    // Unlike stop(), this emits no status: whoever cancels gets no "done" to react to.
    void cancel() override {
        ++cancels;
        listening = false;
    }
    bool isListening() const override { return listening; }

    // Every result goes out with false as its second argument, so the sending tests show that
    // words heard this way are enough to be sent.
    void hear(const QString& words) { Q_EMIT result(words, false); }
    // Plays an engine that falls silent by itself: the status is "notListening" instead of "done",
    // and stops does not grow.
    void pause() {
        listening = false;
        Q_EMIT statusChanged(QStringLiteral("notListening"));
    }
    void fail(const QString& message) {
        listening = false;
        Q_EMIT error(message);
    }
};

// One call of the bar's send callback. A nullopt image means no picture was attached.
struct Sent {
    QString text;
    std::optional<QString> image;
};

class InputBar : public ::testing::Test {
protected:
    // Runs once for the whole suite. The zh_CN strings must be loaded because the tests compare
    // toasts and button labels with literal Chinese text.
    static void SetUpTestSuite() {
        platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
        S::loadName(QStringLiteral("zh_CN"));
        ferrolux_test::StartAppServices();
    }
    // Every test gets a fresh recogniser, so its counters and its list of listens start from
    // nothing.
    void SetUp() override {
        recogniser = std::make_shared<FakeRecogniser>();
        platform::Services::provide<platform::SpeechRecognition>(recogniser);
        // The callback writes into the fixture, so the bar must not outlive it; TearDown()
        // destroys the bar while the list still exists.
        bar = std::make_unique<AiChatBottom>([this](const QString& text, const std::optional<QString>& image) {
            sent.append({text, image});
        });
        bar->resize(480, 70);
        // isVisible() is true only when the parents are shown too, so the visibility checks depend
        // on the bar itself being on screen.
        bar->show();
    }
    void TearDown() override {
        // The dialog service is shared by all tests, so open dialogs are dismissed until it
        // reports none left; otherwise one would leak into the next test.
        while (platform::DialogService::instance().dismiss()) {}
        // A short turn of the event loop lets deferred work from the dismissals run before the bar
        // is destroyed.
        QTest::qWait(10);
        bar.reset();
        platform::Services::remove<platform::SpeechRecognition>();
    }
    auto& dialogs() { return platform::DialogService::instance(); }

    // Opens the voice sheet and waits until it listens (or closes).
    RecordWidget* openSheet() {
        bar->showRecordDialog();
        // The pointer is taken before the wait because the sheet may close itself meanwhile.
        // Callers must check that it is still shown before using it in such cases.
        RecordWidget* sheet = bar->recordSheet();
        // The wait ends on a listen() call, a vanished sheet or a hidden one. Since listens is
        // never cleared, a second opening with the same recogniser would return at once.
        WaitUntil([&] { return !recogniser->listens.isEmpty() || !bar->recordSheet() || !bar->recordSheet()->isVisible(); },
                  15000);
        return sheet;
    }
    bool sheetShown() const { return bar->recordSheet() && bar->recordSheet()->isVisible(); }
    // Needs an existing sheet, as nothing here checks for null. The same button resets or
    // continues, and its text tells which of the two a press will do.
    QString leftButton() const { return bar->recordSheet()->findChild<QPushButton*>(QStringLiteral("recordLeft"))->text(); }

    std::shared_ptr<FakeRecogniser> recogniser;
    std::unique_ptr<AiChatBottom> bar;
    QList<Sent> sent;
};

TEST_F(InputBar, TheBarOpensOnTheVoiceRowAndSwitchesToTheTextRow) {
    EXPECT_TRUE(bar->voiceMode());
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("toTextRow")), Qt::LeftButton);
    EXPECT_FALSE(bar->voiceMode());
    EXPECT_TRUE(bar->field()->isVisible());
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("toVoiceRow")), Qt::LeftButton);
    EXPECT_TRUE(bar->voiceMode());
}

TEST_F(InputBar, SendingTable) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(QImage(10, 10, QImage::Format_RGB32).save(picture));
    struct Case {
        const char* what;
        QString typed;
        bool withPicture;
        bool sends;
        QString sentText;
        // In a row that sends nothing this equals the typed text, which proves that a refused send
        // does not clear the field.
        QString fieldAfter;
    };
    const Case cases[] = {
        {"blanks only, no picture: nothing, the field keeps them", QStringLiteral("   "), false, false, {}, QStringLiteral("   ")},
        {"text is trimmed", QStringLiteral("  你好 \n"), false, true, QStringLiteral("你好"), QString()},
        {"a picture goes with an empty text", QString(), true, true, QString(), QString()},
        {"a picture and a text go together", QStringLiteral("看图"), true, true, QStringLiteral("看图"), QString()},
    };
    // The bar opens on the voice row, so the field and the send button have to be brought up
    // first.
    bar->setVoiceMode(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        // Set or cleared in every row, because all rows share one bar and a picture left by an
        // earlier row would change the outcome.
        bar->setPickedImage(c.withPicture ? std::optional<QString>(picture) : std::nullopt);
        bar->field()->setPlainText(c.typed);
        QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
        // An assertion that stops the test here, since sent[0] below would be out of range on an
        // empty list.
        ASSERT_EQ(sent.size(), c.sends ? 1 : 0);
        if (c.sends) {
            EXPECT_EQ(sent[0].text, c.sentText);
            EXPECT_EQ(sent[0].image, c.withPicture ? std::optional<QString>(picture) : std::nullopt);
            // Sending has to use up the picture and hide its thumbnail, or it would go out again
            // with the next message.
            EXPECT_FALSE(bar->pickedImage().has_value());
            EXPECT_FALSE(bar->findChild<QWidget*>(QStringLiteral("pickedThumbnail"))->isVisible());
        }
        EXPECT_EQ(bar->field()->toPlainText(), c.fieldAfter);
    }
}

TEST_F(InputBar, EnterSendsAndShiftEnterBreaksTheLine) {
    bar->setVoiceMode(false);
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), QStringLiteral("line one"));
    // Shift+Enter must stay an editing key. toPlainText() gives the break as \n, so the field
    // reads "line one\nline two" and nothing has been sent yet.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(bar->field(), QStringLiteral("line two"));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(bar->field()->toPlainText(), QStringLiteral("line one\nline two"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].text, QStringLiteral("line one\nline two"));
    EXPECT_TRUE(bar->field()->toPlainText().isEmpty());
}

TEST_F(InputBar, APictureIsScaledToAtMost1024PixelsIntoANewJpegFile) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(QImage(3000, 1500, QImage::Format_ARGB32).save(big));
    // This folder does not exist yet, so scalePicture() has to create it before writing.
    const QString folder = dir.filePath(QStringLiteral("cache"));
    const auto first = QCoro::waitFor(AiChatBottom::scalePicture(big, folder));
    const auto second = QCoro::waitFor(AiChatBottom::scalePicture(big, folder));
    ASSERT_TRUE(first && second);
    // The same source scaled twice must give two paths, so the second result cannot overwrite the
    // first.
    EXPECT_NE(*first, *second);
    QImageReader reader(*first);
    EXPECT_EQ(reader.format(), "jpeg");
    // The longer side sets the factor: 3000 becomes 1024, and 1500 * 1024 / 3000 = 512 keeps the
    // proportions.
    EXPECT_EQ(reader.size(), QSize(1024, 512));
    // A small picture keeps its size; a file that is no picture gives nothing.
    const QString small = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(QImage(300, 200, QImage::Format_RGB32).save(small));
    const auto kept = QCoro::waitFor(AiChatBottom::scalePicture(small, folder));
    ASSERT_TRUE(kept);
    EXPECT_EQ(QImageReader(*kept).size(), QSize(300, 200));
    // The name ends in .jpg but the content is plain text, so the refusal has to come from
    // decoding and not from the extension.
    QFile text(dir.filePath(QStringLiteral("text.jpg")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    EXPECT_FALSE(QCoro::waitFor(AiChatBottom::scalePicture(text.fileName(), folder)).has_value());
}

TEST_F(InputBar, SpokenWordsAreSentWithThePictureAndTheSheetCloses) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(QImage(10, 10, QImage::Format_RGB32).save(picture));
    bar->setPickedImage(picture);
    RecordWidget* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(recogniser->listens.size(), 1);
    // The strings were loaded as zh_CN, while the recogniser is given the hyphenated form.
    EXPECT_EQ(recogniser->listens[0].localeId, QStringLiteral("zh-CN"));
    EXPECT_TRUE(recogniser->listens[0].partialResults);
    EXPECT_EQ(recogniser->listens[0].pauseForMs, 3000);
    EXPECT_EQ(recogniser->listens[0].listenForMs, 60000);
    EXPECT_TRUE(sheet->animating());
    recogniser->hear(QStringLiteral("今天"));
    // A later result replaces the earlier one. Were they joined, the message would begin with "今天"
    // twice.
    recogniser->hear(QStringLiteral("今天天气怎么样"));
    EXPECT_TRUE(sent.isEmpty());
    sheet->pressFinish();
    // Sending comes after a finishing wait, not inside pressFinish(), so it is polled for.
    ASSERT_TRUE(WaitUntil([&] { return !sent.isEmpty(); }, 15000));
    EXPECT_EQ(sent[0].text, QStringLiteral("今天天气怎么样"));
    EXPECT_EQ(sent[0].image, std::optional<QString>(picture));
    EXPECT_FALSE(bar->pickedImage().has_value());
    EXPECT_TRUE(WaitUntil([&] { return !sheetShown(); }, 15000));
    EXPECT_EQ(dialogs().dialogCount(), 0);
}

TEST_F(InputBar, AfterAPauseTheWordsStayAndResetDiscardsThem) {
    RecordWidget* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    recogniser->hear(QStringLiteral("hello"));
    recogniser->pause();
    // The "notListening" status alone ends the animation; the words heard so far are kept for a
    // later finish or reset.
    EXPECT_FALSE(sheet->animating());
    EXPECT_EQ(sheet->recognizedText(), QStringLiteral("hello"));
    EXPECT_EQ(leftButton(), QStringLiteral("重置"));
    sheet->pressLeft();  // reset
    ASSERT_TRUE(WaitUntil([&] { return sheet->stopped(); }, 15000));
    EXPECT_TRUE(sheet->recognizedText().isEmpty());
    EXPECT_EQ(leftButton(), QStringLiteral("继续"));
    // "继续" listens again from an empty text.
    sheet->pressLeft();
    // The first listen came from opening the sheet, the second from this press, and it happens
    // before pressLeft() returns.
    EXPECT_EQ(recogniser->listens.size(), 2);
    EXPECT_FALSE(sheet->stopped());
    EXPECT_TRUE(sheet->animating());
    recogniser->hear(QStringLiteral("again"));
    sheet->pressFinish();
    ASSERT_TRUE(WaitUntil([&] { return !sent.isEmpty(); }, 15000));
    // The reset text must not come back: "hello" was discarded, so the second round sends "again"
    // alone.
    EXPECT_EQ(sent[0].text, QStringLiteral("again"));
}

TEST_F(InputBar, FailuresOfTheVoiceSheet) {
    struct Case {
        const char* what;
        // Either function may be null; an empty std::function tests as false and is skipped below.
        std::function<void(FakeRecogniser&)> before;  // set-up before the sheet opens
        std::function<void(FakeRecogniser&, RecordWidget&)> during;
        // The four expected toasts all differ, so one left over from the previous row cannot
        // satisfy the wait.
        QString toast;
        bool sheetStays;
    };
    const Case cases[] = {
        {"recognition unavailable", [](FakeRecogniser& r) { r.isAvailable = false; }, nullptr,
         QStringLiteral("语音识别不可用，请检查麦克风权限"), false},
        {"listening cannot start", [](FakeRecogniser& r) { r.failListen = true; }, nullptr,
         QStringLiteral("启动语音识别失败: audio device busy"), true},
        {"permission error", nullptr, [](FakeRecogniser& r, RecordWidget&) { r.fail(QStringLiteral("error_permission denied")); },
         QStringLiteral("请允许麦克风权限"), true},
        {"finish with nothing heard", nullptr, [](FakeRecogniser&, RecordWidget& s) { s.pressFinish(); },
         QStringLiteral("未识别到语音内容"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sheet that stayed open in the previous row is removed before its recogniser is
        // replaced.
        while (dialogs().dismiss()) {}
        QTest::qWait(10);
        // A new fake has an empty listens list, without which openSheet() would stop waiting too
        // early.
        recogniser = std::make_shared<FakeRecogniser>();
        platform::Services::provide<platform::SpeechRecognition>(recogniser);
        if (c.before) c.before(*recogniser);
        RecordWidget* sheet = openSheet();
        if (c.during) {
            // In the rows that act on the sheet it must still be open, as the pointer is
            // dereferenced next.
            ASSERT_TRUE(sheetShown());
            c.during(*recogniser, *sheet);
        }
        ASSERT_TRUE(WaitUntil([&] { return dialogs().currentToast() == c.toast; }, 15000)) << dialogs().currentToast().toStdString();
        // A sheet that goes is awaited; one that stays gets the finishing wait and more.
        if (c.sheetStays) {
            // Waiting past the finishing delay catches a sheet that would close late instead of
            // staying.
            QTest::qWait(RecordWidget::kFinishWaitMs + 100);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return !sheetShown(); }, 15000));
        }
        EXPECT_EQ(sheetShown(), c.sheetStays);
        if (c.sheetStays) {
            EXPECT_TRUE(bar->recordSheet()->stopped());
            EXPECT_EQ(leftButton(), QStringLiteral("继续"));
        }
        EXPECT_TRUE(sent.isEmpty());
    }
}

TEST_F(InputBar, ASheetDismissedDuringTheFinishingWaitSendsNothing) {
    RecordWidget* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    recogniser->hear(QStringLiteral("不要发送"));
    sheet->pressFinish();
    // The dismissal has to fall inside the finishing wait, after the finish press but before the
    // words are sent.
    ASSERT_TRUE(WaitUntil([&] { return bar->recordSheet() && bar->recordSheet()->finishing(); }, 15000));
    ASSERT_TRUE(dialogs().dismiss());  // swiped away
    // Longer than the finishing wait, so a send that was still scheduled would have shown up by
    // now.
    QTest::qWait(RecordWidget::kFinishWaitMs + 300);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_GE(recogniser->cancels, 1);  // the recogniser was let go with the sheet
}

}  // namespace

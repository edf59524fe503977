// Pictures of the tutor's screens for a person to look at: runs only when
// FERROLUX_SHOTS_DIR names a folder (run it under Xvfb with QT_QPA_PLATFORM=xcb).
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/plugins/speech_recognition.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "support/test_env.h"
#include "tools/chat_tools.h"
#include "tutor_fixture.h"
#include "view/translate_ai/ai_chat_bottom.h"
#include "view/translate_ai/ai_chat_page.h"
#include "view/translate_ai/ai_dialog.h"

using namespace tutor_test;

namespace {

// A recogniser that listens and hears nothing, so that the voice sheet stays open.
class QuietRecogniser : public platform::SpeechRecognition {
public:
    // Both `available` and `isListening` stay true, so the fake looks like a recogniser in the
    // middle of a session for as long as it is provided.
    bool available() const override { return true; }
    QString unavailableReason() const override { return {}; }
    bool listen(const platform::ListenOptions&) override { return true; }
    void stop() override {}
    void cancel() override {}
    bool isListening() const override { return true; }
};

class Screens : public TutorTest {
protected:
    // The skip returns from SetUp at once, so without the variable neither the base set-up nor the
    // test body runs. The folder is made here because `shot` only writes files into it.
    void SetUp() override {
        dir = qEnvironmentVariable("FERROLUX_SHOTS_DIR");
        if (dir.isEmpty()) GTEST_SKIP() << "FERROLUX_SHOTS_DIR not set";
        TutorTest::SetUp();
        QDir().mkpath(dir);
    }
    // The wait runs the event loop for 400 ms, so pending layout, repaints and short transitions
    // can happen before the window is grabbed. `name` becomes the file name, so two shots with one
    // name would overwrite each other.
    void shot(QWidget* window, const QString& name) {
        QTest::qWait(400);
        window->grab().save(dir + u'/' + name + QStringLiteral(".png"));
    }
    QString dir;
};

// One window is carried through all the states in turn, and each step starts from what the step
// before left behind. An overlay or override has to be undone before the next shot, or it shows up
// in the later pictures.
TEST_F(Screens, TutorScreens) {
    QWidget* window = platform::DialogService::instance().host();
    ASSERT_NE(window, nullptr);
    window->resize(980, 730);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* grammar = new AiChatPage(MiravelType::grammar, window);
    layout->addWidget(grammar);
    shot(window, QStringLiteral("tutor-empty"));

    // `ask` returns once no answer is pending, so the second question is sent after the first has
    // finished and the picture holds both exchanges.
    ask(*grammar, QStringLiteral("she go to school yesterday"));
    ask(*grammar, QStringLiteral("apple"));
    shot(window, QStringLiteral("tutor-grammar"));
    // Both pages sit in the same layout, so a visible grammar page would share the window height
    // with the next one.
    grammar->hide();

    // The fixture switches the greeting off, so it is switched on before the page is built and off
    // again at the end of the test.
    ChatTools::instance()->setGreet(true);
    auto* askPage = new AiChatPage(MiravelType::ask, window);
    layout->addWidget(askPage);
    askPage->show();
    // Waiting 200 ms beyond the page's own delay gives the greeting time to appear before the
    // question is sent.
    QTest::qWait(AiChatPage::kGreetingDelayMs + 200);
    ask(*askPage, QStringLiteral("勾股定理的公式是什么"));
    askPage->bottom()->setVoiceMode(false);
    shot(window, QStringLiteral("tutor-ask"));

    // The temporary folder is deleted when this object goes out of scope. It is therefore declared
    // in the test body, so that the picked picture still exists on disk for the later shots of
    // this page.
    QTemporaryDir pictures;
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    picture.save(pictures.filePath(QStringLiteral("p.png")));
    askPage->bottom()->setPickedImage(pictures.filePath(QStringLiteral("p.png")));
    shot(window, QStringLiteral("tutor-ask-picture"));
    // The recogniser has to be registered before the record sheet is opened. It is removed again
    // once the sheet is closed.
    platform::Services::provide<platform::SpeechRecognition>(std::make_shared<QuietRecogniser>());
    askPage->bottom()->showRecordDialog();
    shot(window, QStringLiteral("tutor-voice-sheet"));
    platform::DialogService::instance().dismiss();
    platform::Services::remove<platform::SpeechRecognition>();

    // The page is already built and shown, so this picture also shows how a live page follows a
    // change of brightness. `std::nullopt` afterwards ends the override.
    ThemeStore::setBrightnessOverride(Brightness::dark);
    shot(window, QStringLiteral("tutor-ask-dark"));
    ThemeStore::setBrightnessOverride(std::nullopt);

    askPage->_showSetting();
    shot(window, QStringLiteral("tutor-settings"));
    platform::DialogService::instance().dismiss();

    TTSRequestStore* store = GlobalStore::getInstance().ttsRequestStore();
    // The answer is emptied before the dialog opens, so that text left in the store cannot appear
    // in the thinking picture.
    store->setAiAnswer(QString());
    AIDialog::open(QStringLiteral("这段课文讲了什么？"), QStringLiteral("k"), nullptr);
    shot(window, QStringLiteral("ask-ai-thinking"));
    // The answer is written straight to the store while the dialog is open, so the second picture
    // depends on the dialog following the store and not on a reply from the server.
    store->setAiAnswer(QStringLiteral("这段课文讲的是春天来了，小草发芽，燕子归来。\n\n作者用拟人的手法写出了春天的生机。"));
    shot(window, QStringLiteral("ask-ai-answer"));
    platform::DialogService::instance().dismiss();
    ChatTools::instance()->setGreet(false);
}

}  // namespace

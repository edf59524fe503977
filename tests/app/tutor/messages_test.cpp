// The message bubbles (their buttons and speaker), saving an answer as a work, the chat
// settings sheet and the ask-AI dialog's button row.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include "config/deploy_settings.h"
#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/plugins/url_launcher.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "tools/chat_tools.h"
#include "tools/user_tools.h"
#include "tutor_fixture.h"
#include "utils/tts_util.h"
#include "view/translate_ai/ai_dialog.h"
#include "view/translate_ai/setting_widget.h"
#include "view/translate_ai/text_message_widget.h"

using namespace tutor_test;
using ferrolux_test::WaitUntil;
using nlohmann::json;

namespace {

// The author id and the status decide which buttons a bubble gets; leaving the status out gives a
// message with none set.
ChatMessage message(const QString& id, const QString& author, const QString& text,
                    std::optional<MessageStatus> status = std::nullopt) {
    ChatMessage m;
    m.id = id;
    m.author.id = author;
    m.text = text;
    m.status = status;
    return m;
}

// Names come out in the order of this fixed list, with "loading" last, so expected lists must be
// written in the same order.
QStringList visibleButtons(const QWidget& view) {
    QStringList out;
    for (const char* name : {"speakerButton", "saveButton", "copyButton", "printButton"}) {
        auto* b = view.findChild<QPushButton*>(QString::fromLatin1(name));
        // The views are never shown, so isVisible() would be false for all buttons. isVisibleTo()
        // asks whether the button would show if its view did.
        if (b && b->isVisibleTo(&view)) out << QString::fromLatin1(name);
    }
    // The loading mark counts by its mere existence, not by its visibility.
    if (view.findChild<QWidget*>(QStringLiteral("messageLoading"))) out << QStringLiteral("loading");
    return out;
}

class Messages : public TutorTest {};

TEST_F(Messages, EachKindOfMessageShowsItsOwnButtons) {
    struct Case {
        const char* what;
        ChatMessage m;
        QStringList buttons;
    };
    // The greeting and the answer share an author and have no status, so the "local_" id sets them
    // apart: the greeting can be read aloud but not saved, copied or printed.
    const Case cases[] = {
        {"placeholder", message("p1", "client", "", MessageStatus::sending), {"loading"}},
        {"greeting", message("local_456", "client", "您好"), {"speakerButton"}},
        {"pupil", message("u1", "user", "问题", MessageStatus::seen), {"speakerButton", "copyButton"}},
        {"answer", message("a1", "client", "回答"), {"speakerButton", "saveButton", "copyButton", "printButton"}},
    };
    for (const Case& c : cases) {
        TextMessageWidget view(c.m, ChatTTsStatus::stop, nullptr, nullptr, QString(), false);
        EXPECT_EQ(visibleButtons(view), c.buttons) << c.what;
    }
}

TEST_F(Messages, TheSpeakerFollowsThePageState) {
    struct Case {
        ChatTTsStatus status;
        QString current;
        bool requesting;
        QString shown;
    };
    // A request for this message wins over playing: stop or playing with "a1" and true both give
    // "spinner". Another message's id gives "idle", whatever the status or the request flag.
    const Case cases[] = {
        {ChatTTsStatus::stop, "a1", true, "spinner"},     {ChatTTsStatus::playing, "a1", true, "spinner"},
        {ChatTTsStatus::playing, "a1", false, "playing"}, {ChatTTsStatus::playing, "other", false, "idle"},
        {ChatTTsStatus::stop, "other", true, "idle"},     {ChatTTsStatus::stop, "a1", false, "idle"},
    };
    const ChatMessage m = message("a1", "client", "回答");
    // One widget goes through all rows, so refresh() also has to undo the previous state, as when
    // "playing" is followed by "idle".
    TextMessageWidget view(m, ChatTTsStatus::stop, nullptr, nullptr, QString(), false);
    for (const Case& c : cases) {
        view.refresh(m, c.status, c.current, c.requesting);
        EXPECT_EQ(view.speakerState(), c.shown) << int(c.status) << " " << c.current.toStdString() << " " << c.requesting;
    }
}

TEST_F(Messages, ActionsOnAnEmptyTextRefuseAndCopyCopies) {
    int reads = 0;
    TextMessageWidget empty(message("a0", "client", ""), ChatTTsStatus::stop, nullptr,
                            [&](const QString&, const QString&) { ++reads; }, QString(), false);
    QTest::mouseClick(empty.findChild<QPushButton*>(QStringLiteral("speakerButton")), Qt::LeftButton);
    // An empty text must be refused before the callback runs, so the page is never asked to read
    // nothing.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("内容不能为空"));
    // Overwrites the refusal of the speaker button. Without it the same text would still be there,
    // and the check of the print button would pass whatever that button did.
    platform::DialogService::instance().toast(QStringLiteral("-"));
    QTest::mouseClick(empty.findChild<QPushButton*>(QStringLiteral("printButton")), Qt::LeftButton);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("内容不能为空"));

    TextMessageWidget answer(message("a1", "client", "可以复制的回答"), ChatTTsStatus::stop, nullptr,
                             [&](const QString& id, const QString& text) {
                                 // Both bubbles share this counter. It is still 0 after the empty
                                 // one, so the final 1 comes from the answer's speaker click
                                 // alone.
                                 ++reads;
                                 EXPECT_EQ(id, "a1");
                                 EXPECT_EQ(text, QStringLiteral("可以复制的回答"));
                             },
                             QString(), false);
    QTest::mouseClick(answer.findChild<QPushButton*>(QStringLiteral("copyButton")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("可以复制的回答"));
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("已复制"));
    QTest::mouseClick(answer.findChild<QPushButton*>(QStringLiteral("speakerButton")), Qt::LeftButton);
    EXPECT_EQ(reads, 1);
}

TEST_F(Messages, SavingPublishesQuestionAndAnswerAsAPrivateChatRecordWithItsAudio) {
    struct Case {
        const char* what;
        QString question;
        bool signedIn;
        bool cachedAudio;
        // The expected text: question, blank line, answer when there is a question, otherwise the
        // answer alone without leading line breaks.
        QString wenAn;
    };
    const Case cases[] = {
        {"signed out, with audio", QStringLiteral("问题"), false, true, QStringLiteral("问题\n\n回答 answer")},
        {"signed in, no question, no audio", QString(), true, false, QStringLiteral("回答 answer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserTools* users = UserTools::instance();
        UserInfo user;
        // Signed out is a user whose id keeps its default; the request then carries "0" as UserId.
        if (c.signedIn) user.id = 3;
        users->setUserData(user);
        // The flag becomes a digit, giving msg-0 and msg-1. Separate ids keep the second row from
        // finding the audio file cached for the first.
        ChatMessage m = message(QStringLiteral("msg-%1").arg(c.signedIn), "client", QStringLiteral("回答 answer"));
        // A null question leaves the key out of the metadata altogether, instead of storing an
        // empty string.
        if (!c.question.isNull()) m.metadata.insert(QStringLiteral("Question"), c.question);
        if (c.cachedAudio) {
            QDir().mkpath(TTSUtil::audioFolderPath());
            // The file sits exactly where the save looks for this message's audio. Its bytes are
            // mere filler, since the test checks the upload and not the sound.
            QFile audio(TTSUtil::audioFolderPath() + u'/' + TTSUtil::messageFileName(m.id));
            ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
            audio.write(QByteArray(64, '\xff'));
        }
        // Taken before the save, so requests from earlier rows are left out when the log is
        // searched.
        const long before = server()->lastSeq();
        TextMessageWidget view(m, ChatTTsStatus::stop, nullptr, nullptr, QString(), false);
        // Runs the event loop until the save has finished, so the overlay and the toast can be
        // checked right after it.
        QCoro::waitFor(view._save());
        EXPECT_FALSE(platform::DialogService::instance().isLoading());
        EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("添加成功"));

        std::map<std::string, std::string> fields;
        bool uploaded = false;
        std::string uploadName;
        // Each poll reads the log again from the same point. It succeeds once the POST has been
        // seen and the upload state fits the row: a PUT with audio, none without.
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const auto& e : server()->requests(before)) {
                    if (e.value("method", "") == "POST" && e.value("path", "") == "/api/PublishWork")
                        for (const auto& p : e["parts"]) fields[p.value("name", "")] = p.value("text", "");
                    // The trailing slash matters: the audio goes to a path below the one that
                    // created the work.
                    if (e.value("method", "") == "PUT" && QString::fromStdString(e.value("path", "")).startsWith("/api/PublishWork/")) {
                        uploaded = true;
                        for (const auto& p : e["parts"])
                            if (p.value("name", "") == "File") uploadName = p.value("filename", "");
                    }
                }
                return !fields.empty() && uploaded == c.cachedAudio;
            },
            5000));
        EXPECT_EQ(QString::fromStdString(fields["WenAn"]), c.wenAn);
        EXPECT_EQ(fields["FontColour"], "Color(0xff000000)");
        EXPECT_EQ(QString::fromStdString(fields["MyWorkCategory"]), QStringLiteral("聊天记录"));
        EXPECT_EQ(fields["Status"], "10");
        EXPECT_EQ(fields["PhotoFileName"], "chun_se15.jpg");
        EXPECT_EQ(fields["UserId"], c.signedIn ? "3" : "0");
        if (c.cachedAudio) {
            // For the first row this is "chatmsg-0.mp3": the uploaded name is built from the
            // message id.
            EXPECT_EQ(QString::fromStdString(uploadName), QStringLiteral("chat") + m.id + QStringLiteral(".mp3"));
        }
        // Signed out: the server's new user becomes the app's user; signed in: unchanged.
        const qint64 userNow = users->userId().toLongLong();
        if (c.signedIn) {
            EXPECT_EQ(userNow, 3);
        } else {
            EXPECT_GT(userNow, 0);
        }
    }
}

TEST_F(Messages, ARefusedSaveSaysSoAndTheOverlayNeverStays) {
    // The HTTP status is 200 and the refusal is in the body's code, so the save must look at the
    // code and not trust the status alone.
    server()->failWithBody(QStringLiteral("^/api/PublishWork"), 200, {{"code", 7}, {"msg", "no"}, {"data", nullptr}});
    TextMessageWidget view(message("m9", "client", "回答"), ChatTTsStatus::stop, nullptr, nullptr, QString(), false);
    QCoro::waitFor(view._save());
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("更新失败"));
    // The loading overlay has to be taken down on the failing path too, or it would go on covering
    // the page.
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

TEST_F(Messages, TheGreetingSwitchIsStoredAndTheAppLinksLaunchOrLogWithoutThrowing) {
    // A known starting value, so the click below is certain to turn the switch off.
    ChatTools::instance()->setGreet(true);
    {
        // This sheet is destroyed at the end of the block, so the next one can learn the new value
        // only from the store.
        SettingWidget sheet;
        EXPECT_TRUE(sheet.greetingSwitch()->isChecked());
        sheet.greetingSwitch()->click();
        EXPECT_FALSE(ChatTools::instance()->getGreet());
    }
    SettingWidget again;
    EXPECT_FALSE(again.greetingSwitch()->isChecked());

    // A fake launcher with one switch for both answers; it records an address only when the launch
    // succeeds.
    struct Launcher : platform::UrlLauncher {
        QList<QUrl> opened;
        bool works = true;
        bool canLaunch(const QUrl&) const override { return works; }
        bool launch(const QUrl& url) override {
            if (works) opened << url;
            return works;
        }
    };
    // Provided before the first tap, so the link goes to the fake and no real browser opens.
    auto launcher = std::make_shared<Launcher>();
    platform::Services::provide<platform::UrlLauncher>(launcher);
    DeploySettings::set(QStringLiteral("chatAppLinks"),
                        json::array({{{"title", "Words"}, {"icon", ""}, {"id", "id 42"}, {"desc", "word cards"}}}));
    DeploySettings::set(QStringLiteral("appStorePageAddress"), "https://store.example/app/");
    AppLinks links;
    ASSERT_EQ(links.rows().size(), 1);
    links.tapRow(0);
    ASSERT_EQ(launcher->opened.size(), 1);
    // The page address and the row's id are joined, and the space in "id 42" becomes %20.
    // FullyEncoded is needed here because the default form may show the space decoded.
    EXPECT_EQ(launcher->opened[0].toString(QUrl::FullyEncoded), "https://store.example/app/id%2042");
    launcher->works = false;
    // Capturing starts after the successful tap, so the message found below belongs to the failed
    // one.
    ferrolux_test::LogCapture log;
    links.tapRow(0);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not launch https://store.example/app/id%2042")));
    // Services and settings are global, so the fake and its link row are taken out before other
    // tests run.
    platform::Services::remove<platform::UrlLauncher>();
    DeploySettings::set(QStringLiteral("chatAppLinks"), nullptr);
}

TEST_F(Messages, TheAskAiDialogButtonRowFollowsTheStore) {
    TTSRequestStore* store = GlobalStore::getInstance().ttsRequestStore();
    struct Case {
        const char* what;
        QString answer;
        bool requesting;
        ChatTTsStatus status;
        // The names are listed in row order; the cancel button closes the row in every case, even
        // while the answer is pending.
        QStringList row;
        bool thinking;
    };
    // The doubled backslash is C++ escaping; the text holds \pi between dollar signs. Such an
    // answer loses the cloud voice but keeps the system voice.
    const QString formula = QStringLiteral("面积 $S = \\pi r^2$");
    // In the last case requesting and playing are both set, and the generating look wins over the
    // playing one.
    const Case cases[] = {
        {"pending answer: nothing to read", QString(), false, ChatTTsStatus::stop, {"aiDialogCancel"}, true},
        {"an answer", QStringLiteral("答案"), false, ChatTTsStatus::stop, {"cloudVoice", "systemVoice", "aiDialogCancel"}, false},
        {"a formula: no cloud voice", formula, false, ChatTTsStatus::stop, {"systemVoice", "aiDialogCancel"}, false},
        {"playing", QStringLiteral("答案"), false, ChatTTsStatus::playing, {"ttsPlaying", "systemVoice", "aiDialogCancel"}, false},
        {"generating", QStringLiteral("答案"), true, ChatTTsStatus::playing,
         {"ttsSpinner", "ttsGenerating", "systemVoice", "aiDialogCancel"}, false},
    };
    QStringList played;
    // The dialog opens before any answer is set, and the callback joins its two arguments so that
    // one string checks both.
    AIDialog* dialog = AIDialog::open(QStringLiteral("问题"), QStringLiteral("key1"),
                                      [&](const QString& answer, const QString& key) { played << answer + "|" + key; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->setAiAnswer(c.answer);
        store->setTtsRequesting(c.requesting);
        store->setTtsStatus(c.status);
        // Read straight after the setters with no event loop in between, so the row must already
        // reflect the store.
        QStringList row = dialog->buttonRow();
        // Entries without a name come back as empty strings and are dropped before the comparison.
        row.removeAll(QString());
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(dialog->thinking(), c.thinking);
    }
    // The last case left the store generating, a state in which the row has no cloudVoice button
    // to click.
    store->setTtsRequesting(false);
    store->setTtsStatus(ChatTTsStatus::stop);
    store->setAiAnswer(QStringLiteral("答案"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cloudVoice")), Qt::LeftButton);
    EXPECT_EQ(played, QStringList{QStringLiteral("答案|key1")});
    // Cancel closes this dialog, not another one above it.
    platform::DialogService::instance().open(new QWidget);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("aiDialogCancel")), Qt::LeftButton);
    EXPECT_FALSE(platform::DialogService::instance().isShown(AIDialog::kTag));
    // The one dialog left is the plain widget, so cancel removed its own dialog by identity and
    // not by position.
    EXPECT_EQ(platform::DialogService::instance().dialogCount(), 1);
    // The store is a shared instance, so the answer is cleared to keep it out of later tests.
    store->setAiAnswer(QString());
}

}  // namespace

// The reader's views: the text view's room and word rule, the line chips and their cached
// picture, word tiles, the editor, the action sheet's rules and its audio download.
#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "config/app_config.h"
#include "models/text_model.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/widgets/color_picker.h"
#include "reader_fixture.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "utils/download_util.h"
#include "view/home/widget/action_dialog.h"
#include "view/home/widget/edit_wenan.h"
#include "view/home/widget/fill_sentence.h"
#include "view/home/widget/fill_word.h"
#include "view/home/widget/text_content.h"

using ferrolux_test::WaitUntil;

namespace {
AllWork placed(const char* x, const char* y) {
    AllWork w;
    w.articleX = QString::fromUtf8(x);
    w.articleY = QString::fromUtf8(y);
    return w;
}
}  // namespace

// A share takes the offset and 12 more off the width, while pixels take the offset off both sides.
// At "250" that gives 400 − 500, which is held at 0. An unreadable y counts as 0 here, giving 800
// − 60 = 740, unlike textPosition, which then places the text at 0.66 of the height.
TEST(ReaderTextView, TheTextAreaFitsTheRoomItsPlaceLeaves) {
    struct Case {
        const char* x;
        const char* y;
        QString text;
        std::optional<QSizeF> expected;
    };
    const QSizeF view(400, 800);
    const std::vector<Case> cases = {
        {"0.25", "0.5", QStringLiteral("a"), QSizeF(288, 340)},  // 400 × 0.75 − 12; 800 − 400 − 60
        {"50", "300", QStringLiteral("a"), QSizeF(300, 440)},    // pixels: 400 − 2 × 50
        {"250", "0", QStringLiteral("a"), QSizeF(0, 740)},       // more than half the width: no room
        {"0", "abc", QStringLiteral("a"), QSizeF(388, 740)},
        {"0.25", "0.5", QString(), std::nullopt},               // an empty text has no limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y);
        EXPECT_EQ(TextContent::textAreaLimits(placed(c.x, c.y), c.text, view), c.expected);
    }
}

// The count depends on the script: two Chinese characters are already more than one word, while
// Latin letters count as one until a space. An empty text is not a word.
TEST(ReaderTextView, OneWordIsOneCharacterOrOneWord) {
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("好"), true},      {QStringLiteral("你好"), false},        {QStringLiteral("hello"), true},
        {QStringLiteral("hello world"), false}, {QString(), false},
    };
    for (const auto& [text, one] : cases) EXPECT_EQ(TextContent::isOneWord(text), one) << text.toStdString();
}

// Each chip is a pair of line number and text. Numbers are given before empty lines are dropped,
// so the third line keeps number 2 and a tap can be traced back to the original text.
TEST(ReaderTextView, EmptyLinesMakeNoChipButKeepTheirNumbers) {
    const auto chips = FillSentence::chipLines(QStringLiteral("一\n\n三\n"));
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].first, 0);
    EXPECT_EQ(chips[1].first, 2);
    QStringList many;
    for (int i = 0; i < 130; ++i) many << QStringLiteral("line %1").arg(i);
    const auto cut = FillSentence::chipLines(many.join(u'\n'));
    // Of 130 lines the first 100 make chips, numbered 0 to 99; the rest are left out.
    ASSERT_EQ(cut.size(), 100);
    EXPECT_EQ(cut.last().second, QStringLiteral("line 99"));
}

// The background outranks the category: a word book is blue, but the same category over this photo
// gets fully transparent chips.
TEST(ReaderTextView, ChipColoursFollowTheCategoryAndTheBackground) {
    AllWork plain, book, stock;
    book.myWorkCategory = QStringLiteral("一年级,英文,单词本");
    stock.myWorkCategory = book.myWorkCategory;
    stock.photoFileName = QStringLiteral("chun_se15.jpg");
    EXPECT_EQ(FillSentence::chipColor(plain), QColor(0, 0, 0, 112));
    // rgb() leaves out the alpha, which the next line compares separately with a tolerance,
    // because colour channels are stored as integers.
    EXPECT_EQ(FillSentence::chipColor(book).rgb(), QColor(0x00, 0x7a, 0xcc).rgb());
    EXPECT_NEAR(FillSentence::chipColor(book).alphaF(), 0.8, 0.01);
    EXPECT_EQ(FillSentence::chipColor(stock).alpha(), 0);
}

// Painting reuses a stored picture, and renderCount tells how often it was made anew. Whatever
// changes the look of the chips has to discard it, or the old lines would stay on screen.
TEST(ReaderTextView, ChipsArePaintedOnceUntilTheTextOrWidthChanges) {
    AllWork work;
    work.wenAn = QStringLiteral("第一行\n第二行");
    int taps = 0;
    QList<int> tapped;
    FillSentence view(*work.wenAn, [&](const QString&, int index) { ++taps, tapped << index; }, work);
    // The work sets no font size, so the default applies.
    EXPECT_EQ(view.textFont().pixelSize(), FillSentence::kDefaultFontSize);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Three repaints with nothing changed must cost no second rendering.
    for (int i = 0; i < 3; ++i) view.repaint();
    EXPECT_EQ(view.renderCount(), 1);
    view.setText(QStringLiteral("一\n\n三"));
    view.repaint();
    EXPECT_EQ(view.renderCount(), 2);
    // The width alone changes here, as it decides where lines wrap; the height stays at 200.
    view.resize(280, 200);
    view.repaint();
    EXPECT_EQ(view.renderCount(), 3);
    ASSERT_EQ(view.chips().size(), 2);
    // This is the second chip but the third line, so the callback must report 2 and not the chip's
    // position 1.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.chips()[1].box.center().toPoint());
    EXPECT_EQ(tapped, QList<int>{2});
}

// Each call switches sides. A missing translation shows as empty and does not fall back to the
// text, and the second call must still find the way back.
TEST(ReaderTextView, TranslationToggleGoesBackToTheText) {
    AllWork work;
    work.wenAn = QStringLiteral("你好");
    TextContent view(work, {});
    EXPECT_EQ(view.shownText(), QStringLiteral("你好"));
    view.updateWenanForLocal();
    EXPECT_EQ(view.shownText(), QString());  // no translation: nothing shown
    view.updateWenanForLocal();
    EXPECT_EQ(view.shownText(), QStringLiteral("你好"));
}

// The second row starts with a character outside the basic plane, which takes two QChars.
// Splitting by QChar would cut it into two invalid halves. Latin text is split at spaces, and
// punctuation stays with its word.
TEST(ReaderWordTiles, ChineseSplitsIntoWholeCharacters) {
    struct Case {
        QString text;
        QStringList words;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("你好"), {QStringLiteral("你"), QStringLiteral("好")}},
        {QString::fromUtf8("\xF0\xA0\x80\x80好"), {QString::fromUtf8("\xF0\xA0\x80\x80"), QStringLiteral("好")}},  // U+20000
        {QStringLiteral("hello, world!"), {QStringLiteral("hello,"), QStringLiteral("world!")}},
    };
    for (const Case& c : cases) EXPECT_EQ(FillWord::splitWords(c.text), c.words) << c.text.toStdString();
}

// The editor works on its own copy and hands it to the callback in sure(). Fields the user did not
// touch must come back exactly as given, including a size outside the slider's range and the
// spelling of the colour.
TEST(ReaderEditor, EditsACopyAndGivesItBackOnConfirm) {
    TextModel model;
    model.title = QStringLiteral("\n\n第二行开始");
    model.color = QStringLiteral("Color(0xFF112233)");
    model.fontSize = 80;
    model.x = QStringLiteral("0.3");
    std::optional<TextModel> saved;
    EditWenan editor(model, false, [&](TextModel m) { saved = m; });
    EXPECT_EQ(editor.textField()->toPlainText(), QStringLiteral("\n第二行开始"));  // one leading break dropped
    editor.sure();
    ASSERT_TRUE(saved);
    // Skipping the audio update is the default, so a new voice needs the box to be cleared.
    EXPECT_EQ(saved->skipAudioUpdate, true);
    EXPECT_EQ(saved->color, QStringLiteral("Color(0xFF112233)"));  // untouched: as it was
    EXPECT_EQ(saved->fontSize, 80);                                 // outside 18–60 until moved
    EXPECT_EQ(saved->x, QStringLiteral("0.3"));
    EXPECT_EQ(model.title, QStringLiteral("\n\n第二行开始"));        // the given model is not changed

    // Emitting the wheel's signal takes the same path as a real pick. From then on the colour is
    // written in the editor's own form, with full alpha and lower-case digits.
    Q_EMIT editor.colorPicker()->wheel()->colorPicked(QColor(0x12, 0x34, 0x56));  // as a pick on the wheel
    editor.clearText();
    editor.skipAudioBox()->setChecked(false);
    // sure() can be called again on the same editor and then reports the state of that moment.
    editor.sure();
    EXPECT_EQ(saved->title, QString());
    EXPECT_EQ(saved->skipAudioUpdate, false);
    EXPECT_EQ(saved->color, QStringLiteral("Color(0xff123456)"));
}

// The slider and the picker are not created at all in this mode, so code that uses them has to
// test for null; the skip box remains.
TEST(ReaderEditor, AudioBooksEditTheTextOnly) {
    EditWenan editor(TextModel(), true, {});
    EXPECT_EQ(editor.slider(), nullptr);
    EXPECT_EQ(editor.colorPicker(), nullptr);
    EXPECT_NE(editor.skipAudioBox(), nullptr);
}

// applyEdit returns an edited copy and a flag. The flag needs all three: the work has audio,
// skipping is off, and the title differs from the side being shown. The title is written to that
// side alone, and an unset side counts as the source text.
TEST(ReaderActionSheet, AnEditRegeneratesTheVoiceOnlyWhenTheSpokenTextChanged) {
    struct Case {
        const char* name;
        bool audio;
        std::optional<bool> side;  // showSourceText
        QString title;
        bool skip;
        bool regenerate;
        QString wenAn, wenAnTran;
    };
    const QString text = QStringLiteral("原文"), tran = QStringLiteral("translation");
    const std::vector<Case> cases = {
        {"no audio", false, std::nullopt, QStringLiteral("新"), false, false, QStringLiteral("新"), tran},
        {"changed, skip ticked", true, std::nullopt, QStringLiteral("新"), true, false, QStringLiteral("新"), tran},
        {"changed", true, std::nullopt, QStringLiteral("新"), false, true, QStringLiteral("新"), tran},
        {"unchanged", true, std::nullopt, text, false, false, text, tran},
        {"translation side", true, false, QStringLiteral("new"), false, true, text, QStringLiteral("new")},
        {"no audio, translation side", false, false, QStringLiteral("new"), false, false, text, QStringLiteral("new")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllWork work;
        work.wenAn = text;
        work.wenAnTran = tran;
        work.showSourceText = c.side;
        if (c.audio) work.audioEn = QStringLiteral("a.mp3");
        TextModel model;
        model.title = c.title;
        model.skipAudioUpdate = c.skip;
        model.color = QStringLiteral("Color(0xff000000)");
        const auto [edited, regenerate] = ActionDialog::applyEdit(work, model);
        EXPECT_EQ(regenerate, c.regenerate);
        EXPECT_EQ(edited.wenAn, c.wenAn);
        EXPECT_EQ(edited.wenAnTran, c.wenAnTran);
        // The model's font size is not set in these cases, and the edited work ends up with 18.
        EXPECT_EQ(edited.fontSize, 18);
        EXPECT_EQ(work.wenAn, text);  // the given work is not changed
    }
}

// The result pairs the file with the language of the file, not of the text: Chinese text that
// falls back to the English file is labelled "en". Empty names count as absent, and nothing to
// fetch gives no value.
TEST(ReaderActionSheet, TheDownloadFetchesTheAudioOfTheTextsLanguage) {
    struct Case {
        const char* text;
        const char* en;
        const char* zh;
        std::optional<std::pair<QString, QString>> expected;
    };
    const std::vector<Case> cases = {
        {"你好", "e.mp3", "z.mp3", std::make_pair(QStringLiteral("z.mp3"), QStringLiteral("zh"))},
        {"你好", "e.mp3", nullptr, std::make_pair(QStringLiteral("e.mp3"), QStringLiteral("en"))},
        {"hello", "e.mp3", "z.mp3", std::make_pair(QStringLiteral("e.mp3"), QStringLiteral("en"))},
        {"hello", nullptr, "z.mp3", std::nullopt},
        {"你好", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        AllWork w;
        w.wenAn = QString::fromUtf8(c.text);
        if (c.en) w.audioEn = QString::fromUtf8(c.en);
        if (c.zh) w.audioZh = QString::fromUtf8(c.zh);
        EXPECT_EQ(ActionDialog::audioToFetch(w), c.expected) << c.text;
    }
    AppConfig::currentServer() = QStringLiteral("https://s.localhost:1");
    // The name is percent-encoded before ".mp3" is added. A raw "#" would start a fragment and cut
    // the address short, so "a b#1" becomes "a%20b%231".
    EXPECT_EQ(ActionDialog::audioAddress(QStringLiteral("a b#1")),
              QStringLiteral("https://s.localhost:1/playerbgimages/") +
                  QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("泊岩用户上传"))) + QStringLiteral("/Audio/a%20b%231.mp3"));
}

// The file has one name on the server and another on disk, and both must carry the language, or
// Chinese audio would be kept as if it were English.
TEST_F(ReaderTest, TheDownloadKeepsTheChineseAudioUnderTheChineseName) {
    logInDemo();
    const AllWork work = serverWork(16001);
    // A copy left from an earlier run would make the first press report an existing file and fetch
    // nothing.
    QFile::remove(DownloadUtil::audioFolderPath() + QStringLiteral("/myaudio_16001_1_zh.mp3"));
    ActionDialog sheet(work, {});
    run(sheet._download());
    EXPECT_EQ(toast(), QStringLiteral("已下载到本地"));
    const auto fetched = s1().requests();
    bool askedZh = false;
    for (const auto& r : fetched) askedZh |= r.value("decodedPath", "").find("/Audio/work16001_zh.mp3") != std::string::npos;
    EXPECT_TRUE(askedZh);
    QFile file(DownloadUtil::audioFolderPath() + QStringLiteral("/myaudio_16001_1_zh.mp3"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // MP3 data starts with an ID3 tag or directly with a frame, whose first byte is 0xFF; an error
    // page saved as audio would match neither. The cast is needed because char may be signed, and
    // then could not equal 0xFF.
    EXPECT_TRUE(bytes.startsWith("ID3") || (bytes.size() > 1 && uchar(bytes[0]) == 0xFF));

    // A second press finds the file and names it.
    run(sheet._download());
    EXPECT_TRUE(toast().startsWith(QStringLiteral("已下载到本地")));
    EXPECT_TRUE(toast().endsWith(QStringLiteral("myaudio_16001_1_zh.mp3")));
}

TEST_F(ReaderTest, AWorkWithoutAudioFailsTheDownloadWithoutARequest) {
    ActionDialog sheet(serverWork(16004), {});
    // Counting starts here, after the work was obtained, so requests from the set-up are not
    // blamed on the download.
    const long before = s1().lastSeq();
    run(sheet._download());
    EXPECT_EQ(toast(), QStringLiteral("下载失败"));
    EXPECT_TRUE(s1().requests(before).empty());
}

TEST_F(ReaderTest, TheSheetOffersQuotingAWorkToRoleOneOnly) {
    for (bool admin : {true, false}) {
        if (admin) logInDemo();
        else logOut();
        ActionDialog sheet(serverWork(16009), {});
        // The items are filled in after construction, so an immediate look could find an empty
        // list and pass the logged-out case for the wrong reason.
        ASSERT_TRUE(WaitUntil([&] { return !sheet.items().isEmpty(); }, 15000));
        QStringList titles;
        for (const auto& item : sheet.items()) titles << item.value(QStringLiteral("title"));
        EXPECT_EQ(titles.contains(QStringLiteral("引用作品")), admin);
        // The work is marked as learned, so the sheet offers to undo it, whoever is logged in.
        EXPECT_TRUE(titles.contains(QStringLiteral("取消标记学会")));  // status 9
    }
}

// The callbacks make the reader act on the change, so they may run after the server's agreement
// and not merely after the user's confirmation. The sheet is built anew for each case, and the
// successful one comes last.
TEST_F(ReaderTest, MarkingAndDeletingReachTheReaderOnlyWhenTheServerAgreed) {
    logInDemo();
    struct Case {
        qint64 work;
        const char* action;
        bool agreed;
    };
    // 16003 is another user's work: the server refuses.
    const std::vector<Case> cases = {{16003, "标记已学会", false}, {16003, "删除作品", false}, {16002, "标记已学会", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.work));
        int reached = 0;
        ActionDialog::Callbacks callbacks;
        // Both callbacks raise the same counter, so a wrong one being called in a refused case is
        // noticed too.
        callbacks.onMarked = [&] { ++reached; };
        callbacks.onDeleted = [&] { ++reached; };
        auto* sheet = new ActionDialog(serverWork(c.work), callbacks);
        platform::DialogService::instance().open(sheet, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
        // The action stops at a confirmation dialog that this test has to answer itself; waiting
        // for its end here would never reach the click.
        platform::fireAndForget(sheet->_action(QString::fromUtf8(c.action)));
        QPushButton* sure = nullptr;
        // The sheet can still be the top dialog for a moment, so the button is looked up by name
        // on each poll until the confirmation is there.
        ASSERT_TRUE(WaitUntil([&] {
            QWidget* top = platform::DialogService::instance().topDialog();
            sure = top ? top->findChild<QPushButton*>(QStringLiteral("confirmSure")) : nullptr;
            return sure != nullptr;
        }, 2000));
        sure->click();
        // For an expected success the time is an upper limit; a refusal uses up the whole 800, so
        // it is kept short.
        const bool happened = WaitUntil([&] { return reached > 0; }, c.agreed ? 3000 : 800);
        EXPECT_EQ(happened, c.agreed);
        // Dialogs left open would be on top in the next case and hide its confirmation from the
        // search.
        for (int i = 0; i < 20 && platform::DialogService::instance().dismiss(); ++i) {
        }
    }
    // The server's own records are the last word: the agreed mark is stored as status 9, and the
    // refused mark and deletion left the other work unchanged.
    EXPECT_EQ(serverWork(16002).status, 9);
    EXPECT_EQ(serverWork(16003).status, 0);
    EXPECT_EQ(serverWork(16003).id, 16003);  // still there
}

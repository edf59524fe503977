/*
 * Shows the lines of a work as rows whose words can be tapped and whose buttons translate, read
 * aloud, copy or illustrate the line. The lines are kept twice: _lines holds what each row shows
 * now, _sourceLines the original, and the translate action switches between them. Row number i
 * indexes both lists and the widget lists, so all four must keep the same length and order.
 * Requests go through the list's own DetailStore, and coroutines that touch the list after a
 * request first check that it still exists.
 */
#include "view/home/widget/content_split_list.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "store/home/detail_store.h"
#include "tools/user_tools.h"
#include "utils/ecma_regex.h"
#include "utils/system_tts_util.h"
#include "utils/tts_repeat.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"
#include "view/home/widget/fill_word.h"
#include "view/home/widget/reader_text.h"
#include "view/home/widget/single_word_widget.h"
#include "widget/cached_image.h"
#include "widget/network_image_view.h"

namespace {

platform::DialogService& dialogs() { return platform::DialogService::instance(); }


// Knows two answers, "zh" and "en": text that is not recognised as Chinese counts as English.
// onTranslate relies on this to tell a translated row from an original one.
QString language(const QString& text) { return Utils::isChinese(text) ? QStringLiteral("zh") : QStringLiteral("en"); }

}  // namespace

// Surrounding blanks are dropped before counting. A count of 5 gives no picture button, 6 gives
// one.
bool ContentSplitList::offersAiImage(const QString& sentence) { return Utils::getWordsCount(sentence.trimmed()) > 5; }

// Replaces the last part of the path: "a,b,c" becomes "a,b,AI图片", and a path with one part becomes
// just the new name. Splitting an empty string still yields one part, so last() is valid there
// too.
QString ContentSplitList::aiImageCategory(const std::optional<QString>& category) {
    if (!category) return QString();
    QStringList parts = category->split(u',');
    parts.last() = QStringLiteral("AI图片");
    return parts.join(u',');
}

// Removes list numbers and the marks "#" and "*", then trims: "1. A *cat*" becomes "A cat". The
// expression is static, so it is built once and reused.
QString ContentSplitList::aiImagePrompt(const QString& sentence) {
    static const QRegularExpression marks = ecma::regex(QStringLiteral(R"(\d+\.|#|\*)"));
    return ecma::trim(ecma::replaceAll(sentence, marks, QString()));
}

// Builds the rows once; later changes replace the text of a row and do not add or remove rows.
// That is why the button handlers can capture the row number by value.
ContentSplitList::ContentSplitList(const QStringList& lines, const AllWork& work, QWidget* parent)
    : QWidget(parent), _lines(lines), _sourceLines(lines), _work(work), _store(new DetailStore(this)) {
    setObjectName(QStringLiteral("contentSplitList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(this);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(15, 12, 15, 12);
    // The sheet takes the full width of the host and at most 80 % of its height, so 1000 gives a
    // limit of 800; longer texts scroll inside.
    if (QWidget* host = dialogs().host()) {
        setFixedWidth(host->width());
        setMaximumHeight(int(host->height() * 0.8));
    }

    _loadingRow = new QWidget(panel);
    auto* loadingLayout = new QHBoxLayout(_loadingRow);
    auto* spinner = new CircularProgress(_loadingRow);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner);
    loadingLayout->addSpacing(12);
    auto* loadingText = new QLabel(S::hasCurrent() ? S::current().ai_shengchengzhong() : QStringLiteral("生成中，需要30~60秒，请耐心等待一会~"),
                                   _loadingRow);
    loadingText->setStyleSheet(QStringLiteral("font-size: 12px;"));
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch(1);
    _loadingRow->hide();
    column->addWidget(_loadingRow);

    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a transparent viewport and content widget the scroll area could paint its own
    // background over the themed panel.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("contentSplitRows"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QColor iconColor = ThemeColor::colorPrimary.value();
    for (int i = 0; i < _lines.size(); ++i) {
        auto* row = new QWidget(list);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 8, 0, 8);
        // The handler ignores the second argument, the word alone being enough for speaking,
        // saving and looking it up.
        auto* words = new FillWord(_lines.at(i).trimmed(), [this](const QString& word, int) {
            platform::fireAndForget(onWordTap(word), "ContentSplitList.word");
        }, row);
        words->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        rowLayout->addWidget(words, 1);
        _rowWords.append(words);

        auto* middle = new QVBoxLayout();
        auto* translate = new QToolButton(row);
        translate->setObjectName(QStringLiteral("lineTranslate"));
        translate->setText(QStringLiteral("译"));
        translate->setCursor(Qt::PointingHandCursor);
        translate->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 20px; color: %1; }").arg(iconColor.name()));
        middle->addWidget(translate);
        QPushButton* ai = nullptr;
        if (offersAiImage(_lines.at(i))) {
            ai = new QPushButton(QStringLiteral("AI画图"), row);
            ai->setObjectName(QStringLiteral("lineAiImage"));
            ai->setFixedHeight(32);
            ai->setFlat(true);
            ai->setCursor(Qt::PointingHandCursor);
            ai->setStyleSheet(QStringLiteral("QPushButton { font-size: 14px; color: #606669; border: none; }"));
            middle->addWidget(ai);
        }
        // Appended even when null, so that the index in this list remains the row number.
        // hasAiImageButton depends on the null entries for short lines.
        _rowAiButtons.append(ai);
        middle->addStretch(1);
        rowLayout->addLayout(middle);

        auto* right = new QVBoxLayout();
        QToolButton* read = ReaderText::iconButton(QStringLiteral("assets/common/sound_play.svg"), 24, iconColor, row);
        read->setObjectName(QStringLiteral("lineRead"));
        right->addWidget(read);
        auto* copy = new QToolButton(row);
        copy->setObjectName(QStringLiteral("lineCopy"));
        copy->setText(QStringLiteral("⧉"));
        copy->setCursor(Qt::PointingHandCursor);
        copy->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 20px; color: #1e88e5; }"));
        right->addWidget(copy);
        right->addStretch(1);
        rowLayout->addLayout(right);
        rows->addWidget(row);
        auto* line = new QFrame(list);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeColor::line.value().name()));
        rows->addWidget(line);

        connect(translate, &QToolButton::clicked, this, [this, i] { platform::fireAndForget(onTranslate(i), "ContentSplitList.translate"); });
        connect(read, &QToolButton::clicked, this, [this, i] { onRead(i); });
        connect(copy, &QToolButton::clicked, this, [this, i] { onCopy(i); });
        if (ai) connect(ai, &QPushButton::clicked, this, [this, i] { platform::fireAndForget(onAiImage(i), "ContentSplitList.ai"); });
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

FillWord* ContentSplitList::wordsOf(int row) const { return row >= 0 && row < _rowWords.size() ? _rowWords.at(row) : nullptr; }
bool ContentSplitList::hasAiImageButton(int row) const {
    return row >= 0 && row < _rowAiButtons.size() && _rowAiButtons.at(row) != nullptr;
}

// Reads _lines, so the new text must be stored there before the call. The lookup of the words
// widget also checks the range: a bad row yields null and _lines is not accessed.
void ContentSplitList::_refreshRow(int row) {
    if (FillWord* w = wordsOf(row)) w->setSentence(_lines.at(row).trimmed());
}

void ContentSplitList::_setLoading(bool loading) {
    _loading = loading;
    _loadingRow->setVisible(loading);
}

// Copies what the row shows at the moment, which is the translation after a successful translate.
void ContentSplitList::onCopy(int row) {
    if (row < 0 || row >= _lines.size()) return;
    QApplication::clipboard()->setText(_lines.at(row).trimmed());
    dialogs().toast(S::hasCurrent() ? S::current().common_yifuzhi() : QStringLiteral("已复制"));
}

void ContentSplitList::onRead(int row) {
    if (row < 0 || row >= _lines.size()) return;
    QString text = _lines.at(row);
    text.remove(u'\n');
    // The language passed on is judged from the whole work, not from this line, so an English line
    // in a Chinese work is processed as Chinese. A work without text counts as Chinese.
    const bool chinese = !_work.wenAn || Utils::isChinese(*_work.wenAn);
    text = WenAnUtil::processMathLine(text, chinese);
    SystemTtsUtil::speakWenan(text, SystemTtsUtil::fTTS());
}

// Acts as a switch by comparing languages. Source "Good morning" shown unchanged gives "en" twice,
// so it is translated; once the row shows Chinese the languages differ, the request is skipped and
// result keeps the source, which restores the row. A failed translation leaves the row as it was.
QCoro::Task<> ContentSplitList::onTranslate(int row) {
    if (row < 0 || row >= _lines.size()) co_return;
    QPointer<ContentSplitList> self(this);
    const QString shown = _lines.at(row);
    const QString source = _sourceLines.at(row);
    QString result = source;
    if (language(shown) == language(source)) {
        const TranslationResult translated = co_await _store->instantTranslateResult(shown);
        if (!self) co_return;
        if (!translated.ok) {
            dialogs().toast(QStringLiteral("翻译失败~"));
            co_return;
        }
        result = translated.text;
        // In category 131, for a user id other than "0", the source line is also saved as a work
        // with an empty translation. The row changes after this save has finished, hence the
        // second check that the list still exists.
        if (AppConfig::currentCategoryId == 131 && UserTools::instance()->userId() != QStringLiteral("0")) {
            ToWork entry;
            entry.userId = _work.userId.value_or(0);
            entry.wenAn = source;
            entry.wenAnTran = QString();
            entry.cate = _work.myWorkCategory.value_or(QString());
            co_await _store->addTextToWork(entry, false);
            if (!self) co_return;
        }
    }
    _lines[row] = result;
    _refreshRow(row);
}

// Stores the trimmed text of the row, as shown, for _aiImage, which takes no argument and reads
// the line from the member.
QCoro::Task<> ContentSplitList::onAiImage(int row) {
    if (row < 0 || row >= _lines.size()) co_return;
    _imageLine = _lines.at(row).trimmed();
    // No interstitial ad ever loads on the desktop: the picture is made at once.
    co_await _aiImage();
}

QCoro::Task<> ContentSplitList::_aiImage() {
    QPointer<ContentSplitList> self(this);
    // Copied before the request because a tap on another row overwrites _imageLine while this one
    // waits; the caption must match the picture that was asked for.
    const QString line = _imageLine;
    _setLoading(true);
    const QString category = aiImageCategory(_work.myWorkCategory);
    // Chosen once and kept, since a second random call could name a different channel under the
    // picture than the one that made it.
    const QString channel = AppConfig::getRandomImgChannel();
    const QString address = co_await _store->imageGen(aiImagePrompt(line), category, channel);
    if (!self) co_return;
    // Hidden before the result is examined, so the loading row disappears for a failed picture as
    // well as for a finished one.
    _setLoading(false);
    if (address.isEmpty()) {
        dialogs().toast(QStringLiteral("生成图片失败，换个描述试试吧~"));
        co_return;
    }
    _showImage(address, line, channel);
}

// The box is created without a parent and handed to the dialog service. With a host it takes 90 %
// of the width and 70 % of the height, for example 900 by 700 in a host of 1000 by 1000; the
// picture gets the height left over by the sentence and the channel name.
void ContentSplitList::_showImage(const QString& address, const QString& sentence, const QString& channel) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("aiImageBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#aiImageBox { background: %1; border-radius: 12px; }").arg(ThemeColor::surface1.value().name()));
    if (QWidget* host = dialogs().host()) box->setFixedSize(int(host->width() * 0.9), int(host->height() * 0.7));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 0);
    auto* picture = new CachedImage(address, std::nullopt, std::nullopt, box);
    picture->setObjectName(QStringLiteral("aiImagePicture"));
    picture->setFit(ImageFit::contain);
    picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(picture, 1);
    auto* text = new QLabel(sentence, box);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(8, 8, 8, 8);
    text->setStyleSheet(QStringLiteral("font-size: 18px; color: %1;").arg(ThemeColor::text1.value().name()));
    column->addWidget(text);
    auto* name = new QLabel(channel, box);
    name->setAlignment(Qt::AlignRight);
    name->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(ThemeColor::text3.value().name()));
    column->addWidget(name);
    column->addSpacing(16);
    dialogs().open(box);
}

// Speaking starts before the save, so the sound does not wait for the server. The speaker is made
// on the first tap and reused afterwards. The work is copied before the wait because it is needed
// after it, when the list may be gone.
QCoro::Task<> ContentSplitList::onWordTap(QString word) {
    QPointer<ContentSplitList> self(this);
    if (!_repeat) _repeat = new TtsRepeat(this);
    _repeat->speakRepeatedly(word);
    const AllWork work = _work;
    // Skips saving in category 125 and for user id "0"; the word is still spoken and its sheet
    // still opens.
    if (AppConfig::currentCategoryId != 125 && UserTools::instance()->userId() != QStringLiteral("0")) {
        ToWork entry;
        entry.userId = UserTools::instance()->userId().toLongLong();
        entry.wenAn = word;
        entry.wenAnTran = QString();
        entry.cate = work.myWorkCategory.value_or(kFallbackCategory);
        co_await _store->addTextToWork(entry, false);
    }
    // Uses the local word and work, so it needs no check of the list. The sheet gets the word
    // without special characters, while the saved entry above keeps it as tapped.
    dialogs().open(new SingleWordWidget(Utils::removeAllSpecialCharacter(word), work),
                   platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
    (void)self;
}

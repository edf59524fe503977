/*
 * Lays a work's text over the reader page as line chips in a scroll area and reacts to taps on
 * them. Each change of text, work, view size or widget size ends in _relayout, which measures the
 * chips and fits the scroll area to the room that textAreaLimits allows. A tap on a chip arrives
 * in onLineTap, which either opens the word card or reads the line once; a left click that reaches
 * the widget itself goes to the owner's callback.
 */
#include "view/home/widget/text_content.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/dialog/dialog_service.h"
#include "utils/system_tts_util.h"
#include "utils/tts_repeat.h"
#include "utils/utils.h"
#include "view/home/widget/fill_sentence.h"
#include "view/home/widget/single_word_widget.h"

namespace {

// A position field as a number: "0" when absent, nothing when it is not a number.
std::optional<double> positionOf(const std::optional<QString>& text) {
    bool ok = false;
    // An absent field becomes "0" and so a valid zero, while text that cannot be read as a number
    // gives no value, leaving the caller to choose.
    const double value = text.value_or(QStringLiteral("0")).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

TextContent::TextContent(const AllWork& work, Tap onTap, QWidget* parent)
    : QWidget(parent), _work(work), _onTap(std::move(onTap)), _shownText(work.wenAn.value_or(QString())) {
    setObjectName(QStringLiteral("textContent"));
    setAttribute(Qt::WA_TranslucentBackground);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("textContentScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _sentences = new FillSentence(
        _shownText, [this](const QString& line, int index) { onLineTap(line, index); }, _work);
    // The scroll area takes ownership of the chips here; _sentences is only a pointer to them.
    _scroll->setWidget(_sentences);
}

// The chips get the new text before the layout runs, because _relayout measures their height.
void TextContent::_show(const QString& text) {
    _shownText = text;
    _sentences->setText(text);
    _relayout();
}

void TextContent::updateWenanForLocal() {
    // The side is told by comparing texts, not by a flag. After updateWenan has shown some third
    // text, the first call therefore returns to the work's own text.
    if (_shownText == _work.wenAn.value_or(QString())) _show(_work.wenAnTran.value_or(QString()));
    else _show(_work.wenAn.value_or(QString()));
}

void TextContent::updateWenan(const QString& text) { _show(text); }
void TextContent::updateWenanForSlider(const QString& text) { _show(text); }

void TextContent::setWork(const AllWork& work) {
    _work = work;
    _sentences->setWork(work);
    _relayout();
}

void TextContent::setViewSize(const QSizeF& size, qreal bottomInset) {
    if (size == _view && bottomInset == _bottomInset) return;
    _view = size;
    _bottomInset = bottomInset;
    _relayout();
}

std::optional<QSizeF> TextContent::textAreaLimits(const AllWork& work, const QString& shownText, const QSizeF& view,
                                                  qreal bottomInset) {
    // With no text there is no limit, and _relayout falls back on the widget's own size.
    if (shownText.isEmpty()) return std::nullopt;
    const double W = view.width(), H = view.height();
    const double x = positionOf(work.articleX).value_or(0);
    const std::optional<double> y = positionOf(work.articleY);
    // Positions come as fractions or as pixels. On a 400 by 800 view, x 0.2 gives a width of 400 *
    // 0.8 - 12 = 308 and x 50 gives 400 - 100 = 300; y 0.25 leaves 600 of height and y 100 leaves
    // 700, before the inset and the 60 come off. A y of exactly 1 counts as pixels, an x of
    // exactly 1 as a fraction.
    const double room = (!y || *y >= 1) ? H - y.value_or(0) : H - *y * H;
    const double width = x > 1 ? W - 2 * x : W * (1 - x) - 12;
    const double height = room - bottomInset - 60;
    return QSizeF(std::max(0.0, width), std::max(0.0, height));
}

void TextContent::_relayout() {
    // The area spans what the owner gave, within the limits; 10 of spacing left and right.
    const std::optional<QSizeF> limits = textAreaLimits(_work, _shownText, _view, _bottomInset);
    QSizeF box = size();
    if (limits) box = box.boundedTo(*limits);
    const int innerWidth = std::max(0, int(box.width()) - 20);
    const int contentHeight = _sentences->heightForWidth(innerWidth);
    const int height = std::min(int(box.height()), contentHeight);
    _scroll->setGeometry(10, 0, innerWidth, std::max(0, height));
    // When the content is taller than the area, the chips are narrowed by the scroll bar's width
    // so that the bar does not cover them.
    _sentences->setFixedWidth(std::max(0, innerWidth - (contentHeight > height ? _scroll->verticalScrollBar()->sizeHint().width() : 0)));
}

void TextContent::resizeEvent(QResizeEvent*) { _relayout(); }

void TextContent::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _onTap) _onTap(_shownText);
}

// "apple" is one word and "ice cream" is not. split() keeps empty parts, so a stray space at
// either end also makes it more than one.
bool TextContent::isOneWord(const QString& cleaned) {
    if (cleaned.isEmpty()) return false;
    if (Utils::isChinese(cleaned)) return cleaned.size() == 1;
    return cleaned.split(u' ').size() == 1;
}

void TextContent::onLineTap(const QString& line, int /*index*/) {
    const QString word = Utils::removeAllSpecialCharacter(line);
    if (isOneWord(word)) {
        if (!_repeat) _repeat = new TtsRepeat(this);
        // The speech gets the line as written, while the signal and the card get the cleaned word.
        _repeat->speakRepeatedly(line);
        Q_EMIT wordCardRequested(word);
        platform::DialogService::instance().open(
            new SingleWordWidget(word, AllWork()),
            platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
        return;
    }
    SystemTtsUtil::speakWenan(line, SystemTtsUtil::fTTS());
}

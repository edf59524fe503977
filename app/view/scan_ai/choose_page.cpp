/*
 * Turns the vision options of a category into a list of buttons, and a tap into text for the
 * publish-confirm page. choose() takes the answer from the recognition cache or awaits
 * _aliVision(), then _toPublish() opens the next page. The chosen channel is shared state: it
 * labels the cells, names the model for untranslated options and so becomes part of the cache key.
 * A change of channel must therefore go through setChannel(), which also redraws the cells. The
 * page can be destroyed while a reply is awaited, so the coroutines test a QPointer before they
 * touch members again.
 */
#include "view/scan_ai/choose_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "models/ai_model.h"
#include "network/ai_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "view/scan_ai/publish_page.h"

namespace {

const QString kThinkingTag = QStringLiteral("thinkingDialog");

// Answers that only say the AI failed.
bool isFailure(const QString& answer) {
    // Trimming first makes a blank reply count as empty. "Error" must match whole, so an answer
    // such as "Error analysis: ..." passes, while "AIError" matches as a prefix and catches text
    // that follows it.
    const QString trimmed = answer.trimmed();
    return trimmed.isEmpty() || trimmed == QStringLiteral("Error") || trimmed.startsWith(QStringLiteral("AIError")) ||
           trimmed == QStringLiteral("没有结果");
}

QString typeIcon(const QString& type) {
    // Static, so the table is built on the first call and then shared by all cells. A type that is
    // not listed gets the robot.
    static const QHash<QString, QString> icons{{"1", "T"}, {"2", "T"}, {"3", "译"}, {"4", "?"}, {"5", "✎"},
                                              {"6", "📖"}, {"7", "🎓"}, {"10", "🕒"}, {"12", "♪"}, {"13", "📘"}};
    return icons.value(type, QStringLiteral("🤖"));
}

}  // namespace

ChoosePage::ChoosePage(QString photo, QString imageBase64, QString categoryName, qint64 categoryId, QWidget* parent)
    : QWidget(parent), _photo(std::move(photo)), _imageBase64(std::move(imageBase64)), _categoryName(std::move(categoryName)),
      _categoryId(categoryId) {
    setObjectName(QStringLiteral("choosePage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#choosePage { background: #f5f6fa; }"));
    // Settled before the model box and the cells are built, since both read the channel.
    if (AppConfig::isChinaTimezone) _channel = ChatChannel::baidu;
    // Loaded once. Cell numbers and the positions given to choose() index this list, and cache
    // keys contain the position, so its order must not change while the page lives.
    _options = Utils2::visionOptionsForCategory(int(_categoryId));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    auto* back = new QPushButton(QStringLiteral("‹"), this);
    back->setObjectName(QStringLiteral("chooseBack"));
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 30px; background: transparent; }"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
    bar->addWidget(back);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("第二步：解析学习资料"), this);
    ThemeText::headline_18.withColor(ThemeColor::colorBaseBlack.value()).applyTo(title);
    auto* subtitle = new QLabel(QStringLiteral("选择AI处理方式"), this);
    subtitle->setStyleSheet(QStringLiteral("color: #888; font-size: 12px;"));
    titles->addWidget(title, 0, Qt::AlignHCenter);
    titles->addWidget(subtitle, 0, Qt::AlignHCenter);
    bar->addLayout(titles, 1);
    _models = new QComboBox(this);
    _models->setObjectName(QStringLiteral("chooseModel"));
    // The channel's number travels as item data, so the code finds a row by channel and does not
    // depend on the order of the rows.
    for (ChatChannel c : chatChannelValues()) _models->addItem(QStringLiteral("● ") + chatChannelDisplayName(c), int(c));
    _models->setCurrentIndex(_models->findData(int(_channel)));
    // activated comes only from the user's own choice, not from setCurrentIndex(), so setChannel()
    // can move the box without calling itself again.
    connect(_models, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) setChannel(ChatChannel(_models->itemData(index).toInt()));
    });
    bar->addWidget(_models);
    column->addLayout(bar);

    auto* header = new QLabel(QStringLiteral("✨ AI智能处理\n选择最适合的AI模型来处理您的图片内容"), this);
    header->setStyleSheet(QStringLiteral("QLabel { background: white; border-radius: 12px; padding: 12px; margin: 8px 12px; color: #333; }"));
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    // The layout belongs to the scrolled widget, which _buildCells() reaches again as the parent
    // of its buttons.
    _cells = new QVBoxLayout(list);
    _cells->setContentsMargins(12, 0, 12, 0);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    _buildCells();

    // The photo.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("choosePhoto"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("#choosePhoto { background: white; }"));
    auto* row = new QHBoxLayout(panel);
    auto* preview = new QLabel(panel);
    preview->setFixedSize(80, 80);
    QPixmap pixmap;
    pixmap.loadFromData(QByteArray::fromBase64(_imageBase64.toLatin1()));
    // The photo fills the square and the label cuts the excess: 400 x 300 becomes about 107 x 80.
    // Data that cannot be decoded leaves the square blank.
    if (!pixmap.isNull()) preview->setPixmap(pixmap.scaled(80, 80, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    row->addWidget(preview);
    auto* words = new QLabel(QStringLiteral("原始图片\n点击查看完整图片  [可预览]"), panel);
    words->setStyleSheet(QStringLiteral("color: #555;"));
    row->addWidget(words, 1);
    column->addWidget(panel);
}

// Answers already cached for another channel stay, because the model name is in their key;
// switching back finds them again.
void ChoosePage::setChannel(ChatChannel channel) {
    _channel = channel;
    _models->setCurrentIndex(_models->findData(int(channel)));
    _buildCells();
}

void ChoosePage::_buildCells() {
    // takeAt() hands over the layout item but not its widget, so each is released separately. The
    // closing stretch has no widget, hence the test.
    while (QLayoutItem* item = _cells->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool english = AppConfig::localLang == veskLang::en;
    for (int i = 0; i < _options.size(); ++i) {
        const VisionOption& o = _options[i];
        auto* cell = new QPushButton(_cells->parentWidget());
        cell->setObjectName(QStringLiteral("chooseOption%1").arg(i));
        cell->setMinimumHeight(96);
        cell->setStyleSheet(QStringLiteral("QPushButton { background: white; border: none; border-radius: 12px; text-align: left; }"));
        auto* row = new QHBoxLayout(cell);
        auto* icon = new QLabel(typeIcon(o.value(QStringLiteral("type"))) , cell);
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 8px; font-size: 18px;")
                                .arg(ThemeColor::colorPrimary.value().name()));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(QStringLiteral("%1. %2").arg(i + 1).arg(o.value(english ? QStringLiteral("title_en") : QStringLiteral("title"))), cell);
        name->setStyleSheet(QStringLiteral("font-weight: bold; color: #222;"));
        auto* desc = new QLabel(cell);
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("color: #777; font-size: 12px;"));
        // At most two lines of the cell's text column, cut with an ellipsis.
        QFont small = desc->font();
        // The same 12 pixels as in the label's style sheet, so the measured width fits the drawn
        // text.
        small.setPixelSize(12);
        // A page 390 wide gives a column of 390 - 130 = 260, so the text is cut at 2 * 260 - 24 =
        // 496 pixels. The width is read when the cell is built; a later resize does not cut the
        // text anew.
        const int column = std::max(120, (width() > 0 ? width() : 400) - 130);
        desc->setText(QFontMetrics(small).elidedText(o.value(QStringLiteral("desc")), Qt::ElideRight, 2 * column - 24));
        auto* chip = new QLabel(QStringLiteral("🤖 ") + chatChannelDisplayName(_channel), cell);
        chip->setStyleSheet(QStringLiteral("color: #4a6cf7; font-size: 11px;"));
        texts->addWidget(name);
        texts->addWidget(desc);
        texts->addWidget(chip);
        row->addLayout(texts, 1);
        row->addWidget(new QLabel(QStringLiteral("›"), cell));
        // The labels cover most of the button, so they let the mouse through to it.
        for (QLabel* l : cell->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        connect(cell, &QPushButton::clicked, this, [this, i] {
            // The lambda captures nothing and takes the page and position as parameters.
            // Parameters are kept in the coroutine's frame, whereas captures would end with the
            // lambda object at the first suspension.
            platform::fireAndForget([](QPointer<ChoosePage> page, int at) -> QCoro::Task<> {
                if (page) co_await page->choose(at);
            }(this, i), "vision option");
        });
        _cells->addWidget(cell);
    }
    _cells->addStretch(1);
}

// False stands for a position out of range, a failed recognition or a page that went away during
// the wait.
QCoro::Task<bool> ChoosePage::choose(int position) {
    if (position < 0 || position >= _options.size()) co_return false;
    QPointer<ChoosePage> self(this);
    // A copy, because a reference into the list would dangle if the page were destroyed during the
    // wait.
    const VisionOption option = _options[position];
    const QString type = option.value(QStringLiteral("type"));
    const QString title = option.value(QStringLiteral("title"));
    // Type 10 asks no AI. The editor opens with the hint as its text, and
    // PublishSurePage::workText() later recognises it if the pupil leaves it unchanged.
    if (type == QStringLiteral("10")) {
        _toPublish(PublishSurePage::kDescriptionHint, 2, type);
        co_return true;
    }
    // A translation sends no prompt and takes the model from the option itself, so the channel
    // chosen in the box does not affect the request.
    const bool translation = type == QStringLiteral("3");
    const int mode = translation ? 0 : 2;
    const QString prompt = translation ? QString() : option.value(QStringLiteral("prompt"));
    const QString model = translation ? option.value(QStringLiteral("source")) : chatChannelName(_channel);
    // Position 2, model "m" and title "T" give "saveData2mT". The prompt is left out because the
    // position already determines it.
    const QString key = QStringLiteral("saveData") + QString::number(position) + model + title;
    QString answer = _recognitionCache.value(key);
    // A missing key reads as an empty string, so one test covers both a miss and a blank entry.
    if (answer.trimmed().isEmpty()) {
        const std::optional<QString> got = co_await _aliVision(prompt, model);
        if (!self) co_return false;
        if (!got) {
            // A failure is neither an answer nor something to publish: the page stays.
            platform::DialogService::instance().toast(QStringLiteral("识别出错了，稍后再试"));
            co_return false;
        }
        answer = *got;
        // Only a usable answer is stored, so a failed option asks the AI again at the next tap.
        _recognitionCache.insert(key, answer);
    }
    _toPublish(answer, mode, type);
    co_return true;
}

// Exceptions and failure texts both end as an empty optional. After the await only locals and the
// dialog service are used, so the waiting card is closed even if the page is gone.
QCoro::Task<std::optional<QString>> ChoosePage::_aliVision(QString prompt, QString model) {
    auto& dialogs = platform::DialogService::instance();
    auto* card = new QLabel(QStringLiteral("AI正在分析图片，请耐心等待..."));
    card->setObjectName(QStringLiteral("thinkingCard"));
    card->setAlignment(Qt::AlignCenter);
    card->setStyleSheet(QStringLiteral("QLabel { background: white; border-radius: 16px; padding: 24px; color: #333; }"));
    // Neither a tap on the mask nor the back key closes the card; it stays until the reply or an
    // error arrives.
    dialogs.open(card, platform::DialogOptions().withTag(kThinkingTag).maskDismiss(false).backDismissible(false));
    // Becomes null if the card is destroyed during the wait, which then skips the dismissal below.
    QPointer<QLabel> shown(card);
    AiModel body;
    body.CCode = QStringLiteral("SG");
    body.Prompt = prompt;
    body.Base64 = _imageBase64;
    body.Source = model;
    std::optional<QString> answer;
    try {
        const QString reply = co_await AiRepository::aliVision(body);
        platform::logLine(QStringLiteral("vision answer: ") + reply.left(200));
        if (!isFailure(reply)) answer = reply;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("vision failed: ") + QString::fromUtf8(e.what()));
    }
    if (shown) dialogs.dismissContent(shown);
    co_return answer;
}

void ChoosePage::_toPublish(const QString& text, int mode, const QString& type) {
    auto* nav = platform::Navigator::of(this);
    if (!nav) return;
    // Mode 0 opens the translation view and any other value the editor. The Base64 data comes
    // before the photo path here, the reverse of this page's own constructor.
    nav->open(new PublishSurePage(_imageBase64, _photo, text, mode == 0 ? PublishPageMode::imageTranslation : PublishPageMode::textEditor,
                                  _categoryName, type, _channel));
}

/*
 * Shows a card with a hint and sample questions as links, and passes a tapped question to the
 * callback given at construction. The content is one widget tree that is built whole and swapped
 * in, at the start and after theme changes, so nothing in it is updated in place. The links carry
 * only an index into sampleQuestions(); tapSample() turns it back into text. The order of that
 * list is therefore shared between drawing and sending.
 */
#include "view/translate_ai/empty_chat.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/widgets/svg_icon.h"
#include "view/translate_ai/chat_views.h"

namespace {

// The card: a tinted rounded background with the decoration in its bottom right corner.
class SampleCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColor::colorSecondary20.value());
        p.drawRoundedRect(rect(), 16, 16);
        // The decoration takes half the shorter side, at most 120: a card of 400 by 200 gets 100,
        // one of 600 by 300 gets 120.
        const int side = std::min(120, std::min(width(), height()) / 2);
        // The invalid QColor leaves the picture in its own colours.
        const QPixmap art = platform::SvgIcon::render(platform::Assets::path(ThemeStore::loadIcon(QStringLiteral("scene_title_bg.svg"))),
                                                      QSize(side, side), QColor(), devicePixelRatioF());
        // Set only after the background is drawn, so that just the decoration is half transparent.
        p.setOpacity(0.5);
        p.drawPixmap(width() - side - 8, height() - side - 8, art);
    }
};

}  // namespace

// The callback may be empty; tapSample() checks it before sending.
EmptyChat::EmptyChat(std::function<void(const QString&)> onSend, QWidget* parent) : QScrollArea(parent), _onSend(std::move(onSend)) {
    setObjectName(QStringLiteral("emptyChat"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Built now and again, with the texts and colours of the moment, after every theme change.
    ThemeStore::bind(this, [this] { _emptyState(); });
}

QStringList EmptyChat::sampleQuestions() {
    // A sample's position here is the number its link carries. Each falls back to Chinese on its
    // own while no texts are loaded.
    return {chatText(&S::family_grammar, QStringLiteral("family的语法")),
            AppConfig::chatSamplePhrase + chatText(&S::how_to_say_in_english, QStringLiteral("用英语怎么表达")) +
                QStringLiteral("?"),
            QStringLiteral("Artificial Intelligence ") + chatText(&S::what_does_it_mean, QStringLiteral("是什么意思")) +
                QStringLiteral("？")};
}

void EmptyChat::tapSample(int index) {
    const QStringList samples = sampleQuestions();
    // An index outside the list or an empty callback makes the tap do nothing.
    if (index < 0 || index >= samples.size() || !_onSend) return;
    _onSend(samples[index]);
}

void EmptyChat::_emptyState() {
    // Created without a parent; setWidget() at the end takes ownership of it and with it of the
    // card and labels.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("emptyChatContent"));
    content->setStyleSheet(QStringLiteral("#emptyChatContent { background: transparent; }"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 16);

    auto* card = new SampleCard(content);
    card->setObjectName(QStringLiteral("emptyChatCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // Adds a line to the card. The label reads its text as HTML, so callers must escape whatever
    // is not meant as markup.
    auto label = [&](const QString& html, const QString& name) {
        auto* l = new QLabel(html, card);
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setTextFormat(Qt::RichText);
        l->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" background: transparent;"));
        column->addWidget(l);
        return l;
    };
    const QString tips = chatText(&S::tips, QStringLiteral("提示："));
    const QString hint = chatText(&S::chat_send_tips, QStringLiteral("我是智能助手，您可以向我提问任何关于学习的问题"));
    // The three values go in with one arg() call, which replaces in a single pass, so a percent
    // sign with a digit inside a text is not taken for a placeholder.
    label(QStringLiteral("<span style='color:%1; font-weight:600'>%2</span>%3")
              .arg(ThemeColor::colorSecondary.value().name(), tips.toHtmlEscaped(), hint.toHtmlEscaped()),
          QStringLiteral("emptyChatTips"));

    QString samples;
    const QStringList questions = sampleQuestions();
    for (int i = 0; i < questions.size(); ++i) {
        if (i > 0) samples += QStringLiteral("&nbsp;&nbsp;&nbsp;");
        // The first arg() puts in the index, the second the colour and the escaped question. The
        // second sample thus has href '1', and a tap on it ends in tapSample(1).
        samples += QStringLiteral("<a href='%1' style='color:%2; text-decoration: underline'>%3</a>")
                       .arg(i)
                       .arg(ThemeColor::colorPrimary.value().name(), questions[i].toHtmlEscaped());
    }
    // Only the lead-in is escaped here; samples is already finished HTML and escaping it would
    // show the tags.
    QLabel* askLine = label(QStringLiteral("🤪️") + chatText(&S::you_can_ask_me, QStringLiteral("您可以向我提问")).toHtmlEscaped() + QStringLiteral("，") + samples,
                            QStringLiteral("emptyChatSamples"));
    askLine->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(askLine, &QLabel::linkActivated, this, [this](const QString& link) { tapSample(link.toInt()); });
    label(QStringLiteral("💕") + chatText(&S::try_it_now, QStringLiteral("快来试试吧~")).toHtmlEscaped(), QStringLiteral("emptyChatTry"));
    // Keeps room under the last line, where the card paints its decoration.
    column->addSpacing(60);

    outer->addWidget(card);
    // The stretch takes the spare height, so the card stays at the top at its own height.
    outer->addStretch(1);
    setWidget(content);  // replaces (and deletes) the previous content
    setStyleSheet(QStringLiteral("#emptyChat { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
}

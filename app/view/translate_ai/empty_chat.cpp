#include "view/translate_ai/empty_chat.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/widgets/svg_icon.h"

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
        const int side = std::min(120, std::min(width(), height()) / 2);
        const QPixmap art = platform::SvgIcon::render(platform::Assets::path(ThemeStore::loadIcon(QStringLiteral("scene_title_bg.svg"))),
                                                      QSize(side, side), QColor(), devicePixelRatioF());
        p.setOpacity(0.5);
        p.drawPixmap(width() - side - 8, height() - side - 8, art);
    }
};

}  // namespace

EmptyChat::EmptyChat(std::function<void(const QString&)> onSend, QWidget* parent) : QScrollArea(parent), _onSend(std::move(onSend)) {
    setObjectName(QStringLiteral("emptyChat"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _emptyState();
    ThemeStore::bind(this, [this] {
        // Texts and colours of the moment: built again.
        _emptyState();
    });
}

QStringList EmptyChat::sampleQuestions() {
    const S s = S::current();
    return {s.family_grammar(), AppConfig::chatSamplePhrase + s.how_to_say_in_english() + QStringLiteral("?"),
            QStringLiteral("Artificial Intelligence ") + s.what_does_it_mean() + QStringLiteral("？")};
}

void EmptyChat::tapSample(int index) {
    const QStringList samples = sampleQuestions();
    if (index < 0 || index >= samples.size() || !_onSend) return;
    _onSend(samples[index]);
}

void EmptyChat::_emptyState() {
    const S s = S::current();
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

    auto label = [&](const QString& html, const QString& name) {
        auto* l = new QLabel(html, card);
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setTextFormat(Qt::RichText);
        l->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" background: transparent;"));
        column->addWidget(l);
        return l;
    };
    label(QStringLiteral("<span style='color:%1; font-weight:600'>%2</span>%3")
              .arg(ThemeColor::colorSecondary.value().name(), s.tips().toHtmlEscaped(), s.chat_send_tips().toHtmlEscaped()),
          QStringLiteral("emptyChatTips"));

    QString samples;
    const QStringList questions = sampleQuestions();
    for (int i = 0; i < questions.size(); ++i) {
        if (i > 0) samples += QStringLiteral("&nbsp;&nbsp;&nbsp;");
        samples += QStringLiteral("<a href='%1' style='color:%2; text-decoration: underline'>%3</a>")
                       .arg(i)
                       .arg(ThemeColor::colorPrimary.value().name(), questions[i].toHtmlEscaped());
    }
    QLabel* askLine = label(QStringLiteral("🤪️") + s.you_can_ask_me().toHtmlEscaped() + QStringLiteral("，") + samples,
                            QStringLiteral("emptyChatSamples"));
    askLine->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(askLine, &QLabel::linkActivated, this, [this](const QString& link) { tapSample(link.toInt()); });
    label(QStringLiteral("💕") + s.try_it_now().toHtmlEscaped(), QStringLiteral("emptyChatTry"));
    column->addSpacing(60);

    outer->addWidget(card);
    outer->addStretch(1);
    setWidget(content);  // replaces (and deletes) the previous content
    setStyleSheet(QStringLiteral("#emptyChat { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
}

#include "view/translate_ai/chat_views.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/widgets/lottie_view.h"
#include "platform/widgets/svg_icon.h"
#include "widgets/markdown_renderer.h"

QString chatText(QString (S::*accessor)() const, const QString& chinese) {
    return S::hasCurrent() ? (S::current().*accessor)() : chinese;
}

namespace {

// A bubble's answer: as tall as its text at the width it is given, never scrolling itself
// (the chat list scrolls).
class FittedAnswer : public MarkdownRenderer {
public:
    using MarkdownRenderer::MarkdownRenderer;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QWidget* content = body();
        if (!content) return MarkdownRenderer::sizeHint().height();
        const int inner = std::max(0, width - 2 * frameWidth());
        return (content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height()) +
               2 * frameWidth();
    }
    QSize sizeHint() const override {
        const int w = body() ? body()->sizeHint().width() : MarkdownRenderer::sizeHint().width();
        return {w, heightForWidth(width() > 0 ? width() : w)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        MarkdownRenderer::resizeEvent(event);
        const int wanted = heightForWidth(width());
        if (height() != wanted) updateGeometry();
    }
};

}  // namespace

QWidget* buildAnswerView(const QString& text, double fontSize, const QColor& background, const QColor& textColor,
                         QWidget* parent) {
    const bool inBubble = background.alpha() == 0;
    MarkdownRenderer* view = inBubble ? new FittedAnswer(text, fontSize, background, textColor, parent)
                                      : new MarkdownRenderer(text, fontSize, background, textColor, parent);
    view->setObjectName(QStringLiteral("answerText"));
    view->setFrameShape(QFrame::NoFrame);
    if (inBubble) {
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        view->viewport()->setAutoFillBackground(false);
        view->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    }
    return view;
}

SmallSpinner::SmallSpinner(int size, const QColor& color, QWidget* parent) : QWidget(parent), _color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    _timer.setInterval(30);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

void SmallSpinner::showEvent(QShowEvent*) { _timer.start(); }
void SmallSpinner::hideEvent(QHideEvent*) { _timer.stop(); }

void SmallSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pen = std::max(2, width() / 8);
    const QRectF arc = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(_color, pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(arc, -_angle * 16, 270 * 16);
}

void tintIconButton(QPushButton* button, const QString& assetPath, int iconSize, const QColor& color) {
    const qreal ratio = button->devicePixelRatioF();
    QPixmap pixmap = platform::SvgIcon::render(platform::Assets::path(assetPath), QSize(iconSize, iconSize), color, ratio);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(iconSize, iconSize));
}

QPushButton* makeIconButton(const QString& assetPath, int iconSize, const QColor& color, const QString& objectName,
                            QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(iconSize + 12, iconSize + 12);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    tintIconButton(button, assetPath, iconSize, color);
    return button;
}

QPushButton* makeSoundButton(int animationSize, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    const int margin = animationSize < 24 ? 6 : 2;
    button->setFixedSize(animationSize + 2 * margin, animationSize + 2 * margin);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* sound = new platform::LottieView(button);
    sound->setAttribute(Qt::WA_TransparentForMouseEvents);
    sound->setGeometry(margin, margin, animationSize, animationSize);
    sound->load(platform::Assets::path(QStringLiteral("assets/lottie/sound.json")));
    return button;
}

void stylePrimaryButton(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; %2 }")
                              .arg(ThemeColor::colorPrimary.value().name(), ThemeText::body_bold_16.style().css()));
}

/*
 * Shows one formula centred in a widget, or a red label with the error and source when the formula
 * is invalid. Both constructors end in _build(), which creates the label only on failure. From
 * then on a non-null _error decides how the size is reported and whether anything is painted here.
 */
#include "platform/tex/formula_view.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tex {

FormulaView::FormulaView(const QString& source, qreal fontSize, bool display, const QColor& color, QWidget* parent)
    : FormulaView(Formula::layout(source, fontSize, display, color), parent) {}

FormulaView::FormulaView(Formula formula, QWidget* parent) : QWidget(parent), _formula(std::move(formula)) { _build(); }

void FormulaView::_build() {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_formula.isValid()) return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _error = new QLabel(QStringLiteral("Parser Error: %1\n%2").arg(_formula.errorMessage(), _formula.source()), this);
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text keeps characters such as < and & in the source from being read as markup.
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    QPalette palette = _error->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
    _error->setPalette(palette);
    layout->addWidget(_error);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString FormulaView::errorText() const { return _error ? _error->text() : QString(); }

QSize FormulaView::sizeHint() const {
    if (_error) return _error->sizeHint();
    // Ascent and descent are rounded up separately, as in paintEvent(). An ascent of 10.2 and
    // descent of 3.3 give 11 + 4 + 2 = 17.
    return QSize(int(std::ceil(_formula.width())) + 2 * _pad,
                 int(std::ceil(_formula.ascent()) + std::ceil(_formula.descent())) + 2 * _pad);
}

void FormulaView::paintEvent(QPaintEvent*) {
    if (_error) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Spare room is halved: at height 17 the top is 1 and the baseline falls on 12. If the widget
    // is too small, the negative offset becomes 0 and the cut falls on the right and bottom.
    const qreal top = (height() - (std::ceil(_formula.ascent()) + std::ceil(_formula.descent()))) / 2.0;
    const qreal left = (width() - std::ceil(_formula.width())) / 2.0;
    _formula.paint(painter, QPointF(std::max<qreal>(0, left), std::max<qreal>(0, top) + std::ceil(_formula.ascent())));
}

}  // namespace tex

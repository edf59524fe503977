#pragma once
// A widget showing one formula, or, for a source that cannot be set, its error message as
// plain selectable text.
#include <QColor>
#include <QLabel>
#include <QWidget>

#include "platform/export.h"
#include "platform/tex/formula.h"

namespace tex {

class FERROLUX_PLATFORM_EXPORT FormulaView : public QWidget {
    Q_OBJECT
public:
    FormulaView(const QString& source, qreal fontSize, bool display, const QColor& color = Qt::black,
                QWidget* parent = nullptr);
    // Shows an already laid-out formula.
    explicit FormulaView(Formula formula, QWidget* parent = nullptr);

    const Formula& formula() const { return _formula; }
    bool hasError() const { return !_formula.isValid(); }
    // The error text shown instead of the formula (empty when the formula is set).
    QString errorText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _build();

    Formula _formula;
    QLabel* _error = nullptr;
    int _pad = 1;
};

}  // namespace tex

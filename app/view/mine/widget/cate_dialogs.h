#pragma once
// The two category dialogs of my works: naming a new category and choosing one to move a
// work into. Neither closes itself on success: the page closes it once its request
// succeeded, so a failed request leaves it open for another try.
#include <QList>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/category.h"

class QLineEdit;
class QLabel;
class QVBoxLayout;

class APP_EXPORT CateAddDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 10;  // characters, not UTF-16 units
    explicit CateAddDialog(std::function<void(const QString&)> sureAction, QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    void setSureAction(std::function<void(const QString&)> action) { _sureAction = std::move(action); }
    void confirm();
    // `text` cut to at most `max` characters (code points).
    static QString limited(const QString& text, int max);
    static int characters(const QString& text);

private:
    std::function<void(const QString&)> _sureAction;
    QLineEdit* _field;
    QLabel* _counter;
};

class APP_EXPORT ChooseCateWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChooseCateWidget(std::function<void(const CateModel&)> chooseAction, QWidget* parent = nullptr);
    const QList<CateModel>& list() const { return _list; }
    void setChooseAction(std::function<void(const CateModel&)> action) { _chooseAction = std::move(action); }
    void tick(int index, bool value);
    void confirm();
    QCoro::Task<> getAllCate();

private:
    void _render();
    std::function<void(const CateModel&)> _chooseAction;
    QList<CateModel> _list;
    QVBoxLayout* _rows;
};

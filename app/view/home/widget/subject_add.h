#pragma once
// The naming dialog of a new own subject: a title with a close icon, a field of at most six
// characters and a confirm button that hands the typed name to `onSubmit`. It stays open
// after a submission; the caller closes it.
#include <QWidget>
#include <functional>

#include "app_export.h"

class QLineEdit;
class QPushButton;

class APP_EXPORT SubjectAddDialog : public QWidget {
    Q_OBJECT
public:
    explicit SubjectAddDialog(std::function<void(const QString&)> onSubmit, QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QPushButton* sureButton() const { return _sure; }

private:
    std::function<void(const QString&)> _onSubmit;
    QLineEdit* _field = nullptr;
    QPushButton* _sure = nullptr;
};

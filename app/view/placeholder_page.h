#pragma once
// A page that is not built yet: it shows its title and says so. Replaced page by page.
#include <QString>
#include <QWidget>

#include "app_export.h"

class QLabel;
class QVBoxLayout;

class APP_EXPORT PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
    QString title() const { return _title; }
    // Rows under the title (for entries that reach finished pages from here).
    QVBoxLayout* body() const { return _body; }
    void setTitle(const QString& title);

private:
    QString _title;
    QLabel* _titleLabel = nullptr;
    QLabel* _note = nullptr;
    QVBoxLayout* _body = nullptr;
};

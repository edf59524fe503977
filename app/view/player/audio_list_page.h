#pragma once
// The works with audio in a set of categories; a tap opens the full-screen player there.
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

class QVBoxLayout;

class APP_EXPORT AudioListPage : public QWidget {
    Q_OBJECT
public:
    // `categoryKeys`: category paths ("grade,subject,category"), joined with ";".
    explicit AudioListPage(QString categoryKeys, QWidget* parent = nullptr);

    const QString categoryKeys;

    const QList<AllWork>& works() const { return _works; }
    // A row's title: its number, ".", and the work's text on one line ("--" without one).
    static QString rowTitle(int index, const AllWork& work);
    // Opens the player at row `index`.
    void _openPlayer(int index);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> _load();
    void _rebuild();

    QList<AllWork> _works;
    QWidget* _empty = nullptr;
    QWidget* _listBody = nullptr;
    QVBoxLayout* _rows = nullptr;
};

using AudioListPageState = AudioListPage;

#pragma once
// Personal information: user name, password, e-mail and contact number of the account,
// saved to the server. Closes with true after a save the server accepted.
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class MineInfo;

class APP_EXPORT MineInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit MineInfoPage(QWidget* parent = nullptr);
    MineInfo* store() const { return _store; }

private:
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    MineInfo* _store;
    bool _saving = false;
};

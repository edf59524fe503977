#pragma once
// The settings page: sound effects (voices), the privacy policy, clearing the cache, the
// text font, deleting the account and the version line with its information dialog; the
// developer account also gets a reset entry.
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class SettingStore;

class APP_EXPORT SettingPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingPage(QWidget* parent = nullptr);
    SettingStore* store() const { return _store; }
    // The information dialog (owned by the dialog service).
    QWidget* showInfoDialog();

private:
    void _clearCache();
    void _deleteAccount();
    void _reset();
    QCoro::Task<> _clearCacheNow();
    QCoro::Task<> _deleteAccountNow();
    QCoro::Task<> _resetAppState();
    SettingStore* _store;
};

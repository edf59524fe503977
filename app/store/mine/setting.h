#pragma once
// The settings page's store: the chosen font and the account deletion request.
#include <QBindable>
#include <QObject>
#include <QProperty>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT SettingStore : public QObject {
    Q_OBJECT
public:
    explicit SettingStore(QObject* parent = nullptr);
    QString useSelectFont() const { return _useSelectFont.value(); }
    QBindable<QString> bindableUseSelectFont() { return &_useSelectFont; }
    void selectFont(const QString& family);
    // DELETE of the account; true exactly when the reply's code is 0.
    QCoro::Task<bool> delUser();

    // The developer account (one user id; the "developerUserId" deployment setting).
    static bool isDeveloper();
    // The information dialog's rows: label -> value. Values the deployment lacks are empty.
    static QList<QPair<QString, QString>> infoRows();
    // "version+build" of the running program.
    static QString versionText();

private:
    QProperty<QString> _useSelectFont;
};

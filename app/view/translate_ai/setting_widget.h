#pragma once
// The chat settings sheet: the greeting switch and the links to the maker's other apps.
#include <QCheckBox>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app_export.h"

// The maker's other apps, one row each; a tap opens the app's store page in the browser.
// Rows come from the deployment setting "chatAppLinks" (a list of {"title", "icon", "id",
// "desc"}), the store page address from "appStorePageAddress" (the row's "id" is appended).
class APP_EXPORT AppLinks : public QWidget {
    Q_OBJECT
public:
    using Row = QMap<QString, QString>;
    explicit AppLinks(QWidget* parent = nullptr);

    static QList<Row> configuredRows();
    const QList<Row>& rows() const { return _rows; }
    // Opens `address`; false (logged "Could not launch " + address) when it cannot.
    static bool _launchUrl(const QString& address);
    // A tap on row `index`.
    void tapRow(int index);

private:
    QList<Row> _rows;
};

class APP_EXPORT SettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit SettingWidget(QWidget* parent = nullptr);

    bool greetingEnabled() const { return _greetingEnabled; }
    // The switch, as the pupil flips it.
    void setGreeting(bool enabled);
    QCheckBox* greetingSwitch() const { return _switch; }

private:
    bool _greetingEnabled = true;
    QCheckBox* _switch = nullptr;
};

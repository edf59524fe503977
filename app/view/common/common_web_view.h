#pragma once
// A web page inside the application: a title bar with a back arrow and an "open in browser"
// action over a light text browser. The page is fetched by a plain HTTP request (no account
// token is sent), shown without scripts; only http(s) links are followed, inside the page.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QTextBrowser;

class APP_EXPORT CommonWebView : public QWidget {
    Q_OBJECT
public:
    CommonWebView(QString url, QString title, QWidget* parent = nullptr);

    const QString& url() const { return _url; }
    const QString& title() const { return _title; }
    QTextBrowser* browser() const { return _browser; }
    // The address shown now (after followed links).
    QUrl currentUrl() const { return _current; }
    // Loads `url` into the view when it is http(s); other addresses are refused (false).
    bool load(const QUrl& url);
    bool loading() const { return _isLoading; }

private:
    QCoro::Task<> _fetch(QUrl url, quint64 serial);
    void _back();

    QString _url;
    QString _title;
    QTextBrowser* _browser = nullptr;
    QUrl _current;
    QList<QUrl> _history;
    bool _isLoading = true;
    quint64 _serial = 0;
};

#pragma once
// Authorisation and error reporting of every app-server request: logs the request (with
// the log-in's credential segments masked), sets the Authorization header, logs errors and
// shows the session-expired toast on 401.
#include <QString>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "network/base/http_client.h"

class APP_EXPORT CustomInterceptors {
public:
    CustomInterceptors();

    // "Bearer " + the fallback token (a deployment setting).
    const QString& fallbackAuthorization() const { return _fallbackAuthorization; }

    // Before onRequest: a request that would carry the user's token waits until protected
    // storage has answered for it (a locked keyring at start), at most UserTools::kTokenWaitMs.
    QCoro::Task<> awaitCredentials(const HttpRequest& request) const;
    void onRequest(HttpRequest& request) const;
    void onError(const HttpRequest& request, const HttpResponse& response) const;

    // `text` with the user name and password segments of every log-in path masked
    // ("/api/Users/<name>/<password>" -> "/api/Users/***/***").
    static QString maskCredentials(const QString& text);

private:
    QString _fallbackAuthorization;
};

/*
 * Chooses the authorisation of each app-server request and reports requests and failures to the
 * log with log-in paths masked. Api calls awaitCredentials, then onRequest, then sends, and calls
 * onError for a failed attempt the store could not answer. The only state held is the fallback
 * header value, read once at construction; the user's token is fetched anew from UserTools for
 * each request.
 */
#include "network/base/custom_interceptors.h"

#include <QRegularExpression>

#include "config/deploy_settings.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "tools/user_tools.h"

CustomInterceptors::CustomInterceptors()
    : _fallbackAuthorization(QStringLiteral("Bearer ") + DeploySettings::text(QStringLiteral("fallbackBearerToken"))) {}

QString CustomInterceptors::maskCredentials(const QString& text) {
    // Two segments after /api/Users/ are the log-in's name and password; one is a user id.
    static const QRegularExpression login(QStringLiteral(R"((/api/Users/)[^/?#\s"']+/[^/?#\s"']+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(login, QStringLiteral("\\1***/***"));
    return out;
}

namespace {
// AI endpoints always go with the fallback authorisation.
bool takesUserToken(const QString& url) { return !url.contains(QStringLiteral("Alicloud/")); }
}  // namespace

QCoro::Task<> CustomInterceptors::awaitCredentials(const HttpRequest& request) const {
    // AI endpoints never carry the user's token, so they need not wait for it.
    if (!takesUserToken(request.url.toString(QUrl::FullyEncoded))) co_return;
    co_await UserTools::instance()->tokenLoaded();
}

void CustomInterceptors::onRequest(HttpRequest& request) const {
    const QString url = request.url.toString(QUrl::FullyEncoded);
    platform::logLine(QStringLiteral("REQUEST[") + QString::fromLatin1(request.method) + QStringLiteral("] => PATH: ") + maskCredentials(url));
    const QString token = UserTools::instance()->token();
    // The user's token is used only when it is not empty and the address is no AI endpoint; both
    // other cases get the fallback.
    const QString value = !token.isEmpty() && takesUserToken(url) ? QStringLiteral("Bearer ") + token : _fallbackAuthorization;
    request.setHeader("Authorization", value.toUtf8());
}

void CustomInterceptors::onError(const HttpRequest& request, const HttpResponse& response) const {
    // Status 0 means that no HTTP answer came, as after a connection time-out.
    const QString status = response.status > 0 ? QString::number(response.status) : QStringLiteral("null");
    platform::logLine(QStringLiteral("ERROR[") + status + QStringLiteral("] => PATH: ") +
                      maskCredentials(request.url.toString(QUrl::FullyEncoded)));
    // The error text is masked as well, since it can quote the request's URL.
    platform::logLine(maskCredentials(response.error));
    if (response.status == 401) platform::DialogService::instance().toast(QStringLiteral("用户未登陆或登陆已失效，请重新登陆"), 5000);
}

/*
 * Reads, updates and deletes the current user's account record and performs the log-in, each as
 * one request through a temporary Api. The two reads switch the response store off and return a
 * copy of the answer; failures are logged and rethrown.
 */
#include "network/auth_repository.h"

#include "network/base/api.h"
#include "network/repository_common.h"
#include "platform/log/log.h"

using repository::seg;
using Json = nlohmann::ordered_json;

QCoro::Task<Json> AuthRepository::userInfo() {
    try {
        // Never stored: the answer is this call's alone and small; the caller gets a copy.
        const SharedAnswer record =
            co_await Api().get(Resource(QStringLiteral("/api/Users/") + seg(repository::userId())), ApiCacheService::noCache());
        co_return *record;
    } catch (const std::exception& e) {
        repository::logFailure("AuthRepository.userInfo", e);
        throw;
    }
}

QCoro::Task<Json> AuthRepository::brellogin(QString userName, QString password) {
    // Each credential is one percent-encoded path segment; the log shows neither.
    platform::registerSecret(password);
    // The password is registered before the request because sending it writes log lines. A log-in
    // the server answers with an error status is tried on the remaining servers too, and ends in
    // the same ApiException as unreachable servers.
    try {
        const SharedAnswer reply = co_await Api().get(
            Resource(QStringLiteral("/api/Users/") + seg(userName) + QLatin1Char('/') + seg(password)), ApiCacheService::noCache());
        co_return *reply;
    } catch (const std::exception& e) {
        repository::logFailure("AuthRepository.brellogin", e);
        throw;
    }
}

QCoro::Task<Json> AuthRepository::updateUserInfo(Json body) {
    try {
        // The body goes out as given, without a check; a null value becomes a request without a
        // payload (see jsonPayload).
        co_return co_await Api().put(Resource(QStringLiteral("/api/Users/") + seg(repository::userId()), nullptr, body));
    } catch (const std::exception& e) {
        repository::logFailure("AuthRepository.updateUserInfo", e);
        throw;
    }
}

QCoro::Task<Json> AuthRepository::delUser() {
    try {
        // Only the server is asked to delete; the token held by UserTools is not touched here.
        co_return co_await Api().delete_(Resource(QStringLiteral("/api/Users/") + seg(repository::userId())));
    } catch (const std::exception& e) {
        repository::logFailure("AuthRepository.delUser", e);
        throw;
    }
}

#pragma once
// The user account: log-in, user record, update, deletion. The log-in and the user record
// carry the password and the token: they never go through the response store.
#include <QString>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT AuthRepository {
public:
    using Json = nlohmann::ordered_json;
    static QCoro::Task<Json> userInfo();
    static QCoro::Task<Json> brellogin(QString userName, QString password);
    static QCoro::Task<Json> updateUserInfo(Json body);
    static QCoro::Task<Json> delUser();
};

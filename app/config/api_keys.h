#pragma once
// The enciphered service keys of "assets/key.json" and their loading into AppConfig.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include "app_export.h"

class APP_EXPORT ApiKeys {
public:
    QString aliAccessKeyId;
    QString aliAccessKeySecret;
    QString aliYunYinAppkey;
    QString youdaoAppKey;
    QString youdaoAppId;
    QString youdaoAppWenzishibieId;
    QString youdaoAppWenzishibieAppKey;
    QString aliQianWenAppkey;
    QString youdaoAppFanyiId;
    QString youdaoAppFanyiKey;
    QString aliWanxiangAppkey;

    // Every key must be present with a text value; throws ModelTypeError otherwise.
    static ApiKeys fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

// AES-256-CBC with PKCS#7 padding; key (32 bytes) and vector (16 bytes) as Base64 text
// (the key may use the URL-safe letters "-" and "_").
class APP_EXPORT KeyCipher {
public:
    // Base64 of the ciphertext; throws std::runtime_error on a bad key or vector.
    static QString encrypt(const QString& plain, const QString& keyBase64, const QString& ivBase64);
    // The plain text; throws std::runtime_error (with no secret in its message) on any failure.
    static QString decrypt(const QString& cipherBase64, const QString& keyBase64, const QString& ivBase64);
};

// Deciphers one value of the key asset with the deployment's key and vector; "" on failure
// (logged as "Error decrypting key: …", never with the key).
APP_EXPORT QString getval(const QString& text);

// Loads "assets/key.json" into the AppConfig key statics. Never throws.
APP_EXPORT void initAppKeys();

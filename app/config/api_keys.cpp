/*
 * Turns the enciphered key asset into usable service keys. The asset is parsed into an ApiKeys
 * object, each field is deciphered on its own with the deployment's key and vector, and the
 * results go into AppConfig's statics. The lower helpers report trouble by throwing; getval turns
 * that into a log line and an empty string, so one bad value does not stop the others from being
 * tried. Encryption and decryption share one routine, which uses a crypto library opened on
 * demand.
 */
#include "config/api_keys.h"

#include <openssl/evp.h>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "models/model_json.h"
#include "platform/assets/assets.h"
#include "platform/log/log.h"
#include "utils/system_library.h"

using Json = nlohmann::ordered_json;

namespace {

// The order is a contract: fromJson and toJson pair these names with their field arrays by index.
// A new key needs the same position in all three lists, and both loop bounds must grow with them.
const char* const kKeyNames[] = {"aliAccessKeyId",   "aliAccessKeySecret",      "aliYunYinAppkey",
                                 "youdaoAppKey",     "youdaoAppId",             "youdaoAppWenzishibieId",
                                 "youdaoAppWenzishibieAppKey", "aliQianWenAppkey", "youdaoAppFanyiId",
                                 "youdaoAppFanyiKey", "aliWanxiangAppkey"};

// Accepts both Base64 alphabets by mapping the URL-safe letters to the standard ones, so "ab-_" is
// read as "ab+/". The second argument only names the value in the error message; the content
// itself is never put there.
QByteArray decodeBase64(const QString& text, const char* what) {
    QString t = text.trimmed();
    t.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    // Without the abort option Qt would skip illegal characters and return wrong bytes instead of
    // an error.
    auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) throw std::runtime_error(std::string(what) + " is not valid Base64");
    return *r;
}

QByteArray keyBytes(const QString& keyB64) {
    const QByteArray k = decodeBase64(keyB64, "the cipher key");
    // The cipher call receives a bare pointer with no length and reads 32 bytes from it, so a
    // shorter key must be stopped here.
    if (k.size() != 32) throw std::runtime_error("the cipher key is not 32 bytes long");
    return k;
}

QByteArray ivBytes(const QString& ivB64) {
    const QByteArray v = decodeBase64(ivB64, "the initialisation vector");
    // Same reason as for the key: the cipher reads one full 16-byte block through the pointer.
    if (v.size() != 16) throw std::runtime_error("the initialisation vector is not 16 bytes long");
    return v;
}

// The cipher functions of the system's crypto library. The library is loaded the first time a
// key is enciphered or deciphered, not with this library: nothing before the shell's first
// frame needs it, and it is large.
struct Cipher {
    // The decltype members take the exact signatures from the OpenSSL header without calling the
    // functions by name, so nothing here makes the linker need them.
    decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
    decltype(&EVP_CipherInit_ex) init = nullptr;
    decltype(&EVP_CipherUpdate) update = nullptr;
    decltype(&EVP_CipherFinal_ex) final = nullptr;
    decltype(&EVP_aes_256_cbc) aes256cbc = nullptr;
    // Empty when every function was found; otherwise the text that cipher() throws.
    std::string error;
};

// Loads once and remembers the outcome, including a failure: after a failed load each later call
// throws the same message without trying again. The throw stands outside the initialiser because
// an exception inside it would leave the static unset and repeat the load on the next call.
const Cipher& cipher() {
    static const Cipher loaded = [] {
        Cipher c;
        void* lib = system_library::open(FERROLUX_LIBCRYPTO_NAME);
        if (!lib) {
            c.error = std::string("the crypto library is not available: ") + dlerror();
            return c;
        }
        auto resolve = [&](auto& fn, const char* name) {
            // Keeps the first missing name only; later lookups still run but do not overwrite it.
            if (!system_library::resolve(lib, fn, name) && c.error.empty()) c.error = std::string("the crypto library has no ") + name;
        };
        resolve(c.ctxNew, "EVP_CIPHER_CTX_new");
        resolve(c.ctxFree, "EVP_CIPHER_CTX_free");
        resolve(c.setPadding, "EVP_CIPHER_CTX_set_padding");
        resolve(c.init, "EVP_CipherInit_ex");
        resolve(c.update, "EVP_CipherUpdate");
        resolve(c.final, "EVP_CipherFinal_ex");
        resolve(c.aes256cbc, "EVP_aes_256_cbc");
        return c;
    }();
    if (!loaded.error.empty()) throw std::runtime_error(loaded.error);
    return loaded;
}

// Runs the whole input through the cipher in one pass, in either direction. Callers must have
// checked the key and vector sizes, as keyBytes and ivBytes do.
QByteArray run(bool encrypt, const QByteArray& in, const QByteArray& key, const QByteArray& iv) {
    const Cipher& evp = cipher();
    // The smart pointer frees the context on the normal path and on each throw below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(evp.ctxFree)> ctx(evp.ctxNew(), evp.ctxFree);
    if (!ctx) throw std::runtime_error("cannot create a cipher context");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (evp.init(ctx.get(), evp.aes256cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cannot start the cipher");
    evp.setPadding(ctx.get(), 1);
    // Padding adds at most one 16-byte block, so 32 spare bytes are enough. Enciphering 5 bytes
    // reserves 37, of which 16 are used; enciphering 16 bytes yields 32, because a full block of
    // padding is added.
    QByteArray out(in.size() + 32, Qt::Uninitialized);
    int n1 = 0, n2 = 0;
    if (evp.update(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                   reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())) != 1)
        throw std::runtime_error("cipher update failed");
    // The last block is written behind the n1 bytes already produced, and the buffer is then cut
    // to the sum of both counts. When deciphering, this is the step that checks and removes the
    // padding.
    if (evp.final(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
        throw std::runtime_error(encrypt ? "cipher final step failed" : "bad padding (wrong key, vector or data)");
    out.resize(n1 + n2);
    return out;
}

}  // namespace

// Fails on the first missing or non-text key in table order. Additional keys in the object are
// ignored, and empty strings are accepted.
ApiKeys ApiKeys::fromJson(const Json& j) {
    model_json::requireObject(j, "ApiKeys");
    QString* fields[11];
    ApiKeys k;
    fields[0] = &k.aliAccessKeyId;
    fields[1] = &k.aliAccessKeySecret;
    fields[2] = &k.aliYunYinAppkey;
    fields[3] = &k.youdaoAppKey;
    fields[4] = &k.youdaoAppId;
    fields[5] = &k.youdaoAppWenzishibieId;
    fields[6] = &k.youdaoAppWenzishibieAppKey;
    fields[7] = &k.aliQianWenAppkey;
    fields[8] = &k.youdaoAppFanyiId;
    fields[9] = &k.youdaoAppFanyiKey;
    fields[10] = &k.aliWanxiangAppkey;
    for (int i = 0; i < 11; ++i) {
        auto it = j.find(kKeyNames[i]);
        if (it == j.end()) throw ModelTypeError(std::string("key \"") + kKeyNames[i] + "\" is missing");
        if (!it->is_string()) throw ModelTypeError(std::string("type error: \"") + kKeyNames[i] + "\" is not a string");
        *fields[i] = QString::fromStdString(it->get<std::string>());
    }
    return k;
}

// The ordered JSON type keeps insertion order, so the output lists the keys in table order and can
// be read back by fromJson.
Json ApiKeys::toJson() const {
    const QString* fields[11] = {&aliAccessKeyId,   &aliAccessKeySecret, &aliYunYinAppkey,
                                 &youdaoAppKey,     &youdaoAppId,        &youdaoAppWenzishibieId,
                                 &youdaoAppWenzishibieAppKey, &aliQianWenAppkey, &youdaoAppFanyiId,
                                 &youdaoAppFanyiKey, &aliWanxiangAppkey};
    Json j = Json::object();
    for (int i = 0; i < 11; ++i) j[kKeyNames[i]] = fields[i]->toStdString();
    return j;
}

QString KeyCipher::encrypt(const QString& plain, const QString& keyB64, const QString& ivB64) {
    // Padding makes even an empty text one block long: 16 bytes, or 24 Base64 characters.
    return QString::fromLatin1(run(true, plain.toUtf8(), keyBytes(keyB64), ivBytes(ivB64)).toBase64());
}

QString KeyCipher::decrypt(const QString& cipherB64, const QString& keyB64, const QString& ivB64) {
    const QByteArray key = keyBytes(keyB64);
    const QByteArray iv = ivBytes(ivB64);
    const QByteArray data = decodeBase64(cipherB64, "the enciphered value");
    // Padded CBC output is never empty and always whole blocks, so 20 bytes, for example, are
    // refused before the cipher is started.
    if (data.isEmpty() || data.size() % 16 != 0) throw std::runtime_error("the enciphered value has a bad length");
    const QByteArray plain = run(false, data, key, iv);
    const QString text = QString::fromUtf8(plain);
    // Qt replaces invalid UTF-8 with a substitute character, so a changed round trip reveals
    // broken bytes. This matters since a wrong vector garbles just the first block, and in a
    // longer value the padding check still passes.
    if (text.toUtf8() != plain) throw std::runtime_error("the deciphered value is not UTF-8 text");
    return text;
}

QString getval(const QString& text) {
    try {
        const QString value = KeyCipher::decrypt(text, DeploySettings::text(QStringLiteral("keyAssetAesKey")),
                                                 DeploySettings::text(QStringLiteral("keyAssetAesIv")));
        // Registered before it is returned, so no caller holds the value before the registration.
        platform::registerSecret(value);
        return value;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Error decrypting key: ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

void initAppKeys() {
    try {
        const QByteArray bytes = platform::Assets::read(QStringLiteral("assets/key.json"));
        if (bytes.isEmpty()) throw std::runtime_error("the key asset is missing or empty");
        // The explicit end pointer bounds the parser; malformed text throws and ends in the
        // handler below.
        const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        const ApiKeys keys = ApiKeys::fromJson(doc);

        const QString id = getval(keys.aliAccessKeyId);
        const QString secret = getval(keys.aliAccessKeySecret);
        const QString yunYin = getval(keys.aliYunYinAppkey);
        // These three are required together. If one is empty, nothing is assigned and all
        // AppConfig keys keep their earlier values; the keys after this check may each end up
        // empty on their own.
        if (id.isEmpty() || secret.isEmpty() || yunYin.isEmpty()) {
            platform::logLine(QStringLiteral("API keys are empty, possibly due to decryption failure"));
            return;
        }
        AppConfig::aliAccessKeyId = id;
        AppConfig::aliAccessKeySecret = secret;
        AppConfig::aliYunYinAppkey = yunYin;
        AppConfig::youdaoAppKey = getval(keys.youdaoAppKey);
        AppConfig::youdaoAppId = getval(keys.youdaoAppId);
        AppConfig::youdaoAppWenzishibieId = getval(keys.youdaoAppWenzishibieId);
        AppConfig::youdaoAppWenzishibieAppKey = getval(keys.youdaoAppWenzishibieAppKey);
        AppConfig::aliWanxiangAppkey = getval(keys.aliWanxiangAppkey);
        AppConfig::aliQianWenAppkey = getval(keys.aliQianWenAppkey);
        // Deciphered like the others; not kept.
        getval(keys.youdaoAppFanyiId);
        // The two discarded results still have effects: the value is registered as a secret, or
        // the failure is logged.
        getval(keys.youdaoAppFanyiKey);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Error initializing app keys: ") + QString::fromUtf8(e.what()));
    }
}

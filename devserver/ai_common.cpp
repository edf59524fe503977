/*
 * Supplies service keys, hashing, encoding and request-parsing helpers, and a table of forced
 * failures to the devserver's AI code. The keys are settled on first use and then stay fixed for
 * the process. Forced failures are set and cleared over HTTP by two POST routes, kept in one table
 * behind one mutex, and looked up by endpoint and source through failureFor. The remaining helpers
 * keep no state of their own between calls.
 */
#include "devserver/ai_common.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace devserver::ai {

// Built once, on the first call, so a later change to DEVSERVER_SERVICE_KEYS or to its file has no
// effect until a restart.
const Credentials& credentials() {
    static const Credentials creds = [] {
        Credentials c{"dev-ali-access-key-id", "dev-ali-access-key-secret", "dev-qianwen-key",  "dev-openai-key",
                      "dev-youdao-app-id",     "dev-youdao-app-key",        "dev-youdao-ocr-id", "dev-youdao-ocr-key"};
        const char* path = std::getenv("DEVSERVER_SERVICE_KEYS");
        if (path && *path) {
            std::ifstream in(path);
            // With exceptions turned off, a missing or malformed file yields a discarded value.
            // That is not an object, so it takes the fallback below instead of throwing.
            const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
            if (!j.is_object()) {
                std::fprintf(stderr, "devserver: %s is not a JSON object; using the built-in keys\n", path);
                return c;
            }
            // Overrides one field at a time: an absent or non-string entry keeps the built-in key,
            // so the file may be partial. An empty string does replace it.
            auto take = [&](const char* key, std::string& field) {
                if (j.contains(key) && j[key].is_string()) field = j[key].get<std::string>();
            };
            take("aliAccessKeyId", c.aliAccessKeyId);
            take("aliAccessKeySecret", c.aliAccessKeySecret);
            take("aliQianWenAppkey", c.aliQianWenAppkey);
            take("openAiKey", c.openAiKey);
            take("youdaoAppId", c.youdaoAppId);
            take("youdaoAppKey", c.youdaoAppKey);
            take("youdaoAppWenzishibieId", c.youdaoAppWenzishibieId);
            take("youdaoAppWenzishibieAppKey", c.youdaoAppWenzishibieAppKey);
        }
        return c;
    }();
    return creds;
}

// Returns the 20 raw digest bytes, not hex. They may include zero bytes, hence the string built
// with an explicit length.
std::string hmacSha1(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string sha256Hex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    return out;
}

std::string base64Encode(const std::string& bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends. Four input bytes need 4 * 2 + 1 = 9; n is then 8 and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n);
    return out;
}

bool base64Decode(const std::string& text, std::string& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    // EVP_DecodeBlock trims surrounding whitespace by itself, so this check is what makes text
    // with blanks or line breaks fail.
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
    out.assign(3 * text.size() / 4, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" gives n = 3 with pad = 2,
    // leaving the single byte "M".
    size_t pad = 0;
    if (text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return true;
}

// Works byte by byte with upper-case hex, so a space becomes %20 rather than '+', and '/' becomes
// %2F.
std::string percentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string uuid4() {
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    // The high half of byte 6 carries version 4 and the top two bits of byte 8 the variant: 0xFF
    // becomes 0x4F and 0xBF.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char buf[37];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The sizes must match first, because CRYPTO_memcmp reads the same count from both. Its running
// time does not depend on where the bytes differ.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Keeps the order and repeats of the query: "a=1&a=2&b" gives (a,1), (a,2), (b,""). Splitting
// comes before decoding, so escaped separators do not break a pair.
std::vector<std::pair<std::string, std::string>> rawQuery(const Request& req) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto q = req.target.find('?');
    if (q == std::string::npos) return out;
    const std::string query = req.target.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            out.emplace_back(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

// The prefix match is case-sensitive. An empty result covers a missing header, another scheme and
// an empty token alike.
std::string bearer(const Request& req) {
    const std::string h = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
}

namespace {
std::mutex& failMutex() {
    static std::mutex m;
    return m;
}
// Maps (endpoint, source) to a mode. Hold failMutex for every access.
std::map<std::pair<std::string, std::string>, std::string>& failTable() {
    static std::map<std::pair<std::string, std::string>, std::string> t;
    return t;
}

void initFailures(Context& ctx) {
    ctx.route("POST", "*", R"(/__ai/fail)", [](const Request& req, Response& res) {
        const nlohmann::json j = parseJson(req.body);
        if (!j.is_object() || !j.contains("source") || !j.contains("mode")) {
            sendJson(res, {{"error", "need {endpoint, source, mode}"}}, 400);
            return;
        }
        const std::string mode = j.value("mode", "");
        if (mode != "code" && mode != "empty" && mode != "garbage") {
            sendJson(res, {{"error", "mode must be code, empty or garbage"}}, 400);
            return;
        }
        std::lock_guard lock(failMutex());
        // An omitted endpoint is stored as "*", which matches any endpoint. Posting the same pair
        // again replaces its mode.
        failTable()[{j.value("endpoint", "*"), j.value("source", "")}] = mode;
        sendJson(res, {{"ok", true}});
    });
    ctx.route("POST", "*", R"(/__ai/reset)", [](const Request&, Response& res) {
        std::lock_guard lock(failMutex());
        failTable().clear();
        sendJson(res, {{"ok", true}});
    });
}
}  // namespace

std::string failureFor(const std::string& endpoint, const std::string& source) {
    std::lock_guard lock(failMutex());
    // The exact endpoint is tried before "*", so a specific entry wins over a general one. A hit
    // stays in the table until reset, and an empty result means no forced failure.
    for (const auto& key : {std::make_pair(endpoint, source), std::make_pair(std::string("*"), source)}) {
        auto it = failTable().find(key);
        if (it != failTable().end()) return it->second;
    }
    return {};
}

// A multipart body gives each part's content, any other request its parameters. A repeated name
// keeps the last value met.
std::map<std::string, std::string> formFields(const Request& req) {
    std::map<std::string, std::string> out;
    if (req.is_multipart_form_data()) {
        for (const auto& [name, file] : req.files) out[name] = file.content;
    } else {
        for (const auto& [k, v] : req.params) out[k] = v;
    }
    return out;
}

}  // namespace devserver::ai

DEVSERVER_MODULE(ai_failures, devserver::ai::initFailures)

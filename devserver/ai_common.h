#pragma once
// Shared pieces of the fakes of the outside AI, token and OCR services: the credentials
// they accept, digests, Base64, the canonical percent-encoding, and per-source failures.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devserver/module.h"

namespace devserver::ai {

// The development credentials the fakes accept. Built-in development values, replaced
// key by key by the JSON object in the file named by DEVSERVER_SERVICE_KEYS when set
// (keys as in the app's key asset, plus "openAiKey").
struct Credentials {
    std::string aliAccessKeyId;
    std::string aliAccessKeySecret;
    std::string aliQianWenAppkey;
    std::string openAiKey;
    std::string youdaoAppId;
    std::string youdaoAppKey;
    std::string youdaoAppWenzishibieId;
    std::string youdaoAppWenzishibieAppKey;
};
const Credentials& credentials();

std::string hmacSha1(const std::string& key, const std::string& data);  // raw digest
std::string sha256Hex(const std::string& data);                         // lower-case hex
std::string base64Encode(const std::string& bytes);
// Standard Base64; false on a character outside the alphabet or a bad length.
bool base64Decode(const std::string& text, std::string& out);
// A-Z a-z 0-9 - _ . ~ stay; every other byte is %XX (upper case): the token service's rule.
std::string percentEncode(const std::string& text);
std::string uuid4();
int64_t nowSeconds();
// Constant-time comparison.
bool sameSecret(const std::string& a, const std::string& b);

// The query of the request as sent, split into decoded pairs ("+" stays "+").
std::vector<std::pair<std::string, std::string>> rawQuery(const Request& req);

// "Bearer <value>" of the Authorization header, or "" without one.
std::string bearer(const Request& req);

// Per-source failures of the AI endpoints, set through POST /__ai/fail
// {"endpoint": "Chat" | "Vision" | "*", "source": "gemini", "mode": "code" | "empty" | "garbage"}
// and cleared through POST /__ai/reset.
std::string failureFor(const std::string& endpoint, const std::string& source);

// Splits the fields of a multipart or url-encoded form into a map (last value wins).
std::map<std::string, std::string> formFields(const Request& req);

}  // namespace devserver::ai

// Fake of the speech service's token endpoint (host label "nls-meta"): GET / with the
// signed query of the RPC signature version 1.0 (HMAC-SHA1). It checks what the real
// service checks — the fixed parameters, a known access key id, a fresh time stamp, an
// unused nonce and the signature — and answers {"Token": {"Id", "ExpireTime", "UserId"}}.
#include <ctime>
#include <mutex>
#include <set>

#include "devserver/ai_common.h"
#include "devserver/module.h"
#include "devserver/token_registry.h"

namespace {

using namespace devserver;
using nlohmann::json;

void refuse(Response& res, int status, const std::string& code, const std::string& message) {
    sendJson(res, {{"RequestId", ai::uuid4()}, {"Code", code}, {"Message", message}}, status);
}

// "yyyy-MM-ddTHH:mm:ssZ" to seconds since the epoch; -1 when malformed.
int64_t parseTimestamp(const std::string& text) {
    std::tm tm{};
    char z = 0;
    // The length check rules out short fields and trailing text, and all seven conversions must
    // succeed. "2024-05-01T08:30:00Z" has exactly 20 characters.
    if (text.size() != 20 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                         &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 7 || z != 'Z')
        return -1;
    // struct tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm
    // then reads the fields as UTC, whatever the local time zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm));
}

void createToken(const Request& req, Response& res) {
    std::map<std::string, std::string> params;
    for (const auto& [k, v] : ai::rawQuery(req)) {
        // A repeated name is refused because the map holds one value per name, and the signature
        // could then cover something other than what was sent.
        if (params.count(k)) return refuse(res, 400, "InvalidParameter", "duplicate parameter " + k);
        params[k] = v;
    }
    static const char* required[] = {"AccessKeyId",    "Action",           "Format",    "RegionId", "SignatureMethod",
                                     "SignatureNonce", "SignatureVersion", "Timestamp", "Version",  "Signature"};
    // Once this loop has passed, every name read below exists, so params[...] never inserts an
    // empty entry that would end up in the canonical query. An empty value counts as missing.
    for (const char* name : required)
        if (!params.count(name) || params[name].empty())
            return refuse(res, 400, "MissingParameter", std::string("missing ") + name);
    if (params["Action"] != "CreateToken" || params["Version"] != "2019-02-28")
        return refuse(res, 400, "InvalidAction.NotFound", "unknown action or version");
    if (params["SignatureMethod"] != "HMAC-SHA1" || params["SignatureVersion"] != "1.0")
        return refuse(res, 400, "InvalidSignatureMethod", "unsupported signature method or version");
    if (params["RegionId"] != "cn-shanghai" || params["Format"] != "JSON")
        return refuse(res, 400, "InvalidParameter", "unsupported region or format");

    const auto& creds = ai::credentials();
    if (params["AccessKeyId"] != creds.aliAccessKeyId)
        return refuse(res, 404, "InvalidAccessKeyId.NotFound", "Specified access key is not found.");

    const int64_t stamp = parseTimestamp(params["Timestamp"]);
    // Dates before 1970 are also refused here, as they give negative seconds.
    if (stamp < 0) return refuse(res, 400, "InvalidTimeStamp.Format", "bad time stamp");
    // The window is 900 seconds in both directions, so a client clock that runs ahead is tolerated
    // as much as one that lags.
    if (std::llabs(stamp - ai::nowSeconds()) > 15 * 60)
        return refuse(res, 400, "InvalidTimeStamp.Expired", "time stamp is more than 15 minutes away");

    // Canonical query of every parameter but the signature, sorted by name.
    std::string canonical;
    // std::map iterates in byte order of the names, which gives the sorting that the signature
    // needs. Extra parameters that the client sent are signed as well.
    for (const auto& [k, v] : params) {
        if (k == "Signature") continue;
        canonical += "&" + ai::percentEncode(k) + "=" + ai::percentEncode(v);
    }
    // Removes the "&" that the loop put before the first pair.
    canonical.erase(0, 1);
    // The canonical query is encoded a second time as a whole, so its separators change too:
    // "Action=CreateToken&" becomes "Action%3DCreateToken%26".
    const std::string stringToSign = "GET&" + ai::percentEncode("/") + "&" + ai::percentEncode(canonical);
    // The signature scheme defines the HMAC key as the access key secret followed by "&"; without
    // that character no client's signature would match.
    const std::string expected = ai::base64Encode(ai::hmacSha1(creds.aliAccessKeySecret + "&", stringToSign));
    if (!ai::sameSecret(expected, params["Signature"]))
        return refuse(res, 400, "SignatureDoesNotMatch", "Specified signature is not matched with our calculation.");

    {
        // Nonces are recorded only after the signature matches, so a request refused earlier does
        // not use up its nonce. The set is shared by all requests, hence the lock, and insert()
        // reports false in `second` when the nonce is already there.
        static std::mutex m;
        static std::set<std::string> seen;
        std::lock_guard lock(m);
        if (!seen.insert(params["SignatureNonce"]).second)
            return refuse(res, 400, "SignatureNonceUsed", "Specified signature nonce was used already.");
    }

    std::string id = ai::uuid4();
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    // The token lasts 36 hours, or 129600 seconds. The same value goes to the registry and into
    // the reply, so client and server agree on the expiry.
    const int64_t expire = ai::nowSeconds() + 36 * 3600;
    // Registered before the reply goes out, so the client can use the token as soon as it arrives.
    token::issue(id, expire);
    sendJson(res, {{"RequestId", ai::uuid4()},
                   {"NlsRequestId", ai::uuid4()},
                   {"Token", {{"UserId", "1000000000000001"}, {"Id", id}, {"ExpireTime", expire}}}});
}

void init(Context& ctx) { ctx.route("GET", "nls-meta", R"(/)", createToken); }

}  // namespace

DEVSERVER_MODULE(token_service, init)

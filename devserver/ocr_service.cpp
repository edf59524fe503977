// Fake of the OCR and OCR-translation web service (host label "youdao"): multipart or
// url-encoded form posts to /ocrapi and /ocrtransapi, signed with the v3 signature
// (SHA-256 over appKey + input + salt + curtime + secret, input shortened past 20
// characters). It checks the fields, the application id, the time stamp, replays and the
// signature, and recognises the posted picture with Tesseract.
#include <mutex>
#include <set>

#include "devserver/ai_common.h"
#include "devserver/module.h"
#include "devserver/ocr_engine.h"

namespace {

using namespace devserver;
using nlohmann::json;

// A 30-byte input becomes its first 10 bytes, "30" and its last 10 bytes, 22 in all. The client
// has to shorten its input the same way or the signatures differ.
std::string signInput(const std::string& q) {
    if (q.size() <= 20) return q;  // Base64 text: one byte per character
    return q.substr(0, 10) + std::to_string(q.size()) + q.substr(q.size() - 10);
}

// Lists the four corners clockwise from the top left: x=10, y=20, w=100, h=30 gives
// "10,20,110,20,110,50,10,50".
std::string boxText(const ocr::Box& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.x + b.w) + "," +
           std::to_string(b.y) + "," + std::to_string(b.x + b.w) + "," + std::to_string(b.y + b.h) + "," +
           std::to_string(b.x) + "," + std::to_string(b.y + b.h);
}

// Any non-ASCII byte is enough, so an accented Latin letter also makes the callers report Chinese.
bool hasWide(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

// Leaves the HTTP status at sendJson's default of 200; the client learns of the failure from
// errorCode alone.
void error(Response& res, const std::string& code) { sendJson(res, {{"requestId", ai::uuid4()}, {"errorCode", code}}); }

// Checks the signed fields common to both endpoints; answers and returns false on a fault.
bool verify(std::map<std::string, std::string>& f, const std::string& imageField, const std::string& appId,
            const std::string& secret, Response& res) {
    // operator[] adds a missing field as an empty string, so absent and empty fields fail alike;
    // this is also why f cannot be const.
    for (const char* name : {"appKey", "salt", "sign", "signType", "curtime"})
        if (f[name].empty()) return error(res, "101"), false;
    if (f[imageField].empty()) return error(res, "101"), false;
    if (f["signType"] != "v3") return error(res, "202"), false;
    if (f["appKey"] != appId) return error(res, "108"), false;
    char* end = nullptr;
    const long long curtime = std::strtoll(f["curtime"].c_str(), &end, 10);
    // The whole field must parse as a number and may be up to 300 seconds off the server clock
    // either way: 300 passes, 301 does not.
    if (!end || *end != '\0' || std::llabs(curtime - ai::nowSeconds()) > 300) return error(res, "206"), false;
    // The signature covers the Base64 text as posted, not the decoded picture bytes.
    const std::string expected = ai::sha256Hex(f["appKey"] + signInput(f[imageField]) + f["salt"] + f["curtime"] + secret);
    if (!ai::sameSecret(expected, f["sign"])) return error(res, "202"), false;
    static std::mutex m;
    static std::set<std::string> salts;
    std::lock_guard lock(m);
    // The salt is recorded only after the signature matches, so a request rejected above does not
    // use it up. Both endpoints share the set, which keeps its entries until the process ends. A
    // later failure, such as a wrong imageType, does not release the salt.
    if (!salts.insert(f["appKey"] + "|" + f["salt"]).second) return error(res, "207"), false;
    return true;
}

bool recogniseField(const std::string& base64, std::vector<ocr::Region>& regions, std::string& image, Response& res) {
    std::string err;
    if (!ai::base64Decode(base64, image)) return error(res, "1001"), false;
    if (!ocr::recognise(image, regions, err)) return error(res, err == "not a picture" ? "1001" : "1411"), false;
    return true;
}

void ocrApi(const Request& req, Response& res) {
    auto f = ai::formFields(req);
    const auto& creds = ai::credentials();
    if (!verify(f, "img", creds.youdaoAppWenzishibieId, creds.youdaoAppWenzishibieAppKey, res)) return;
    if (f["imageType"] != "1" || f["docType"] != "json") return error(res, "1003");
    std::vector<ocr::Region> regions;
    std::string image;
    if (!recogniseField(f["img"], regions, image, res)) return;
    json jr = json::array();
    for (const auto& r : regions) {
        json lines = json::array();
        for (const auto& l : r.lines) lines.push_back({{"boundingBox", boxText(l.box)}, {"text", l.text}, {"words", json::array()}});
        // The language is judged region by region here, so one reply can mix "zh" and "en";
        // ocrTransApi() judges the whole picture once.
        jr.push_back({{"boundingBox", boxText(r.box)}, {"dir", "h"}, {"lang", hasWide(ocr::joinLines({r})) ? "zh" : "en"},
                      {"lines", lines}});
    }
    sendJson(res, {{"requestId", ai::uuid4()}, {"errorCode", "0"}, {"Result", {{"orientation", "UP"}, {"regions", jr}}}});
}

void ocrTransApi(const Request& req, Response& res) {
    auto f = ai::formFields(req);
    const auto& creds = ai::credentials();
    if (!verify(f, "q", creds.youdaoAppId, creds.youdaoAppKey, res)) return;
    if (f["type"] != "1" || f["docType"] != "json") return error(res, "1003");
    std::vector<ocr::Region> regions;
    std::string image;
    if (!recogniseField(f["q"], regions, image, res)) return;
    const std::string all = ocr::joinLines(regions);
    // One wide byte anywhere sets the direction, the line joining and the text mark for all
    // regions.
    const bool fromZh = hasWide(all);
    json out = json::array();
    for (const auto& r : regions) {
        std::string context;
        // Chinese lines are joined directly, others with a space: "good" and "day" give "good
        // day". The first line gets no separator because context is still empty.
        for (const auto& l : r.lines) context += (context.empty() ? "" : (fromZh ? "" : " ")) + l.text;
        // No translation engine here: the fake marks the text with the target language.
        const std::string tran = (fromZh ? "[en] " : "[zh] ") + context;
        const int lineHeight = r.lines.empty() ? 0 : r.lines.front().box.h;
        // Unlike boxText(), this reply carries x, y, width and height: the box in the example
        // there would be "10,20,100,30".
        out.push_back({{"boundingBox", std::to_string(r.box.x) + "," + std::to_string(r.box.y) + "," +
                                           std::to_string(r.box.w) + "," + std::to_string(r.box.h)},
                       {"linesCount", static_cast<int>(r.lines.size())},
                       {"lineheight", lineHeight},
                       {"context", context},
                       {"linespace", 0},
                       {"tranContent", tran}});
    }
    // render_image is the posted picture encoded again unchanged; the marked text is not drawn
    // into it.
    sendJson(res, {{"orientation", "Up"},
                   {"lanFrom", fromZh ? "zh-CHS" : "en"},
                   {"textAngle", "0"},
                   {"errorCode", "0"},
                   {"lanTo", fromZh ? "en" : "zh-CHS"},
                   {"render_image", ai::base64Encode(image)},
                   {"resRegions", out}});
}

void init(Context& ctx) {
    ctx.route("POST", "youdao", R"(/ocrapi)", ocrApi);
    ctx.route("POST", "youdao", R"(/ocrtransapi)", ocrTransApi);
}

}  // namespace

// This only adds init to the module table during static initialisation; the routes exist once init
// is called with a Context.
DEVSERVER_MODULE(ocr_service, init)

// The app server: its REST API (under the "api" host label), the probe path and the
// files it serves (voice list, images, audio, textbooks), from an in-memory store seeded
// from data/*.json. Changes made through the API hold while the instance runs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "devserver/module.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace devserver {
namespace {

// A file received from a client, held in memory with the content type it is served back with.
struct Upload {
    std::string content;
    std::string contentType;
};

// A missing file and an empty one both give an empty string. serveFile turns that into a 404, and
// readJson into an exception.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Parsing is told not to throw, so a missing, empty or malformed file ends in the same error
// naming the path. At start this leaves the AppServer constructor as an exception. The ordered
// type keeps the keys in file order.
ordered_json readJson(const std::string& path) {
    auto j = ordered_json::parse(readFile(path), nullptr, false);
    if (j.is_discarded()) throw std::runtime_error("cannot read " + path);
    return j;
}

// The records of one kind: "<kind>.json" first, then every "<kind>.<area>.json" beside it in
// name order, so that each feature area keeps its demo records in a file of its own.
std::vector<ordered_json> readRecords(const std::string& dir, const std::string& kind, const char* key) {
    // The main file is listed without checking that it exists, so a missing one is an error in
    // readJson, while the area files are optional.
    std::vector<std::string> files{dir + "/" + kind + ".json"};
    std::vector<std::string> extra;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        // The 6 covers the dot after the kind plus ".json", so at least one character of area name
        // is required: "works.math.json" is taken, "works.json" is not, since it is already in the
        // list.
        if (name.rfind(kind + ".", 0) == 0 && name.size() > kind.size() + 6 && name.ends_with(".json") &&
            name != kind + ".json")
            extra.push_back(entry.path().string());
    }
    // Directory order is unspecified. Sorting keeps the record order, and with it the listings and
    // the seeded favourites, the same from run to run.
    std::sort(extra.begin(), extra.end());
    files.insert(files.end(), extra.begin(), extra.end());
    std::vector<ordered_json> records;
    for (const auto& f : files) {
        const ordered_json doc = readJson(f);
        // The document is const, so each file must hold an array under the key.
        for (const auto& r : doc[key]) records.push_back(r);
    }
    return records;
}

// A plain file name: no folder parts, nothing that climbs out of the media folder.
bool plainName(const std::string& name) {
    // The NUL test matters because opening a file takes a C string, which would end there and name
    // another file than the one checked. A harmless name such as "a..b.jpg" is refused too.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string contentTypeOf(const std::string& name) {
    // Compares from the end and ignores case, so "Photo.JPG" is a JPEG. The length test comes
    // first because the comparison would otherwise run past the start of a short name.
    auto ends = [&](const char* s) {
        std::string e = s;
        return name.size() >= e.size() && std::equal(e.rbegin(), e.rend(), name.rbegin(),
                                                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    };
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".png")) return "image/png";
    if (ends(".mp3")) return "audio/mpeg";
    if (ends(".pdf")) return "application/pdf";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

// Reads an integer from a JSON value that may be a number or a numeric text.
long long asInt(const ordered_json& v, long long fallback = 0) {
    // Numbers with a fraction lose it, so 3.9 gives 3. Text is read up to the first character that
    // does not fit, so "12abc" gives 12; text without a leading number, null, booleans and
    // containers give the fallback.
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number()) return static_cast<long long>(v.get<double>());
    if (v.is_string()) {
        try {
            return std::stoll(v.get<std::string>());
        } catch (...) {
        }
    }
    return fallback;
}

// Local time, in a form that sorts correctly as text. std::localtime fills a shared buffer; the
// callers in this file hold _mutex at that point.
std::string nowText() {
    std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    return buf;
}

// Empty pieces are kept: "a,b," gives "a", "b" and "", and an empty text gives one empty piece.
// The result therefore has at least one element, which lastName relies on.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

// The three keys are written in this order. Data left out becomes null, so "data" is present in
// failures as well.
ordered_json envelope(int code, const std::string& msg, ordered_json data = nullptr) {
    ordered_json e;
    e["code"] = code;
    e["msg"] = msg;
    e["data"] = std::move(data);
    return e;
}

// The status stays 200 unless a caller passes another, so many refusals differ from successes only
// in the envelope's "code". Bytes that are not valid UTF-8, which form fields can bring in, are
// replaced while dumping instead of raising an exception.
void reply(Response& res, const ordered_json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, ordered_json::error_handler_t::replace), "application/json; charset=utf-8");
}

// The store and its handlers. Each handler checks what it can, takes _mutex, works on the vectors
// of JSON records and replies with the lock still held. The routes capture this, so the object
// must live as long as they can be called and must not be moved.
class AppServer {
public:
    // Loading comes first, because the id counters and the favourites are worked out from the
    // loaded records.
    explicit AppServer(Context& ctx) : _media(ctx.mediaDir()), _data(ctx.dataDir()) {
        for (auto& n : readRecords(_data, "tree", "nodes")) _nodes.push_back(n);
        for (auto& u : readRecords(_data, "users", "users")) _users.push_back(u);
        for (auto& c : readRecords(_data, "categories", "categories")) _categories.push_back(c);
        for (auto& w : readRecords(_data, "works", "works")) _works.push_back(w);
        _voiceList = readFile(_data + "/audiosample.json");
        // Nodes and categories draw ids from one counter, because deleteNode looks for an id in
        // both lists. With a highest node id of 120 and a highest category id of 300 the next id
        // is 301.
        for (auto& n : _nodes) _nextNode = std::max(_nextNode, n["id"].get<long long>() + 1);
        for (auto& c : _categories) _nextNode = std::max(_nextNode, c["id"].get<long long>() + 1);
        for (auto& w : _works) _nextWork = std::max(_nextWork, w["id"].get<long long>() + 1);
        for (auto& u : _users) _nextUser = std::max(_nextUser, u["id"].get<long long>() + 1);
        // Each seeded user starts with the first public works of others as favourites.
        for (auto& u : _users)
            for (auto& w : _works)
                if (w["status"] == 0 && w["userId"] != u["id"] && _favourites[u["id"].get<long long>()].size() < 4)
                    _favourites[u["id"].get<long long>()].insert(w["id"].get<long long>());
        // Done last, so that no request can reach a half-filled store; the constructor itself
        // takes no lock.
        registerRoutes(ctx);
    }

private:
    using Lock = std::lock_guard<std::mutex>;

    void registerRoutes(Context& ctx) {
        // The wrapper copies this and the member pointer, since the parameters of "on" are gone by
        // the time a request arrives.
        auto on = [&](const char* method, const char* pattern, void (AppServer::*fn)(const Request&, Response&)) {
            ctx.route(method, "api", pattern, [this, fn](const Request& req, Response& res) { (this->*fn)(req, res); });
        };
        // Grade, subject and unit tree; categories.
        on("GET", R"(/api/MyWorkCategories/GetZuoYeCategory/([^/]+)/(\d+)/([^/]+)/(-?\d+))", &AppServer::tree);
        // This path also fits the one-segment categories pattern below, which would take
        // "GetMyPlaylist" for a user id. It is registered ahead of that pattern.
        on("GET", R"(/api/MyWorkCategories/GetMyPlaylist)", &AppServer::playlist);
        // The id may be empty here, and categories then reads it as user 0.
        on("GET", R"(/api/MyWorkCategories/GetAllWorkCategory/([^/]*))", &AppServer::categories);
        on("GET", R"(/api/MyWorkCategories/([^/]+))", &AppServer::categories);
        on("POST", R"(/api/MyWorkCategories)", &AppServer::addNode);
        on("DELETE", R"(/api/MyWorkCategories/(-?\d+))", &AppServer::deleteNode);
        // Works.
        on("GET", R"(/api/MyWorks/([^/]+)/(\d+)/(\d+))", &AppServer::worksOf);
        on("PUT", R"(/api/MyWorks/AddViewCount/(\d+)/(\d+))", &AppServer::addView);
        on("PUT", R"(/api/MyWorks/ChangeStatus/(\d+))", &AppServer::changeStatus);
        on("POST", R"(/api/MyWorks/copyWork)", &AppServer::copyWork);
        on("PUT", R"(/api/MyWorks/(\d+))", &AppServer::changeCategory);
        on("DELETE", R"(/api/MyWorks/(\d+))", &AppServer::deleteMyWork);
        on("DELETE", R"(/api/PublishWork/(\d+))", &AppServer::removeFromSquare);
        on("GET", R"(/api/Audios/([^/]+)/([^/]*)/(\d+)/(\d+))", &AppServer::audios);
        on("POST", R"(/api/PublishWork)", &AppServer::publish);
        on("POST", R"(/api/PublishWork/addTextToWork)", &AppServer::addText);
        on("PUT", R"(/api/PublishWork/(\d+))", &AppServer::uploadAudio);
        on("PUT", R"(/api/PublishWork)", &AppServer::updateWork);
        on("POST", R"(/api/Thumbups)", &AppServer::thumbup);
        on("GET", R"(/api/Favorites/([^/]+))", &AppServer::favourites);
        on("POST", R"(/api/Translate)", &AppServer::translate);
        on("PUT", R"(/api/Articles/(\d+))", &AppServer::translateWork);
        // Users.
        on("GET", R"(/api/Users/([^/]+)/([^/]+))", &AppServer::login);
        on("GET", R"(/api/Users/([^/]+))", &AppServer::userRecord);
        on("PUT", R"(/api/Users/([^/]+))", &AppServer::updateUser);
        on("DELETE", R"(/api/Users/([^/]+))", &AppServer::deleteUser);

        // Served files, on the server's own host (and any other).
        ctx.route("GET", "*", R"(/tarnwickApp/audiosample\.json)", [this](const Request&, Response& res) {
            res.set_content(_voiceList, "application/json; charset=utf-8");
        });
        // Only one folder name is accepted. Any other is passed on as "not allowed" and ends in
        // the same 404 as a missing file.
        ctx.route("GET", "*", R"(/tarnwickApp/([^/]+)/([^/]+))", [this](const Request& req, Response& res) {
            serveFile(res, "textbooks", decode(req.matches[2].str()), decode(req.matches[1].str()) == "中国教材电子版");
        });
        // The middle segment is matched but not looked at, because uploads are keyed by kind and
        // file name alone.
        ctx.route("GET", "*", R"(/playerbgimages/([^/]+)/Audio/([^/]+))", [this](const Request& req, Response& res) {
            serveUpload(res, "audio", decode(req.matches[2].str()));
        });
        ctx.route("GET", "*", R"(/playerbgimages/([^/]+)/([^/]+))", [this](const Request& req, Response& res) {
            serveUpload(res, "images", decode(req.matches[2].str()));
        });
        // The one-segment form reads the media folder only; uploaded pictures are found through
        // the two-segment form above.
        ctx.route("GET", "*", R"(/playerbgimages/([^/]+))", [this](const Request& req, Response& res) {
            serveFile(res, "images", decode(req.matches[1].str()), true);
        });
        // Matches at any depth: "/versions.json" as well as "/a/b/versions.json".
        ctx.route("GET", "*", R"((/[^/]+)*/versions\.json)", [](const Request&, Response& res) {
            reply(res, {{"version", "2.1.0"}, {"build", 1}});
        });
    }

    // --- helpers (call with _mutex held) ---
    ordered_json* findWork(long long id) {
        // The pointer leads into _works and is good only until a record is added or erased, or the
        // lock is released. The result is null when no work has the id.
        for (auto& w : _works)
            if (w["id"] == id) return &w;
        return nullptr;
    }
    // The id is compared as text, so a path part that is no number simply finds nobody instead of
    // failing to convert; "007" does not find user 7. The pointer has the same short life as the
    // one from findWork.
    ordered_json* findUser(const std::string& idText) {
        for (auto& u : _users)
            if (std::to_string(u["id"].get<long long>()) == idText) return &u;
        return nullptr;
    }
    ordered_json publicView(const ordered_json& w) const { return w; }

    // Changing a work (status, category, text, deletion) is for its owner: the bearer must be
    // the owner's token. A request without any Authorization header (the developer's own
    // tools) is not checked.
    bool ownsWork(const Request& req, const ordered_json& w) const {
        if (!req.has_header("Authorization")) return true;
        const std::string auth = req.get_header_value("Authorization");
        // The token identifies the caller, whose id is then compared with the work's owner. Empty
        // tokens are skipped, so a bare "Bearer " cannot match a record whose token is empty. A
        // token that nobody holds is refused.
        for (const auto& u : _users) {
            const std::string token = u.value("token", std::string());
            if (!token.empty() && auth == "Bearer " + token) return asInt(u["id"]) == asInt(w["userId"]);
        }
        return false;
    }
    // The 403 stands in the envelope only; the HTTP status stays 200.
    void notOwner(Response& res) { reply(res, envelope(403, "无权操作该作品")); }

    // Stricter than ownsWork: a request without the header is refused here.
    bool authorisedFor(const Request& req, const ordered_json& user) const {
        return req.get_header_value("Authorization") == "Bearer " + user.value("token", std::string());
    }

    // "allowed" carries a condition of the calling route, so that a refused folder, a bad name and
    // a missing file look the same from outside. Only the disk is read, so _mutex is neither
    // needed nor taken.
    void serveFile(Response& res, const std::string& folder, const std::string& name, bool allowed) {
        if (!allowed || !plainName(name)) {
            reply(res, envelope(404, "not found"), 404);
            return;
        }
        std::string body = readFile(_media + "/" + folder + "/" + name);
        // readFile cannot tell an empty file from a missing one, so an empty file is answered with
        // 404 too.
        if (body.empty()) {
            reply(res, envelope(404, "not found"), 404);
            return;
        }
        res.set_content(body, contentTypeOf(name).c_str());
    }

    // An upload hides a media file of the same name. The inner block ends the lock before the disk
    // is read, while the stored bytes are handed over inside it, because a new upload could
    // replace them.
    void serveUpload(Response& res, const std::string& folder, const std::string& name) {
        {
            Lock lock(_mutex);
            auto it = _uploads.find(folder + "/" + name);
            if (it != _uploads.end()) {
                res.set_content(it->second.content, it->second.contentType.c_str());
                return;
            }
        }
        serveFile(res, folder, name, true);
    }

    // --- tree and categories ---
    void tree(const Request& req, Response& res) {
        const std::string userId = decode(req.matches[1].str());
        const int level = std::stoi(req.matches[2].str());
        const bool en = decode(req.matches[3].str()) == "en";
        const long long parent = std::stoll(req.matches[4].str());
        // Levels 1 and 2 map to the types of the same number; any other level asks for type 6.
        const int type = level == 1 ? 1 : level == 2 ? 2 : 6;
        Lock lock(_mutex);
        ordered_json list = ordered_json::array();
        std::set<std::string> seen;
        for (auto& n : _nodes) {
            if (n["type"] != type) continue;
            // Owner 0 marks a shared node that everyone sees. A node with another owner is listed
            // only for that user.
            const long long owner = n.value("userID", 0LL);
            if (owner != 0 && std::to_string(owner) != userId) continue;
            // Grade 0 asks for the subjects of every grade, each name once.
            if (type != 1 && parent != 0 && n["parentId"] != parent) continue;
            // A node without "nameEn" falls back to its plain name in an English listing.
            const std::string name = en && n.contains("nameEn") ? n["nameEn"].get<std::string>() : n["name"].get<std::string>();
            // Compares the name as shown in the asked language. If three grades each have "数学",
            // the first in store order is listed with its id and the other two are dropped.
            if (type != 1 && parent == 0 && !seen.insert(name).second) continue;
            ordered_json out;
            out["id"] = n["id"];
            out["userID"] = owner;
            out["type"] = n["type"];
            out["name"] = name;
            out["photo"] = n["photo"];
            out["status"] = n["status"];
            list.push_back(out);
        }
        reply(res, envelope(0, "ok", list));
    }

    void categories(const Request& req, Response& res) {
        std::string userId = decode(req.matches[1].str());
        // An empty id stands for user 0, the owner number used for shared records.
        if (userId.empty()) userId = "0";
        Lock lock(_mutex);
        ordered_json list = ordered_json::array();
        for (auto& c : _categories)
            if (std::to_string(asInt(c["userID"])) == userId) list.push_back(c);
        reply(res, envelope(0, "ok", list));
    }

    void addNode(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        // The order matters: operator[] needs an object, and on this non-const body it inserts
        // null for a missing name, which the string test then rejects.
        if (!body.is_object() || !body["name"].is_string() || body["name"].get<std::string>().empty()) {
            reply(res, envelope(1, "名称不能为空"));
            return;
        }
        const std::string name = body["name"];
        // A missing or non-numeric user id becomes 0, which makes the new record a shared one.
        const long long owner = asInt(body["userID"]);
        Lock lock(_mutex);
        if (body.contains("type") && asInt(body["type"]) == 2) {
            const long long parent = asInt(body["parentId"]);
            // A subject clashes only within the same parent, and only with a shared node or one of
            // the same owner. Another user's subject of that name does not get in the way.
            for (auto& n : _nodes)
                if (n["type"] == 2 && n["parentId"] == parent && n["name"] == name &&
                    (n.value("userID", 0LL) == 0 || n.value("userID", 0LL) == owner)) {
                    reply(res, envelope(1, "科目已存在"));
                    return;
                }
            ordered_json n;
            n["id"] = _nextNode++;
            n["userID"] = owner;
            n["type"] = 2;
            n["name"] = name;
            // The given name is stored for both languages, so the new subject shows the same text
            // in an English listing.
            n["nameEn"] = name;
            n["photo"] = "";
            n["status"] = asInt(body["status"]);
            n["parentId"] = parent;
            _nodes.push_back(n);
            reply(res, envelope(0, "添加成功", n));
            return;
        }
        // Without type 2 the record becomes a category, which has no parent; the name has to be
        // unique for its owner only.
        for (auto& c : _categories)
            if (asInt(c["userID"]) == owner && c["name"] == name) {
                reply(res, envelope(1, "分类已存在"));
                return;
            }
        ordered_json c;
        c["id"] = _nextNode++;
        c["userID"] = owner;
        c["status"] = asInt(body["status"]);
        c["name"] = name;
        c["photo"] = "";
        _categories.push_back(c);
        reply(res, envelope(0, "添加成功", c));
    }

    // The id may belong to a node or to a category, so both lists are searched, and comparing the
    // total size before and after tells whether anything went.
    void deleteNode(const Request& req, Response& res) {
        const long long id = std::stoll(req.matches[1].str());
        Lock lock(_mutex);
        auto before = _nodes.size() + _categories.size();
        // Shared nodes, those of user 0, are kept even when the id matches; the answer is then
        // "does not exist". Categories have no such exception.
        std::erase_if(_nodes, [&](const ordered_json& n) { return n["id"] == id && n.value("userID", 0LL) != 0; });
        std::erase_if(_categories, [&](const ordered_json& c) { return c["id"] == id; });
        const bool done = before != _nodes.size() + _categories.size();
        reply(res, envelope(done ? 0 : 1, done ? "删除成功" : "不存在", done));
    }

    // --- works ---
    void worksOf(const Request& req, Response& res) {
        const std::string userId = decode(req.matches[1].str());
        Lock lock(_mutex);
        ordered_json list = ordered_json::array();
        for (auto& w : _works)
            if (std::to_string(w["userId"].get<long long>()) == userId) list.push_back(w);
        ordered_json data;
        data["works"] = list;
        reply(res, envelope(0, "ok", data));
    }

    // The last part of a comma-separated category path: "A,B,C" gives "C", and "A," gives an empty
    // text.
    static std::string lastName(const std::string& path) {
        auto parts = split(path, ',');
        return parts.back();
    }

    void playlist(const Request& req, Response& res) {
        const std::string userId = req.get_param_value("userId");
        const std::string cat = req.get_param_value("catName");
        const bool paged = req.has_param("pageNumber");
        const long long page = paged ? std::atoll(req.get_param_value("pageNumber").c_str()) : 0;
        // Without a page size one page is large enough to hold a whole demo store. A size of zero,
        // below zero or in letters is raised to 1, since atoll gives 0 for text that is no number.
        const long long size = req.has_param("pageSize") ? std::max(1LL, std::atoll(req.get_param_value("pageSize").c_str())) : 1000000;
        Lock lock(_mutex);
        std::vector<ordered_json> hits;
        for (auto& w : _works) {
            const std::string path = w.value("myWorkCategory", std::string());
            const bool mine = std::to_string(w["userId"].get<long long>()) == userId;
            bool match;
            // The added comma keeps whole names apart: "A,B" takes in "A,B" and "A,B,C" but not
            // "A,BC". Works of others appear only with status 0 or 9.
            if (cat.find(',') != std::string::npos)  // a category path on the home side: public works and the user's own
                match = (path == cat || path.rfind(cat + ",", 0) == 0) && (mine || w["status"] == 0 || w["status"] == 9);
            else if (cat.empty())  // the account's "all" tab
                match = mine;
            else if (cat == "默认")
                match = mine && (path.empty() || lastName(path).empty());
            else
                match = mine && lastName(path) == cat;
            if (match) hits.push_back(w);
        }
        ordered_json list = ordered_json::array();
        // Pages count from 0: page 2 with size 10 covers hits 20 to 29. A page past the end gives
        // an empty list, not an error.
        for (size_t i = static_cast<size_t>(page * size); i < hits.size() && i < static_cast<size_t>((page + 1) * size); ++i)
            list.push_back(hits[i]);
        reply(res, envelope(0, "ok", list));
    }

    void audios(const Request& req, Response& res) {
        const std::string userId = decode(req.matches[1].str());
        // Several category paths joined with ";": a work in any of them is listed.
        std::vector<std::string> cats;
        {
            const std::string keys = decode(req.matches[2].str());
            size_t start = 0;
            // "a;b" gives two paths and an empty text gives one empty path, which the test below
            // treats as "no filter".
            while (true) {
                const size_t end = keys.find(';', start);
                cats.push_back(keys.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        // The first number is how many hits to skip, not a page number as in playlist.
        const long long from = std::stoll(req.matches[3].str()), count = std::stoll(req.matches[4].str());
        Lock lock(_mutex);
        ordered_json list = ordered_json::array();
        long long seen = 0;
        for (auto& w : _works) {
            const std::string path = w.value("myWorkCategory", std::string());
            const bool mine = std::to_string(w["userId"].get<long long>()) == userId;
            // An empty path matches everything only when it stands alone. With "a;" the empty
            // second part must not open the filter, so it finds only works whose own path is empty
            // or starts with a comma.
            const bool inCategory = std::any_of(cats.begin(), cats.end(), [&](const std::string& cat) {
                return path == cat || path.rfind(cat + ",", 0) == 0 || (cat.empty() && cats.size() == 1);
            });
            if (!inCategory) continue;
            if (!(mine || w["status"] == 0)) continue;
            // Only works that passed both filters are counted. With from = 5 and count = 10 the
            // first five hits are skipped and the next ten listed.
            if (seen++ < from) continue;
            // Tested before adding, so a count of 0 gives an empty list.
            if (static_cast<long long>(list.size()) >= count) break;
            list.push_back(w);
        }
        ordered_json data;
        data["works"] = list;
        reply(res, envelope(0, "ok", data));
    }

    void addView(const Request& req, Response& res) {
        Lock lock(_mutex);
        // The lock is taken before the search because the pointer must stay good until the new
        // count has been read for the reply.
        ordered_json* w = findWork(std::stoll(req.matches[1].str()));
        if (!w) return reply(res, envelope(1, "作品不存在"));
        (*w)["viewCount"] = asInt((*w)["viewCount"]) + 1;
        reply(res, envelope(0, "ok", (*w)["viewCount"]));
    }

    void changeStatus(const Request& req, Response& res) {
        // The parameter is accepted in two spellings; with neither present the text is empty and
        // is refused below. The value is then read through asInt, so text that is no number is
        // stored as 0.
        std::string status = req.has_param("status") ? req.get_param_value("status") : req.get_param_value("Status");
        Lock lock(_mutex);
        ordered_json* w = findWork(std::stoll(req.matches[1].str()));
        if (!w || status.empty()) return reply(res, envelope(1, w ? "缺少状态" : "作品不存在"));
        if (!ownsWork(req, *w)) return notOwner(res);
        (*w)["status"] = asInt(ordered_json(status));
        (*w)["updateTime"] = nowText();
        reply(res, envelope(0, "ok"));
    }

    void changeCategory(const Request& req, Response& res) {
        // Only the presence of the parameter is required. An empty value is allowed and takes the
        // work out of its category, after which playlist lists it under "默认".
        if (!req.has_param("Cat")) return reply(res, envelope(1, "缺少分类"));
        Lock lock(_mutex);
        ordered_json* w = findWork(std::stoll(req.matches[1].str()));
        if (!w) return reply(res, envelope(1, "作品不存在"));
        if (!ownsWork(req, *w)) return notOwner(res);
        (*w)["myWorkCategory"] = req.get_param_value("Cat");
        (*w)["updateTime"] = nowText();
        reply(res, envelope(0, "ok"));
    }

    void copyWork(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        ordered_json* w = findWork(asInt(body["workId"]));
        if (!w) return reply(res, envelope(1, "作品不存在"));
        // Copied out before the push_back, which may move the vector's storage and leave w
        // pointing nowhere. Owner, status, counters and file names come over unchanged; the copy
        // refers to the same picture and audio.
        ordered_json copy = *w;
        copy["id"] = _nextWork++;
        copy["myWorkCategory"] = body.value("MyWorkCategory", std::string());
        copy["createTime"] = nowText();
        _works.push_back(copy);
        reply(res, envelope(0, "ok", copy["id"]));
    }

    // A user deletes an own work; taking a work off the public square is not bound to its owner.
    void deleteMyWork(const Request& req, Response& res) { deleteWork(req, res, true); }
    void removeFromSquare(const Request& req, Response& res) { deleteWork(req, res, false); }
    // Shared by the two delete routes, which differ only in the owner check.
    void deleteWork(const Request& req, Response& res, bool ownerOnly) {
        const long long id = std::stoll(req.matches[1].str());
        Lock lock(_mutex);
        // An unknown id passes this line, removes nothing below and is reported as missing.
        if (ordered_json* w = findWork(id); w && ownerOnly && !ownsWork(req, *w)) return notOwner(res);
        const auto before = _works.size();
        // Favourites may go on holding the id; favourites() leaves out ids that no longer lead to
        // a work.
        std::erase_if(_works, [&](const ordered_json& w) { return w["id"] == id; });
        const bool done = before != _works.size();
        reply(res, envelope(done ? 0 : 1, done ? "删除成功" : "作品不存在"));
    }

    // The parts of a multipart form, plain text fields included, are read through the file
    // interface here. An absent field and an empty one both give an empty text.
    static std::string field(const Request& req, const std::string& name) {
        return req.has_file(name) ? req.get_file_value(name).content : std::string();
    }

    void publish(const Request& req, Response& res) {
        if (!req.is_multipart_form_data()) return reply(res, envelope(1, "需要表单"), 400);
        Lock lock(_mutex);
        // Wrapping the text in a JSON string lets asInt convert it. An absent or non-numeric id
        // gives 0 and so leads into the guest branch.
        long long userId = asInt(ordered_json(field(req, "UserId")));
        if (userId < 1) {  // a guest's first work makes the guest a user record
            ordered_json u;
            // One number is stored in the record and kept for the work, which ties the work to the
            // new guest.
            u["id"] = userId = _nextUser++;
            u["name"] = "guest" + std::to_string(userId);
            u["role"] = 0;
            u["password"] = nullptr;
            u["passCode"] = nullptr;
            u["status"] = "guest";
            u["avatar"] = nullptr;
            u["email"] = nullptr;
            u["phone"] = nullptr;
            u["token"] = nullptr;
            u["userLang"] = req.get_param_value("userLang");
            _users.push_back(u);
        }
        ordered_json w;
        // Taken before the pictures are handled, because their names are built from it.
        const long long id = _nextWork++;
        w["id"] = id;
        w["userId"] = userId;
        w["wenAn"] = field(req, "WenAn");
        std::string photo = field(req, "PhotoFileName");
        // A part without a file name is not taken as an upload, and the name sent in
        // "PhotoFileName" stays.
        if (req.has_file("File") && !req.get_file_value("File").filename.empty()) {
            // The name is made here, not taken from the client: work 57 gets "tarnwick_57.jpg",
            // stored under "images/tarnwick_57.jpg", the key serveUpload builds. The ending is
            // fixed, so the real content type is kept beside the bytes.
            photo = "tarnwick_" + std::to_string(id) + ".jpg";
            auto f = req.get_file_value("File");
            _uploads["images/" + photo] = {f.content, f.content_type.empty() ? "image/jpeg" : f.content_type};
        }
        std::string photoTran;
        if (req.has_file("FileTran") && !req.get_file_value("FileTran").filename.empty()) {
            // The "_tran" suffix keeps the second picture from overwriting the first, which is
            // built from the same id.
            photoTran = "tarnwick_" + std::to_string(id) + "_tran.jpg";
            auto f = req.get_file_value("FileTran");
            _uploads["images/" + photoTran] = {f.content, f.content_type.empty() ? "image/jpeg" : f.content_type};
        }
        w["photoFileName"] = photo;
        w["articleX"] = field(req, "ArticleX").empty() ? "0" : field(req, "ArticleX");
        w["articleY"] = field(req, "ArticleY").empty() ? "0" : field(req, "ArticleY");
        // An absent or non-numeric size becomes 20, and in the same way the status below becomes
        // 10. A sent "0" is kept, because the fallback applies only when nothing could be read.
        w["fontSize"] = asInt(ordered_json(field(req, "FontSize")), 20);
        w["status"] = asInt(ordered_json(field(req, "Status")), 10);
        w["viewCount"] = 0;
        w["thumbUpCount"] = 0;
        w["userName"] = field(req, "UserName");
        w["avatar"] = "";
        w["createTime"] = field(req, "CreateTime").empty() ? nowText() : field(req, "CreateTime");
        w["file"] = "";
        w["title"] = field(req, "Title");
        w["fontColour"] = field(req, "FontColour");
        w["wenAnCat"] = field(req, "WenAnCat");
        w["wenAnTran"] = field(req, "WenAnTran");
        w["myWorkCategory"] = field(req, "MyWorkCategory");
        w["audioEn"] = "";
        w["audioZh"] = "";
        w["PhotoCat"] = field(req, "PhotoCat");
        w["photoFileNameTran"] = photoTran;
        // A new work starts with equal times, even when the client supplied the creation time.
        w["updateTime"] = w["createTime"];
        _works.push_back(w);
        ordered_json data;
        data["id"] = id;
        // Sent back so that a guest learns the user id just created.
        data["userId"] = userId;
        reply(res, envelope(0, "发布成功", data));
    }

    void uploadAudio(const Request& req, Response& res) {
        if (!req.is_multipart_form_data() || !req.has_file("File")) return reply(res, envelope(1, "缺少文件"), 400);
        const long long id = std::stoll(req.matches[1].str());
        // Anything other than "en", including a missing field, counts as "zh".
        const std::string lang = field(req, "Lang") == "en" ? "en" : "zh";
        Lock lock(_mutex);
        ordered_json* w = findWork(id);
        if (!w) return reply(res, envelope(1, "作品不存在"));
        auto f = req.get_file_value("File");
        // A server voice keeps its file name ("voice_<voice>_workid<id>_<lang>.mp3"), so that the
        // voice can be told from it later; any other upload is named after the work.
        const std::string voicePrefix = "voice_", workMark = "_workid" + std::to_string(id) + "_";
        // For work 12, "voice_x_workid12_en.mp3" is kept. The underscore that ends the mark stops
        // "_workid120_" from passing for work 12. The name also has to be plain, since it becomes
        // a storage key and a part of the address; otherwise the upload becomes, for example,
        // "work12_en_upload.mp3".
        const std::string name = f.filename.rfind(voicePrefix, 0) == 0 && f.filename.find(workMark) != std::string::npos &&
                                         plainName(f.filename)
                                     ? f.filename
                                     : "work" + std::to_string(id) + "_" + lang + "_upload.mp3";
        // Sending the same name again replaces the earlier bytes. Only the name is written into
        // the work.
        _uploads["audio/" + name] = {f.content, "audio/mpeg"};
        (*w)[lang == "en" ? "audioEn" : "audioZh"] = name;
        reply(res, envelope(0, "ok", name));
    }

    void updateWork(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        // A missing id reads as 0. New ids start at 1 or higher, so that normally ends in "not
        // found".
        ordered_json* w = findWork(asInt(body["id"]));
        if (!w) return reply(res, envelope(1, "作品不存在"));
        if (!ownsWork(req, *w)) return notOwner(res);
        // Changes only fields the work already has; unknown keys are ignored without an error, and
        // null means "leave as it is". The id and owner cannot be changed here, as lookup and the
        // ownership check depend on them. Values are stored with the JSON type they arrive in.
        for (auto& [k, v] : body.items())
            if (k != "id" && k != "userId" && w->contains(k) && !v.is_null()) (*w)[k] = v;
        (*w)["updateTime"] = nowText();
        reply(res, envelope(0, "ok"));
    }

    void addText(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body["wenAn"].is_string()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        // The first work serves as a template, so that the new one has the full set of fields.
        // Whatever is not set below, such as the picture and the font settings, is taken over from
        // it.
        ordered_json w = _works.front();
        w["id"] = _nextWork++;
        w["userId"] = asInt(body["userId"]);
        w["wenAn"] = body["wenAn"];
        w["wenAnTran"] = body.value("wenAnTran", std::string());
        w["title"] = body["wenAn"];
        w["myWorkCategory"] = body.value("cate", std::string());
        w["status"] = 10;
        w["viewCount"] = 0;
        w["thumbUpCount"] = 0;
        w["audioEn"] = "";
        w["audioZh"] = "";
        w["createTime"] = w["updateTime"] = nowText();
        _works.push_back(w);
        reply(res, envelope(0, "ok", w["id"]));
    }

    void thumbup(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        // A missing work ends the request before the favourites are touched, so an unknown id is
        // not stored there.
        ordered_json* w = findWork(asInt(body["workId"]));
        if (!w) return reply(res, envelope(1, "作品不存在"));
        (*w)["thumbUpCount"] = asInt((*w)["thumbUpCount"]) + std::max(0LL, asInt(body["thumbUpCount"]));
        // Giving a thumb also marks the work as a favourite. The ids form a set, so doing it again
        // adds to the count but not to the list. A negative amount counts as 0 in the line above:
        // 5 with -3 stays 5.
        _favourites[asInt(body["userId"])].insert(asInt(body["workId"]));
        reply(res, envelope(0, "ok", (*w)["thumbUpCount"]));
    }

    void favourites(const Request& req, Response& res) {
        const long long userId = asInt(ordered_json(decode(req.matches[1].str())));
        Lock lock(_mutex);
        ordered_json list = ordered_json::array();
        // Looking up an unknown user adds an empty entry to the map, so even this read needs the
        // lock. The works come in order of id, not of liking.
        for (long long id : _favourites[userId])
            if (ordered_json* w = findWork(id)) list.push_back(*w);
        // A bare array, without the envelope used by the other lists.
        reply(res, list);
    }

    // Call with _mutex held. The first work with exactly this text and a stored translation
    // supplies the answer, whatever the target language. Otherwise the text comes back marked:
    // "你好" for "en" gives "[en] 你好".
    std::string translationOf(const std::string& text, const std::string& target) {
        for (auto& w : _works)
            if (w["wenAn"] == text && !w.value("wenAnTran", std::string()).empty()) return w.value("wenAnTran", std::string());
        return "[" + target + "] " + text;
    }

    void translate(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body["wenAn"].is_string()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        reply(res, envelope(0, "ok", translationOf(body["wenAn"], body.value("targetLang", std::string("en")))));
    }

    void translateWork(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body["wenAn"].is_string()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        const std::string tran = translationOf(body["wenAn"], body.value("targetLang", std::string("en")));
        // The id is optional in effect: an unknown one stores nothing, but the translation is
        // still returned.
        if (ordered_json* w = findWork(std::stoll(req.matches[1].str()))) (*w)["wenAnTran"] = tran;
        ordered_json data;
        data["descTran"] = tran;
        reply(res, envelope(0, "ok", data));
    }

    // --- users ---
    void login(const Request& req, Response& res) {
        const std::string name = decode(req.matches[1].str()), password = decode(req.matches[2].str());
        Lock lock(_mutex);
        // Guest records have a null password, and null never equals a text, so they cannot be
        // logged into. Names are compared exactly, and the first matching record wins.
        for (auto& u : _users)
            if (u["name"] == name && u["password"] == password) {
                // A token is made at the first login and kept, so later logins return the same one
                // and do not end earlier sessions. Storing it in the record is what lets
                // authorisedFor and ownsWork recognise the user.
                if (u["token"].is_null() || u["token"] == "") u["token"] = "tok-" + std::to_string(u["id"].get<long long>()) + "-" + std::to_string(std::rand());
                return reply(res, envelope(0, "登录成功", u));
            }
        // A wrong password and an unknown name get the same answer.
        reply(res, envelope(1, "用户名或密码错误"));
    }

    void userRecord(const Request& req, Response& res) {
        Lock lock(_mutex);
        ordered_json* u = findUser(decode(req.matches[1].str()));
        if (!u) return reply(res, envelope(404, "用户不存在"), 404);
        if (!authorisedFor(req, *u)) return reply(res, envelope(401, "未授权"), 401);
        // The record is sent bare on success, while the two refusals above use the envelope and a
        // matching HTTP status.
        reply(res, *u);
    }

    void updateUser(const Request& req, Response& res) {
        ordered_json body = ordered_json::parse(req.body, nullptr, false);
        if (!body.is_object()) return reply(res, envelope(1, "请求格式错误"), 400);
        Lock lock(_mutex);
        ordered_json* u = findUser(decode(req.matches[1].str()));
        if (!u) return reply(res, envelope(404, "用户不存在"), 404);
        if (!authorisedFor(req, *u)) return reply(res, envelope(401, "未授权"), 401);
        // Maps the lower-cased key to the spelling in the store: "UserLang" becomes "userlang" and
        // is written to "userLang". It is also the list of what a user may change; id, role and
        // token are not in it and are passed over.
        static const std::map<std::string, std::string> keys = {{"name", "name"}, {"password", "password"}, {"email", "email"},
                                                                 {"phone", "phone"}, {"avatar", "avatar"}, {"userlang", "userLang"}};
        for (auto& [k, v] : body.items()) {
            std::string lower = k;
            // The parameter is unsigned char because tolower is undefined for negative values,
            // which bytes of non-ASCII keys can be.
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            auto it = keys.find(lower);
            if (it != keys.end() && v.is_string()) (*u)[it->second] = v;
        }
        reply(res, envelope(0, "ok"));
    }

    void deleteUser(const Request& req, Response& res) {
        Lock lock(_mutex);
        ordered_json* u = findUser(decode(req.matches[1].str()));
        if (!u) return reply(res, envelope(1, "用户不存在"));
        if (!authorisedFor(req, *u)) return reply(res, envelope(401, "未授权"), 401);
        // Copied first because u points into the vector that erase_if is about to shift. The
        // user's works and favourites stay in the store.
        const long long id = (*u)["id"];
        std::erase_if(_users, [&](const ordered_json& x) { return x["id"] == id; });
        reply(res, envelope(0, "已注销"));
    }

    // The paths and _voiceList are set in the constructor and only read afterwards, so the file
    // routes use them without the lock.
    std::string _media, _data;
    // Guards the record vectors, the favourites, the uploads and the id counters. It is not
    // recursive, so a helper called with it held must not lock it again or call serveUpload, which
    // does.
    std::mutex _mutex;
    std::vector<ordered_json> _nodes, _users, _categories, _works;
    // Work ids by user id. They are not cleaned up when a work is deleted.
    std::map<long long, std::set<long long>> _favourites;
    // Keyed "images/<name>" or "audio/<name>", the same folder names that are used below the media
    // folder, so serveUpload can try both places with one name.
    std::map<std::string, Upload> _uploads;
    std::string _voiceList;
    // The next free ids. They only grow, so the id of a deleted record is not given out again
    // while the instance runs.
    long long _nextNode = 1, _nextWork = 1, _nextUser = 1;
};

// The static keeps the server alive after init returns, as the routes registered by its
// constructor hold a plain pointer to it.
void init(Context& ctx) {
    static std::unique_ptr<AppServer> server;
    server = std::make_unique<AppServer>(ctx);
}

}  // namespace
}  // namespace devserver

DEVSERVER_MODULE(app_server, devserver::init)

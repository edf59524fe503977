/*
 * Reads and writes the publishing preferences through one store handle shared by the class.
 * getInstance() opens the store; before that, the switches read as on, local data is empty and
 * writes do nothing. isMyPublish() combines the local data with the current user id from
 * UserTools.
 */
#include "tools/publish_tools.h"

#include "platform/prefs/preferences.h"
#include "tools/user_tools.h"
#include "tools/preference_kinds.h"

using Json = nlohmann::ordered_json;

namespace {
PublishTools*& slot() {
    static PublishTools* s = nullptr;
    return s;
}
}  // namespace

platform::Preferences*& PublishTools::_handle() {
    static platform::Preferences* p = nullptr;
    return p;
}

QCoro::Task<PublishTools*> PublishTools::getInstance() {
    if (slot() && _handle()) co_return slot();
    PublishTools* tools = instance();
    _handle() = co_await platform::Preferences::getInstance();  // no retry: a failure stops start-up
    checkPreferenceKinds(_handle());
    co_return tools;
}

PublishTools* PublishTools::instance() {
    if (!slot()) slot() = new PublishTools();
    return slot();
}

bool PublishTools::timeShow() const {
    if (!_handle()) return true;
    // An absent value and texts such as "" or "00" leave the switch on; only "0" turns it off.
    const auto text = _handle()->getString(kTimerShowKey);
    return !text || *text != QLatin1String("0");
}

bool PublishTools::morningShow() const {
    if (!_handle()) return true;
    const auto text = _handle()->getString(kMorningShowKey);
    return !text || *text != QLatin1String("0");
}

void PublishTools::saveCategory(const QList<CateModel>& list) {
    if (!_handle()) return;
    // The whole list replaces the earlier one. An empty list is stored as "[]", whereas
    // clearCate() removes the key.
    Json arr = Json::array();
    for (const CateModel& c : list) arr.push_back(c.toJson());
    _handle()->setString(kCategoryKey, QString::fromStdString(arr.dump()));
}

void PublishTools::clearCate() {
    if (_handle()) _handle()->remove(kCategoryKey);
}

void PublishTools::setUseAi() {
    if (_handle()) _handle()->setString(kUseAiKey, QStringLiteral("1"));
}

Json PublishTools::getLocalData() const {
    if (!_handle()) return Json::object();
    const auto text = _handle()->getString(kLocalIdsKey);
    if (!text) return Json::object();
    // parse() throws on text that is not JSON; the check below also turns away valid JSON such as
    // an array.
    Json doc = Json::parse(text->toStdString());
    if (!doc.is_object()) throw Json::type_error::create(302, "\"__LOCALIDS__\" is not a JSON object", nullptr);
    return doc;
}

bool PublishTools::isMyPublish(qint64 workId) const {
    // Read before the user is checked, so malformed local data throws even for user "0".
    const Json data = getLocalData();
    const QString uid = UserTools::instance()->userId();
    if (uid == QLatin1String("0")) return false;
    auto it = data.find(uid.toStdString());
    if (it == data.end() || !it->is_array()) return false;
    // With {"12":[5,7]} and user "12", work 7 is found and work 8 is not. Entries that are not
    // integers are passed over.
    for (const auto& e : *it)
        if (e.is_number_integer() && e.get<std::int64_t>() == workId) return true;
    return false;
}

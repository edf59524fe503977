/*
 * Reads the demo list asset and turns its JSON into DemoVideo values. Both loaders rely on
 * decode(), which logs a std::exception and returns an empty list, so callers cannot tell a failed
 * load from a list without demos. loadIntroDemos() filters the full list and keeps its order.
 */
#include "services/demo_service.h"

#include "models/model_json.h"
#include "platform/assets/assets.h"
#include "platform/log/log.h"

using Json = nlohmann::ordered_json;

DemoVideoList DemoVideoList::fromJson(const Json& json) {
    if (!json.is_object()) throw ModelTypeError("the demo list is not an object");
    const auto it = json.find("demos");
    // An empty "demos" array is valid and gives an empty list; a missing key or another type is an
    // error.
    if (it == json.end() || !it->is_array()) throw ModelTypeError("\"demos\" is not a list");
    DemoVideoList list;
    for (const Json& item : *it) {
        // One bad item rejects the whole list, so decode() never returns part of it.
        if (!item.is_object()) throw ModelTypeError("a demo is not an object");
        list.demos.append(DemoVideo::fromJson(item));
    }
    return list;
}

QList<DemoVideo> DemoService::decode(const QByteArray& text) {
    try {
        // Checked before parsing so that the log names the missing asset instead of a JSON syntax
        // error.
        if (text.isEmpty()) throw std::runtime_error("the demo list asset is missing");
        return DemoVideoList::fromJson(Json::parse(text.constData(), text.constData() + text.size())).demos;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Error loading demo videos: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QCoro::Task<QList<DemoVideo>> DemoService::loadDemoVideos() { co_return decode(platform::Assets::read(kListAsset)); }

QCoro::Task<QList<DemoVideo>> DemoService::loadIntroDemos() {
    QList<DemoVideo> all = co_await loadDemoVideos();
    QList<DemoVideo> intro;
    for (const DemoVideo& demo : all)
        if (demo.showOnIntro) intro.append(demo);
    co_return intro;
}

/*
 * Reads and writes one demo-video entry. Plain texts fall back to "", while the file name, the
 * icon and the intro flag each have their own rule for odd input. Writing puts out every field,
 * with the icon's two texts nested in an object again.
 */
#include "models/demo_video.h"

#include "models/model_json.h"

using namespace model_json;

DemoVideo DemoVideo::fromJson(const Json& j) {
    requireObject(j, "DemoVideo");
    DemoVideo v;
    v.id = readString(j, "id").value_or(QString());
    v.title = readString(j, "title").value_or(QString());
    v.description = readString(j, "description").value_or(QString());
    // A value that is not a string is ignored here rather than thrown on. " a.mp4 " becomes
    // "a.mp4", and a blank name leaves the field unset, so callers need to test for one case
    // alone.
    if (auto it = j.find("videoFileName"); it != j.end() && it->is_string()) {
        const QString name = QString::fromStdString(it->get<std::string>()).trimmed();
        if (!name.isEmpty()) v.videoFileName = name;
    }
    v.duration = readString(j, "duration").value_or(QString());
    v.thumbnail = readString(j, "thumbnail").value_or(QString());
    v.introTitle = readString(j, "introTitle").value_or(QString());
    // Absent or null leaves both icon texts empty; another non-object throws, since the two nested
    // reads need an object.
    if (auto it = j.find("icon"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) throw ModelTypeError("type error: \"icon\" must be an object");
        v.iconType = readString(*it, "type").value_or(QString());
        v.iconValue = readString(*it, "value").value_or(QString());
    }
    // Accepts a real JSON boolean alone: 1 or "true" leaves the flag false.
    if (auto it = j.find("showOnIntro"); it != j.end() && it->is_boolean()) v.showOnIntro = it->get<bool>();
    return v;
}

Json DemoVideo::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["title"] = title.toStdString();
    j["description"] = description.toStdString();
    j["videoFileName"] = write(videoFileName);
    j["duration"] = duration.toStdString();
    j["thumbnail"] = thumbnail.toStdString();
    j["introTitle"] = introTitle.toStdString();
    // Written even when both texts are empty, which fromJson() reads back as the same empty texts.
    j["icon"] = Json{{"type", iconType.toStdString()}, {"value", iconValue.toStdString()}};
    j["showOnIntro"] = showOnIntro;
    return j;
}

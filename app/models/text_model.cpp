/*
 * Converts the overlay settings to and from JSON through the model_json helpers, keeping an unset
 * value as null.
 */
#include "models/text_model.h"

#include "models/model_json.h"

using namespace model_json;

void TextModel::fromJson(const Json& j) {
    requireObject(j, "TextModel");
    title = readString(j, "title");
    // The position is read as text: "12.5" is accepted, while the JSON number 12.5 throws
    // ModelTypeError.
    x = readString(j, "x");
    y = readString(j, "y");
    color = readString(j, "color");
    fontSize = readInt(j, "fontSize");
    skipAudioUpdate = readBool(j, "skipAudioUpdate");
}

Json TextModel::toJson() const {
    Json j = Json::object();
    j["title"] = write(title);
    j["x"] = write(x);
    j["y"] = write(y);
    j["color"] = write(color);
    j["fontSize"] = write(fontSize);
    j["skipAudioUpdate"] = write(skipAudioUpdate);
    return j;
}

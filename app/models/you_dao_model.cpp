/*
 * Decodes the reply and its list of regions into optional fields and encodes them again.
 * YouDaoModel reads the top-level keys and passes the region list to optModels with ResRegions as
 * the element type. Nothing here interprets the values.
 */
#include "models/you_dao_model.h"

#include "models/ai_json.h"

using nlohmann::ordered_json;
using namespace ai_json;

ResRegions ResRegions::fromJson(const ordered_json& j) {
    requireObject(j, "region");
    ResRegions r;
    // The box stays one piece of text; it is not split into coordinates here.
    r.boundingBox = optString(j, "boundingBox");
    r.linesCount = optInt(j, "linesCount");
    r.lineheight = optInt(j, "lineheight");
    r.context = optString(j, "context");
    r.linespace = optInt(j, "linespace");
    r.tranContent = optString(j, "tranContent");
    return r;
}

ordered_json ResRegions::toJson() const {
    // The prefix selects the namespace function, which the member toJson would otherwise hide.
    return ordered_json{{"boundingBox", ai_json::toJson(boundingBox)}, {"linesCount", ai_json::toJson(linesCount)},
                        {"lineheight", ai_json::toJson(lineheight)},   {"context", ai_json::toJson(context)},
                        {"linespace", ai_json::toJson(linespace)},     {"tranContent", ai_json::toJson(tranContent)}};
}

YouDaoModel YouDaoModel::fromJson(const ordered_json& j) {
    requireObject(j, "reply");
    YouDaoModel m;
    m.orientation = optString(j, "orientation");
    m.lanFrom = optString(j, "lanFrom");
    m.textAngle = optString(j, "textAngle");
    // The code is only carried along, so a reply that reports an error can decode without a throw
    // and the caller has to look at this field.
    m.errorCode = optString(j, "errorCode");
    m.lanTo = optString(j, "lanTo");
    // This key is spelt with an underscore, unlike its neighbours, and toJson must use the same
    // spelling.
    m.renderImage = optString(j, "render_image");
    m.resRegions = optModels<ResRegions>(j, "resRegions");
    return m;
}

ordered_json YouDaoModel::toJson() const {
    ordered_json j;
    j["orientation"] = ai_json::toJson(orientation);
    j["lanFrom"] = ai_json::toJson(lanFrom);
    j["textAngle"] = ai_json::toJson(textAngle);
    j["errorCode"] = ai_json::toJson(errorCode);
    j["lanTo"] = ai_json::toJson(lanTo);
    j["render_image"] = ai_json::toJson(renderImage);
    // Without regions the key is left out altogether, so an absent list stays distinct from an
    // empty one.
    if (resRegions) j["resRegions"] = ai_json::toJson(*resRegions);
    return j;
}

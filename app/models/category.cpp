/*
 * Maps a category to and from JSON, where the picked state in `selected` is neither read nor
 * written, so reading into an existing object keeps it.
 */
#include "models/category.h"

#include "models/model_json.h"

using namespace model_json;

void CateModel::fromJson(const Json& j) {
    requireObject(j, "CateModel");
    id = readInt(j, "id");
    userID = readInt(j, "userID");
    status = readInt(j, "status");
    name = readString(j, "name");
    photo = readString(j, "photo");
}

Json CateModel::toJson() const {
    Json j = Json::object();
    j["id"] = write(id);
    j["userID"] = write(userID);
    j["status"] = write(status);
    j["name"] = write(name);
    j["photo"] = write(photo);
    return j;
}

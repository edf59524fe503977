/*
 * Maps the record to and from JSON with the model_json helpers, giving a missing or null key an
 * empty field and writing an empty field back as null.
 */
#include "models/id_name.h"

#include "models/model_json.h"

using namespace model_json;

// Fields are assigned one by one, so a mistyped "status" throws after the earlier fields have
// already been overwritten.
void IdNameModel::fromJson(const Json& j) {
    requireObject(j, "IdNameModel");
    id = readInt(j, "id");
    userID = readInt(j, "userID");
    type = readInt(j, "type");
    name = readString(j, "name");
    photo = readString(j, "photo");
    status = readInt(j, "status");
}

Json IdNameModel::toJson() const {
    Json j = Json::object();
    j["id"] = write(id);
    j["userID"] = write(userID);
    j["type"] = write(type);
    j["name"] = write(name);
    j["photo"] = write(photo);
    j["status"] = write(status);
    return j;
}

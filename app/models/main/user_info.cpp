/*
 * Moves the record between JSON and optional fields through the model_json helpers, which reject a
 * value of the wrong type and treat null like a missing key.
 */
#include "models/main/user_info.h"

#include "models/model_json.h"

using namespace model_json;

// A throw part-way leaves the fields read so far changed and the later ones as they were.
void UserInfo::fromJson(const Json& j) {
    requireObject(j, "UserInfo");
    id = readInt(j, "id");
    name = readString(j, "name");
    role = readInt(j, "role");
    password = readString(j, "password");
    passCode = readInt(j, "passCode");
    status = readString(j, "status");
    avatar = readString(j, "avatar");
    email = readString(j, "email");
    phone = readString(j, "phone");
    token = readString(j, "token");
    userLang = readString(j, "userLang");
}

// Writes all eleven keys, with null for empty fields and with password and token in plain form.
Json UserInfo::toJson() const {
    Json j = Json::object();
    j["id"] = write(id);
    j["name"] = write(name);
    j["role"] = write(role);
    j["password"] = write(password);
    j["passCode"] = write(passCode);
    j["status"] = write(status);
    j["avatar"] = write(avatar);
    j["email"] = write(email);
    j["phone"] = write(phone);
    j["token"] = write(token);
    j["userLang"] = write(userLang);
    return j;
}

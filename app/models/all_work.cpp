/*
 * Maps a work to and from its camelCase JSON keys. Reading requires an object and then overwrites
 * the fields one after another, with strict reads for numbers and texts and a lenient one for the
 * two positions. The view-state members showNice and showSourceText take no part in either
 * direction, so reading into an existing work leaves them as they were.
 */
#include "models/all_work.h"

#include "models/model_json.h"

using namespace model_json;

namespace {
// Brings a position to text whatever its JSON type: absent or null gives "0", "12.5" is kept as it
// is, and the number 12.5 is dumped as "12.5". After a read both positions therefore hold a value.
QString position(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return QStringLiteral("0");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}
}  // namespace

// A wrong type throws midway, when the fields read before it are already replaced; from() avoids a
// half-read work by filling a fresh one.
void AllWork::fromJson(const Json& j) {
    requireObject(j, "AllWork");
    id = readInt(j, "id");
    userId = readInt(j, "userId");
    wenAn = readString(j, "wenAn");
    photoFileName = readString(j, "photoFileName");
    articleX = position(j, "articleX");
    articleY = position(j, "articleY");
    fontSize = readInt(j, "fontSize");
    status = readInt(j, "status");
    viewCount = readInt(j, "viewCount");
    thumbUpCount = readInt(j, "thumbUpCount");
    userName = readString(j, "userName");
    avatar = readString(j, "avatar");
    createTime = readString(j, "createTime");
    file = readString(j, "file");
    title = readString(j, "title");
    fontColour = readString(j, "fontColour");
    wenAnCat = readString(j, "wenAnCat");
    wenAnTran = readString(j, "wenAnTran");
    myWorkCategory = readString(j, "myWorkCategory");
    audioEn = readString(j, "audioEn");
    audioZh = readString(j, "audioZh");
    // The one key with a capital first letter; toJson() must use the same spelling for the value
    // to survive a round trip.
    photoCat = readString(j, "PhotoCat");
    photoFileNameTran = readString(j, "photoFileNameTran");
    updateTime = readString(j, "updateTime");
}

Json AllWork::toJson() const {
    Json j = Json::object();
    j["id"] = write(id);
    j["userId"] = write(userId);
    j["wenAn"] = write(wenAn);
    j["photoFileName"] = write(photoFileName);
    j["articleX"] = write(articleX);
    j["articleY"] = write(articleY);
    j["fontSize"] = write(fontSize);
    j["status"] = write(status);
    j["viewCount"] = write(viewCount);
    j["thumbUpCount"] = write(thumbUpCount);
    j["userName"] = write(userName);
    j["avatar"] = write(avatar);
    j["createTime"] = write(createTime);
    j["file"] = write(file);
    j["title"] = write(title);
    j["fontColour"] = write(fontColour);
    j["wenAnCat"] = write(wenAnCat);
    j["wenAnTran"] = write(wenAnTran);
    j["myWorkCategory"] = write(myWorkCategory);
    j["audioEn"] = write(audioEn);
    j["audioZh"] = write(audioZh);
    j["PhotoCat"] = write(photoCat);
    j["photoFileNameTran"] = write(photoFileNameTran);
    j["updateTime"] = write(updateTime);
    return j;
}

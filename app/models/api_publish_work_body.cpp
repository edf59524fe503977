/*
 * Builds the publish fields as one JSON object, keeping the order of the assignments because Json
 * is an ordered type. Unlike in AllWork, the keys are PascalCase and the positions are numbers
 * rather than text.
 */
#include "models/api_publish_work_body.h"

#include "models/model_json.h"

using namespace model_json;

Json ApiPublishWorkBody::toJson() const {
    Json j = Json::object();
    j["Id"] = write(id);
    j["UserId"] = write(userId);
    j["WenAn"] = write(wenAn);
    j["WenAnTran"] = write(wenAnTran);
    j["PhotoFileName"] = write(photoFileName);
    j["ArticleX"] = write(articleX);
    j["ArticleY"] = write(articleY);
    j["FontSize"] = write(fontSize);
    j["Status"] = write(status);
    j["ViewCount"] = write(viewCount);
    j["ThumbUpCount"] = write(thumbUpCount);
    j["UserName"] = write(userName);
    j["Avatar"] = write(avatar);
    j["CreateTime"] = write(createTime);
    // Keeps the key in the object although the class has no member for it.
    j["File"] = nullptr;
    j["FontColour"] = write(fontColour);
    j["WenAnCat"] = write(wenAnCat);
    j["Title"] = write(title);
    j["PhotoCat"] = write(photoCat);
    j["MyWorkCategory"] = write(myWorkCategory);
    return j;
}

/*
 * Writes the copy request with its mixed key casing, "workId" beside "MyWorkCategory".
 */
#include "models/copy_work.h"

#include "models/model_json.h"

using namespace model_json;

Json CopyWork::toJson() const {
    Json j = Json::object();
    j["workId"] = write(workId);
    j["MyWorkCategory"] = write(myWorkCategory);
    return j;
}

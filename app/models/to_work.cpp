/*
 * Turns the request into a JSON object that keeps its four keys, writing null for unset fields.
 */
#include "models/to_work.h"

#include "models/model_json.h"

using namespace model_json;

Json ToWork::toJson() const {
    Json j = Json::object();
    j["userId"] = write(userId);
    j["wenAn"] = write(wenAn);
    j["wenAnTran"] = write(wenAnTran);
    j["cate"] = write(cate);
    return j;
}

#pragma once
// The fields of a work to publish (sent as a multipart form with these PascalCase keys).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT ApiPublishWorkBody {
public:
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<QString> wenAn;
    std::optional<QString> wenAnTran;
    std::optional<QString> photoFileName;
    std::optional<double> articleX;
    std::optional<double> articleY;
    std::optional<qint64> fontSize;
    std::optional<qint64> status;
    std::optional<qint64> viewCount;
    std::optional<qint64> thumbUpCount;
    std::optional<QString> userName;
    std::optional<QString> avatar;
    std::optional<QString> createTime;
    // "File": the image goes in as a form file part when publishing; always null here.
    std::optional<QString> fontColour;
    std::optional<QString> wenAnCat;
    std::optional<QString> photoCat;
    std::optional<QString> title;
    std::optional<QString> myWorkCategory;

    ApiPublishWorkBody() = default;
    nlohmann::ordered_json toJson() const;
    bool operator==(const ApiPublishWorkBody&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const ApiPublishWorkBody& v) { j = v.toJson(); }

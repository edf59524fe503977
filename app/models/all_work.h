#pragma once
// One work: a text over an image, with its translation, position, font and audio files.
#include <QMetaType>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT AllWork {
public:
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<QString> title;
    std::optional<QString> wenAn;
    std::optional<QString> wenAnTran;
    std::optional<QString> photoFileName;
    std::optional<QString> photoFileNameTran;
    std::optional<QString> articleX;  // a number in text form
    std::optional<QString> articleY;
    std::optional<qint64> fontSize;
    std::optional<qint64> status;
    std::optional<qint64> viewCount;
    std::optional<qint64> thumbUpCount;
    std::optional<QString> userName;
    std::optional<QString> avatar;
    std::optional<QString> createTime;
    std::optional<QString> updateTime;
    std::optional<QString> file;
    std::optional<QString> fontColour;
    std::optional<QString> wenAnCat;
    std::optional<QString> myWorkCategory;
    std::optional<QString> audioEn;
    std::optional<QString> audioZh;
    std::optional<QString> photoCat;  // JSON key "PhotoCat"
    // Not in JSON: the like animation plays on the work's grid cell; which side the reader
    // shows (null = source).
    bool showNice = false;
    std::optional<bool> showSourceText;

    AllWork() = default;
    // Throws ModelTypeError on a value of the wrong type (the positions are read tolerantly).
    void fromJson(const nlohmann::ordered_json& json);
    static AllWork from(const nlohmann::ordered_json& json) {
        AllWork w;
        w.fromJson(json);
        return w;
    }
    nlohmann::ordered_json toJson() const;
    bool operator==(const AllWork&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const AllWork& v) { j = v.toJson(); }

// Works travel inside event-bus maps ("updateWenAn").
Q_DECLARE_METATYPE(AllWork)

#pragma once
// The demo videos shipped with the application: the list in "assets/demo_videos.json" and
// the videos under "assets/demo/".
#include <QByteArray>
#include <QList>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/demo_video.h"

class APP_EXPORT DemoVideoList {
public:
    QList<DemoVideo> demos;
    // Throws (a type error) unless `json` is an object whose "demos" is an array of objects.
    static DemoVideoList fromJson(const nlohmann::ordered_json& json);
};

class APP_EXPORT DemoService {
public:
    static inline const QString kListAsset = QStringLiteral("assets/demo_videos.json");
    static inline const QString kVideoFolder = QStringLiteral("assets/demo/");

    // Every demo of the list, in file order; empty when the list is missing or malformed.
    static QCoro::Task<QList<DemoVideo>> loadDemoVideos();
    // The demos flagged for the welcome introduction, in file order.
    static QCoro::Task<QList<DemoVideo>> loadIntroDemos();
    // The demos of a list file's text; empty (and logged) on any fault.
    static QList<DemoVideo> decode(const QByteArray& text);
};

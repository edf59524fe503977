#pragma once
// The ad unit ids per application package. This build shows no ads; the ids are deployment
// settings ("adIds": {"<configuration>": {"<key>": id}} with the configurations "testApp",
// "playStoreNorvask" and "iOSNorvask"), empty when the deployment sets none.
#include <QMap>
#include <QString>

#include "app_export.h"

class APP_EXPORT AdConfig {
public:
    using Config = QMap<QString, QString>;
    static const Config& testApp();
    static const Config& playStoreNorvask();
    static const Config& iOSNorvask();
    // Package name -> configuration; "test" is the testers' entry.
    static const QMap<QString, Config>& adsConfig();
    // Puts the table where AppConfig::getID reads it (once).
    static void install();
    // The keys of a configuration, in order.
    static const QStringList& keys();
};

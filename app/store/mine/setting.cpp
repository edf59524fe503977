/*
 * Backs the settings page with the chosen font, the account deletion request and a few read-only
 * facts about the program. The font is held twice, in the font tools and in a bindable copy, and
 * selectFont writes both. The static methods need no store object and read the configuration
 * afresh on each call.
 */
#include "store/mine/setting.h"

#include <QCoreApplication>

#include "config/ad_config.h"
#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "network/auth_repository.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "tools/font_tools.h"
#include "tools/user_tools.h"

SettingStore::SettingStore(QObject* parent) : QObject(parent) { _useSelectFont = AppConfig::fontTools()->useSelectFont(); }

void SettingStore::selectFont(const QString& family) {
    AppConfig::fontTools()->setSelectFont(family);
    // The property is a copy made in the constructor, so without this line its bindings would keep
    // the old font.
    _useSelectFont = family;
}

QCoro::Task<bool> SettingStore::delUser() {
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading(QStringLiteral("注销中..."));
    try {
        const auto reply = co_await AuthRepository::delUser();
        dialogs.dismissLoading();
        // Only the reply is judged; this method leaves the locally held account data alone.
        co_return reply.is_object() && reply.contains("code") && reply["code"].is_number() && reply["code"].get<double>() == 0;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("delUser 失败: ") + QString::fromUtf8(e.what()));
        dialogs.dismissLoading();
        co_return false;
    }
}

bool SettingStore::isDeveloper() {
    const QString dev = DeploySettings::text(QStringLiteral("developerUserId"));
    // Without the empty test, a missing setting would match an empty user id.
    return !dev.isEmpty() && dev == AppConfig::userTools()->userId();
}

namespace {
// An ad unit id as the dialog shows it: from its 21st character on; empty without one.
QString adId(const QString& key) {
    AdConfig::install();
    try {
        // A 25-character id gives its last five characters, one of 20 or fewer an empty string.
        return AppConfig::getID(key).mid(20);
    } catch (const std::exception&) {
        return QString();  // no configuration for this package
    }
}
}  // namespace

QList<QPair<QString, QString>> SettingStore::infoRows() {
    return {{QStringLiteral("baseUrl"), AppConfig::currentServer()},
            {QStringLiteral("imgbaseUrl"), AppConfig::currentServer()},
            {QStringLiteral("广告BannerId"), adId(QStringLiteral("BannerId"))},
            {QStringLiteral("广告InterId"), adId(QStringLiteral("InterId"))}};
}

QString SettingStore::versionText() {
    QString v = QCoreApplication::applicationVersion();
    if (v.isEmpty() && AppConfig::packageInfo) v = AppConfig::packageInfo->version;
    return v;
}

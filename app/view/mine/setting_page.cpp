/*
 * Builds the settings screen as a column of cards and runs the actions behind them. The
 * constructor wires everything once: font clicks go to the setting store, and the cards are
 * restyled from the store's value, not from the click itself. Clearing the cache, deleting the
 * account and resetting each go through two methods, one that asks for confirmation and a
 * coroutine that does the work. Those coroutines report through the application-wide dialog
 * service, so their messages do not depend on this page's widgets.
 */
#include "view/mine/setting_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/store/observe.h"
#include "services/api_cache_service.h"
#include "store/mine/setting.h"
#include "tools/font_tools.h"
#include "tools/onboarding_tools.h"
#include "tools/publish_tools.h"
#include "tools/statistics_tools.h"
#include "tools/user_tools.h"
#include "utils/router.h"
#include "view/common/common_web_view.h"
#include "view/mine/mine_widgets.h"
#include "view/settings/voice_setting.h"
#include "widget/dialog.h"

// The store is created as a child of the page, so Qt deletes it together with the page. It is set
// in the initializer list because the font cards and the observer further down use it while the
// page is still being built.
SettingPage::SettingPage(QWidget* parent) : QWidget(parent), _store(new SettingStore(this)) {
    setObjectName(QStringLiteral("settingPage"));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mine::appBar(this, mine::text("设置", &S::setting_title), QStringLiteral("setting")));
    auto* column = new QVBoxLayout();
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    layout->addLayout(column, 1);

    // Takes over the page it is given. With a navigator the page is handed on; without one it is
    // deleted here, since the click handlers keep no pointer to it and it would leak.
    auto open = [this](QWidget* page) {
        if (auto* nav = platform::Navigator::of(this)) nav->open(page);
        else delete page;
    };
    // The handlers create their target page at the click, so opening the settings does not build
    // the voice page or the web view.
    QList<QWidget*> first = {
        mine::tile(QStringLiteral("🔊"), QColor(0x2196F3), mine::text("音效设置", &S::setting_yinxiaoshezhi), QStringLiteral("settingVoice"),
                   [open] { open(new VoiceSetting()); }),
        mine::tile(QStringLiteral("ℹ"), QColor(0x2196F3), mine::text("隐私政策", &S::mine_yinsizhengce), QStringLiteral("settingPrivacy"),
                   [open] {
                       platform::logLine(QStringLiteral("点击了隐私政策"));
                       open(new CommonWebView(mine::privacyUrl(), mine::text("隐私政策", &S::privacy_policy)));
                   }),
        mine::tile(QStringLiteral("🧹"), ThemeColor::colorPrimary.value(), QStringLiteral("清除缓存"), QStringLiteral("settingClearCache"),
                   [this] { _clearCache(); }),
    };
    // Decided once, while the page is built. A change of account while the page is open neither
    // adds nor removes this tile; the same holds for the delete tile below.
    if (SettingStore::isDeveloper())
        first.append(mine::tile(QStringLiteral("↺"), QColor(0xFF9800), QStringLiteral("🔄 重置应用状态 (开发测试)"), QStringLiteral("settingReset"),
                                [this] { _reset(); }));
    column->addWidget(mine::card(first));

    // Fonts: one card per family, the chosen one ticked.
    auto* fonts = new QWidget();
    auto* fontColumn = new QVBoxLayout(fonts);
    fontColumn->setContentsMargins(16, 10, 16, 12);
    auto* fontTitle = new QLabel(mine::text("字体设置", &S::setting_fontset), fonts);
    fontColumn->addWidget(fontTitle);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(18);
    fontColumn->addLayout(grid);
    // Pairs a family name with its button. The observer below captures this list by value, so it
    // outlives the constructor; the buttons themselves belong to the fonts widget.
    QList<QPair<QString, QPushButton*>> cards;
    int i = 0;
    for (const auto& entry : AppConfig::fontTools()->fontList()) {
        const QString family = entry.value(QStringLiteral("title"));
        auto* card = new QPushButton(entry.value(QStringLiteral("content")), fonts);
        card->setObjectName(QStringLiteral("fontCard_") + family);
        card->setFixedSize(160, 56);
        card->setCursor(Qt::PointingHandCursor);
        // The card previews its own family. The style passed in is only a base, as the size is
        // then set to 22 pixels for each font found. When the lookup yields nothing, the button
        // keeps its default font and still works.
        if (auto font = AppConfig::fontTools()->getTextFont(family, ThemeText::display_28.withColor(Qt::black).font())) {
            QFont f = *font;
            f.setPixelSize(22);
            card->setFont(f);
        }
        // The click only tells the store which family was picked. Border and tick follow from the
        // observer, so a selection made elsewhere through the store shows up here as well.
        connect(card, &QPushButton::clicked, this, [this, family] { _store->selectFont(family); });
        // Two cards per row, filled left to right: the third card has i = 2 and lands in row 1,
        // column 0.
        grid->addWidget(card, i / 2, i % 2);
        cards.append({family, card});
        ++i;
    }
    // Restyles all cards on a change, not just two, so the previously chosen one loses its mark
    // without anyone having to remember it. A family that matches no card leaves all of them
    // unmarked.
    platform::observe<QString>(this, _store->bindableUseSelectFont(), [cards](const QString& chosen) {
        for (const auto& [family, card] : cards) {
            card->setProperty("chosen", family == chosen);
            // Unchosen cards get a transparent border of the same 2 pixels instead of none, so the
            // content does not shift when the selection moves.
            card->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %3; border-radius: 8px; }")
                                    .arg(ThemeColor::surface2.value().name(), ThemeColor::text1.value().name(),
                                         family == chosen ? ThemeColor::colorPrimary.value().name() : QStringLiteral("transparent")));
            // The old tick is removed before a new one is added. Without that, a card that stays
            // chosen over several runs would collect one tick per run.
            card->setText(card->text().remove(QStringLiteral(" ✓")) + (family == chosen ? QStringLiteral(" ✓") : QString()));
        }
    });
    column->addWidget(mine::card({fonts}));
    ThemeStore::bind(fontTitle, [fontTitle] {
        fontTitle->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::body_bold_16.withColor(ThemeColor::text1.value()).css()));
    });

    // toLongLong gives 0 for an empty or non-numeric id, so such a user gets no delete tile, just
    // like one whose id is 0 or negative.
    if (AppConfig::userTools()->userId().toLongLong() > 0)
        column->addWidget(mine::card({mine::tile(QStringLiteral("🗑"), QColor(0xF44336), mine::text("删除账户", &S::mine_zhuxiao),
                                                 QStringLiteral("settingDeleteAccount"), [this] { _deleteAccount(); })}));
    auto* version = new QLabel(SettingStore::versionText());
    version->setObjectName(QStringLiteral("settingVersionText"));
    column->addWidget(mine::card({mine::tile(QStringLiteral("ℹ"), QColor(0x4CAF50), mine::text("版本号", &S::setting_version_title),
                                             QStringLiteral("settingVersion"), [this] { showInfoDialog(); }, version)}));
    column->addStretch();
}

QWidget* SettingPage::showInfoDialog() {
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("settingInfoDialog"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setMinimumWidth(340);
    // The id selector limits the white background and the rounded corners to the panel itself. The
    // label colour is a fixed dark one because the background does not follow the theme either.
    panel->setStyleSheet(QStringLiteral("QWidget#settingInfoDialog { background: white; border-radius: 12px; } QLabel { color: #222; }"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setVerticalSpacing(12);
    int row = 0;
    // One grid row per pair, label left and value right. The value label is named after its label
    // text, so two rows with the same label would share an object name.
    for (const auto& [label, value] : SettingStore::infoRows()) {
        auto* l = new QLabel(label, panel);
        l->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: 500; }"));
        auto* v = new QLabel(value, panel);
        v->setObjectName(QStringLiteral("info_") + label);
        v->setWordWrap(true);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; }"));
        grid->addWidget(l, row, 0);
        grid->addWidget(v, row, 1);
        ++row;
    }
    platform::DialogService::instance().open(panel);
    return panel;
}

// Nothing is cleared here; the work sits in the callback handed to the confirmation dialog.
void SettingPage::_clearCache() {
    showConfirmDialog([this] { platform::fireAndForget(_clearCacheNow(), "clear cache"); }, this, QStringLiteral("确定要清除所有缓存吗？"));
}

QCoro::Task<> SettingPage::_clearCacheNow() {
    // The developer account's counters go with the cache, and only once it is confirmed.
    if (SettingStore::isDeveloper()) {
        // Runs before the cache is cleared, so the counters stay cleared even if the next step
        // throws. Other accounts keep their counters, and a null instance is skipped.
        if (auto* stats = StatisticsTools::instance()) stats->clearAllStatistics();
    }
    try {
        co_await ApiCacheService::clearAll();
        platform::DialogService::instance().toast(QStringLiteral("缓存清除成功"));
    } catch (const std::exception& e) {
        platform::DialogService::instance().toast(QStringLiteral("缓存清除失败：") + QString::fromUtf8(e.what()));
    }
}

void SettingPage::_deleteAccount() {
    showConfirmDialog([this] { platform::fireAndForget(_deleteAccountNow(), "delete account"); }, this,
                      mine::text("账户注销后不可恢复，确定注销账户吗？", &S::tips_zhuxiao));
}

// Local data is touched only after delUser has reported success. On false, or if it throws, the
// categories and user data stay as they were and the user remains on this page.
QCoro::Task<> SettingPage::_deleteAccountNow() {
    QPointer<SettingPage> self(this);
    const bool ok = co_await _store->delUser();
    if (!ok) co_return;
    AppConfig::publishTools()->clearCate();
    co_await AppConfig::userTools()->delectUserData();
    platform::DialogService::instance().toast(mine::text("注销成功", &S::tips_zhuxiaochenggong));
    // Leaves the toast 300 ms on screen before the navigation starts.
    co_await platform::delay(300);
    co_await BottomSliderTopRoute::pushAndRemoveAll();
}

void SettingPage::_reset() {
    platform::logLine(QStringLiteral("点击了重置按钮"));
    showConfirmDialog([this] { platform::fireAndForget(_resetAppState(), "reset"); }, this,
                      QStringLiteral("这将清除所有本地偏好设置，使应用回到第一次安装的状态。\n\n重置后需要重启应用才能生效。\n\n确定要继续吗？"),
                      QStringLiteral("确认重置"));
}

// The steps run in order and are not rolled back. If clearing the API cache throws, the onboarding
// state, launch count and grade are already reset while the statistics are still there, and the
// failure toast appears.
QCoro::Task<> SettingPage::_resetAppState() {
    auto& dialogs = platform::DialogService::instance();
    platform::logLine(QStringLiteral("开始重置应用状态"));
    dialogs.showLoading(QStringLiteral("正在重置应用状态..."));
    try {
        OnboardingTools::resetOnboarding();
        AppConfig::userTools()->clearLauncCount();
        AppConfig::userTools()->setPublishGradeId(-1);
        co_await ApiCacheService::clearAll();
        if (auto* stats = StatisticsTools::instance()) stats->clearAllStatistics();
        // Keeps the loading indicator up for at least a second, even when the steps above finish
        // at once.
        co_await platform::delay(1000);
        platform::logLine(QStringLiteral("重置完成"));
        dialogs.dismissLoading();
        dialogs.toast(QStringLiteral("应用状态重置完成！\n请重启应用以查看首次体验流程"));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("重置失败: ") + QString::fromUtf8(e.what()));
        // Both paths must dismiss the loading indicator themselves, and they do so before showing
        // their toast. A new early exit from the try block would have to do the same.
        dialogs.dismissLoading();
        dialogs.toast(QStringLiteral("重置失败：") + QString::fromUtf8(e.what()));
    }
}

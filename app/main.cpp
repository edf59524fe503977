// The application's entry point, run by the engine once the host has registered its
// plug-ins. The command-line arguments are accepted and not used.
#include "main.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app_export.h"
#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/window_manager.h"
#include "platform/refresh/refresh_list.h"
#include "providers/theme_provider.h"
#include "providers/translate_ai_provider.h"
#include "services/api_cache_service.h"
#include "services/image_cache_service.h"
#include "tools/font_tools.h"
#include "utils/font_loader.h"
#include "utils/router.h"
#include "view/background_image.h"
#include "tools/publish_helper.h"
#include "view/home/detail_page.h"
#include "view/ocr/book_sure_page.h"
#include "view/home/work_list.h"
#include "view/main_page.h"
#include "widget/control_style.h"

namespace {

// The window's size, place and title: set before the first frame, so that the window is
// first seen as the application wants it (not at the host's placement, then moved).
void applyWindowOptions() {
    auto windows = platform::Services::get<platform::WindowManager>();
    if (!windows) {
        platform::logLine(QStringLiteral("window manager unavailable: window options not applied"));
        return;
    }
    const QString keyword = DeploySettings::text(QStringLiteral("windowTitleKeyword"), QStringLiteral("AI学习助手"));
    windows->setSize(QSize(980, 730));
    windows->center();
    windows->setTitle(QStringLiteral("棠溪 - 米澜AI家教、") + keyword);
}

// Shown and focused once ready; not awaited by the start.
void showWindow() {
    if (auto windows = platform::Services::get<platform::WindowManager>()) {
        windows->show();
        windows->focus();
    }
}

}  // namespace

void setRefreshDefaults() {
    auto& d = platform::RefreshDefaults::global();
    d.headerColor = [] { return ThemeColor::colorPrimary.value(); };
    d.headerForeground = [] { return ThemeColor::colorBaseWhite.value(); };
    d.footerColor = [] { return ThemeColor::text1.value(); };
    d.footerAlignment = Qt::AlignLeft;
    d.footerTextSize = 13;
    d.footerIconSize = 24;
    d.footerSpacing = 16;
    d.noMoreIcon = true;
    d.footerTexts.dragText = QStringLiteral("上拉加载更多");
    d.footerTexts.armedText = QString();
    d.footerTexts.readyText = QStringLiteral("加载中...");
    d.footerTexts.processingText = QStringLiteral("加载中...");
    d.footerTexts.processedText = QStringLiteral("更新成功");
    d.footerTexts.noMoreText = QStringLiteral("没有更多数据了~");
    d.footerTexts.failedText = QStringLiteral("加载失败~");
    d.footerTexts.messageText = QStringLiteral("最后更新时间%T");
}

QCoro::Task<> appMain(QPointer<MyApp> root) {
    // The system's font list is being read on a worker already: the host began it with the
    // application object.
    // 1. The UI bindings exist: the host made the application object.
    // 2. The response cache must exist before any request is built.
    co_await ApiCacheService::initialize();
    // 3. The image cache.
    co_await ImageCacheService::instance().initialize();
    // 4. Window options (size, place and title were set before the first frame): shown and
    //    focused when ready (not awaited).
    QTimer::singleShot(0, qApp, &showWindow);
    // 5. Configuration.
    co_await AppConfig::init();
    // 6. List defaults.
    setRefreshDefaults();
    // 7. Background audio: the playback service is made by its plug-in with its defaults, on
    //    first use (asking whether it is there does not load the media library).
    if (!platform::Services::isProvided<platform::AudioPlayback>()) {
        platform::logLine(QStringLiteral("audio playback service unavailable"));
    }
    // 8. The one theme provider.
    auto* provider = new ThemeProvider(nullptr, qApp);
    setGlobalThemeProvider(provider);
    platform::logLine(QStringLiteral("已设置全局 ThemeProvider 实例"));
    // The chosen text font, before the first view is built; the other selectable families are
    // provided when first asked for (each fetched font file is read whole when it is added).
    FontLoader::ensureLoaded(FontTools::instance()->useSelectFont());
    // 9. The application, with the channel store and the theme provider above it.
    translateAIStore();
    if (root) root->run();
}

void registerPageFactories() {
    BottomSliderTopRoute::setMainPageFactory([] { return new MainPage; });
    DetailPage::registerWordCard();
    PublishHelper::setWorkListFactory([](const QString& title, const QStringList& tags) -> QWidget* {
        return new WorkListPage(title, tags, std::nullopt);
    });
    // A quoted work goes out again as a text over its picture.
    DetailPage::setQuoteTextOpener([](QString base64, std::optional<QString> file, QString text) -> QWidget* {
        return new BookSurePage(std::move(base64), std::move(file), QString(), QString(), std::move(text), 1);
    });
}

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
    registerPageFactories();
    setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _navigator = new platform::Navigator(this);
    _navigator->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(_navigator);
    platform::Navigator::setGlobal(_navigator);
    platform::DialogService::instance().install(this);
    qApp->installEventFilter(this);  // a tap outside the focused text drops the focus
    ThemeStore::bind(this, [this] { _applyTheme(); });
}

MyApp::~MyApp() {
    if (qApp) qApp->removeEventFilter(this);
}

MainPage* MyApp::mainPage() const {
    const auto pages = _navigator->pages();
    for (QWidget* page : pages) {
        if (auto* main = qobject_cast<MainPage*>(page)) return main;
    }
    return nullptr;
}

QLocale MyApp::localeResolution() {
    QStringList supported;
    for (const QLocale& l : AppLocalizationDelegate::supportedLocales()) supported << l.name();
    platform::logLine(QStringLiteral("当前系统语言环境") + QLocale::system().uiLanguages().join(QLatin1Char(',')));
    platform::logLine(QStringLiteral("supportedLocales:") + supported.join(QLatin1Char(',')) + QStringLiteral("---") +
                      veskLangName(AppConfig::localLang));
    switch (AppConfig::localLang) {
        case veskLang::zh_Hant: return QLocale(QLocale::Chinese, QLocale::Taiwan);
        case veskLang::en: return QLocale(QLocale::English, QLocale::UnitedStates);
        case veskLang::zh: break;
    }
    return QLocale(QLocale::Chinese, QLocale::China);
}

QFont MyApp::textFont() {
    // Text is drawn at its nominal size in the Chinese font whatever the system's font scale.
    // The colour emoji font comes right after it: left to the system's fallback, emoji would be
    // drawn from whichever outline font fontconfig ranks first for them (Symbola here).
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(14);
    return font;
}

void MyApp::run() {
    // The stores above the view: the theme store and the global store are made on first read.
    S::load(localeResolution());
    QApplication::setFont(textFont());
    // The look of scroll bars and tab bars is a style sheet over every widget below: parsing
    // and matching it would delay the shell's first frame, where neither is shown. It is
    // applied once that frame is drawn.
    _controlStyleHeld = true;
    setStyleSheet(QString());
    auto* page = new MainPage();
    connect(page, &MainPage::firstFrameDrawn, this, [this] {
        if (!std::exchange(_controlStyleHeld, false)) return;
        setStyleSheet(controlStyleSheet());
    });
    _navigator->replaceAll(page);
}

void MyApp::runAfterFirstFrame(std::function<void()> start) { _afterFirstFrame = std::move(start); }

void MyApp::showStartFailure(const QString& error) {
    auto* label = new QLabel(QStringLiteral("启动失败: ") + error, this);
    label->setObjectName(QStringLiteral("startFailure"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout()->addWidget(label);
    _navigator->hide();
}

void MyApp::_applyTheme() {
    ThemeSettingsModel settings;
    if (ThemeProvider* provider = globalThemeProvider()) settings = provider->themeSettings();
    QPalette p = palette();
    p.setColor(QPalette::Highlight, settings.navigationColor);
    p.setColor(QPalette::Button, settings.buttonColor);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Link, settings.navigationColor);
    p.setColor(QPalette::Window, ThemeColor::surfaceBg.value());
    p.setColor(QPalette::WindowText, ThemeColor::text1.value());
    p.setColor(QPalette::Base, ThemeColor::surface1.value());
    p.setColor(QPalette::Text, ThemeColor::text1.value());
    p.setColor(QPalette::PlaceholderText, ThemeColor::text3.value());
    setPalette(p);
    // Scroll bars and tab bars of every page and dialog below.
    if (!_controlStyleHeld) setStyleSheet(controlStyleSheet());
    update();
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // A tap outside the focused text drops the keyboard focus.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* focused = QApplication::focusWidget();
        // (A press inside the focused view, such as on a text editor's viewport, keeps it.)
        if (widget && focused && widget != focused && !focused->isAncestorOf(widget) && isAncestorOf(widget) &&
            !(widget->focusPolicy() & Qt::ClickFocus)) {
            AppConfig::hideKeyboard();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MyApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const Qt::Orientation now = width() >= height() ? Qt::Horizontal : Qt::Vertical;
    if (!_orientationLogged || now != _orientation) {
        _orientation = now;
        _orientationLogged = true;
        platform::logLine(QStringLiteral("当前屏幕的方向是：") +
                          (now == Qt::Horizontal ? QStringLiteral("Orientation.landscape") : QStringLiteral("Orientation.portrait")));
    }
}

void MyApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColor::surfaceBg.value());
    if (ThemeProvider* provider = globalThemeProvider()) {
        const auto settings = provider->themeSettings();
        if (settings.useBackgroundImage && settings.backgroundImagePath) {
            const QPixmap picture = backgroundPicture(*settings.backgroundImagePath, size(), false, this);
            if (!picture.isNull()) painter.drawPixmap(0, 0, picture);  // scaled down to fit
        }
    }
    // Queued, so that the frame is finished and reported first.
    if (_afterFirstFrame) QTimer::singleShot(0, this, std::exchange(_afterFirstFrame, nullptr));
}

namespace {
QCoro::Task<> startApplication(QPointer<MyApp> root) {
    try {
        co_await appMain(root);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("start-up failed: ") + QString::fromUtf8(e.what()));
        if (root) root->showStartFailure(QString::fromUtf8(e.what()));
    }
}
}  // namespace

extern "C" APP_EXPORT QWidget* ferrolux_app_entry(platform::Engine* /*engine*/, int /*argc*/,
                                                  const char* const* /*argv*/) {
    applyWindowOptions();
    auto* root = new MyApp();
    // The start-up begins once the root view's first frame is drawn, so that its set-up (the
    // keychain's library and session first of all) never delays the window's first frame.
    root->runAfterFirstFrame([root = QPointer<MyApp>(root)] { platform::fireAndForget(startApplication(root), "start-up"); });
    return root;
}

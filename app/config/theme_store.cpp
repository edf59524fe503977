/*
 * Resolves named colours, text styles and asset paths against the current brightness, and
 * announces when that brightness or another theme setting changes. Brightness comes from the
 * override if one is set, then the desktop's stated preference, then the application palette.
 * Colours and paths are worked out at each read, so a view that stores one must read it again on a
 * change, which ThemeStore::bind() arranges. The notifier and its watcher are made together on
 * first need and belong to the application object.
 */
#include "config/theme_store.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>

#include "platform/appearance/desktop_appearance.h"

// clang-format off
const ThemeColor ThemeColor::colorPrimary("colorPrimary", 0xFF2196F3, 0xFF2196F3);
const ThemeColor ThemeColor::colorPrimary20("colorPrimary20", 0x33673AB7, 0x33673AB7);
const ThemeColor ThemeColor::colorSecondary("colorSecondary", 0xFF34C792, 0xFF34C792);
// The top byte is alpha: 0x33 is 51 of 255, or 20% opaque.
const ThemeColor ThemeColor::colorSecondary20("colorSecondary20", 0x3334C792, 0x3334C792);
const ThemeColor ThemeColor::colorRed("colorRed", 0xFFF8636C, 0xFFF8636C);
const ThemeColor ThemeColor::colorBlue("colorBlue", 0xFF4AA4F8, 0xFF4AA4F8);
const ThemeColor ThemeColor::colorBlue20("colorBlue20", 0x334AA4F8, 0xE54AA4F8);
const ThemeColor ThemeColor::colorYellow("colorYellow", 0xFFFFDE32, 0xFFCCB228);
const ThemeColor ThemeColor::colorBaseWhite("colorBaseWhite", 0xFFFFFFFF, 0xFFFFFFFF);
const ThemeColor ThemeColor::colorBaseBlack("colorBaseBlack", 0xFF000000, 0xFF000000);
const ThemeColor ThemeColor::surfaceBg("surfaceBg", 0xFFEFF2F6, 0xFF141518);
const ThemeColor ThemeColor::surface1("surface1", 0xFFFFFFFF, 0xFF212326);
const ThemeColor ThemeColor::surface2("surface2", 0xFFEFF2F6, 0xFF2B2D30);
const ThemeColor ThemeColor::surface3("surface3", 0xFFE2E8EE, 0xFF363A3D);
const ThemeColor ThemeColor::surfaceDisable("surfaceDisable", 0xFFD0D6D7, 0xFF898989);
const ThemeColor ThemeColor::text1("text1", 0xFF163139, 0xFFD2E0E3);
const ThemeColor ThemeColor::text2("text2", 0xFF738388, 0xFF99A3A6);
const ThemeColor ThemeColor::text3("text3", 0xFFA2ADB0, 0xFF606669);
const ThemeColor ThemeColor::textContrary("textContrary", 0xFFFFFFFF, 0xFF000000);
// Alpha 0x0F is 15 of 255, about 6%, so the line tints whatever surface lies beneath it.
const ThemeColor ThemeColor::line("line", 0x0F151A27, 0x0FFFFFFF);

// The arguments are the size in pixels and the weight. The constructor is constexpr and its
// arguments are constants, so these objects are ready before any dynamic initialisation runs.
const ThemeText ThemeText::display_70("display_70", 70, 400);
const ThemeText ThemeText::display_32("display_32", 32, 600);
const ThemeText ThemeText::display_28("display_28", 28, 600);
const ThemeText ThemeText::headline_20("headline_20", 20, 600);
const ThemeText ThemeText::headline_24("headline_24", 24, 600);
const ThemeText ThemeText::headline_18("headline_18", 18, 600);
const ThemeText ThemeText::headline_16("headline_16", 16, 600);
const ThemeText ThemeText::body_18("body_18", 18, 500);
const ThemeText ThemeText::body_16("body_16", 16, 500);
const ThemeText ThemeText::body_bold_16("body_bold_16", 16, 600);
const ThemeText ThemeText::body_14("body_14", 14, 500);
const ThemeText ThemeText::body_bold_14("body_bold_14", 14, 600);
const ThemeText ThemeText::body_12("body_12", 12, 500);
const ThemeText ThemeText::lable_14("lable_14", 14, 500);
const ThemeText ThemeText::en_display_28("en_display_28", 28, 700);
const ThemeText ThemeText::en_headline_20("en_headline_20", 20, 700);
const ThemeText ThemeText::en_headline_18("en_headline_18", 18, 700);
const ThemeText ThemeText::en_body_16("en_body_16", 16, 500);

const ThemeLottie ThemeLottie::record("record", "chat_listening.json");
const ThemeLottie ThemeLottie::buttonLoading("buttonLoading", "button_loading.json");
// clang-format on

std::vector<const ThemeColor*> ThemeColor::values() {
    // The list is kept by hand: a new colour must be added here as well as declared and defined.
    // The pointers refer to static objects and are not to be deleted.
    return {&colorPrimary, &colorPrimary20, &colorSecondary, &colorSecondary20, &colorRed,
            &colorBlue,    &colorBlue20,    &colorYellow,    &colorBaseWhite,   &colorBaseBlack,
            &surfaceBg,    &surface1,       &surface2,       &surface3,         &surfaceDisable,
            &text1,        &text2,          &text3,          &textContrary,     &line};
}

QColor ThemeColor::value() const {
    // The test is on the object's address, so a copy of colorPrimary would get the fixed value and
    // not the chosen one.
    if (this == &colorPrimary) {
        if (const auto& source = ThemeStore::primaryColorSource()) {
            if (const std::optional<QColor> chosen = source()) return *chosen;
        }
    }
    return ThemeStore::isDark() ? dark() : light();
}

QString ThemeColor::toString() const { return QStringLiteral("ThemeColor.") + QLatin1String(_name); }

QFont TextStyle::font() const {
    QFont f;
    // The cast drops fractions, so 13.5 becomes 13 pixels, while css() writes the size unrounded.
    f.setPixelSize(static_cast<int>(fontSize));
    f.setWeight(static_cast<QFont::Weight>(fontWeight));
    return f;
}

QString TextStyle::css() const {
    QString s = QStringLiteral("font-size: %1px; font-weight: %2;").arg(fontSize).arg(fontWeight);
    // HexArgb keeps the alpha byte, as in "#0f151a27" for the light value of ThemeColor::line; the
    // default name format would lose it.
    if (color) s += QStringLiteral(" color: %1;").arg(color->name(QColor::HexArgb));
    return s;
}

void TextStyle::applyTo(QWidget* widget) const {
    // Starting from the widget's own font keeps its family and other traits; font() starts from
    // the application's default font instead.
    QFont f = widget->font();
    f.setPixelSize(static_cast<int>(fontSize));
    f.setWeight(static_cast<QFont::Weight>(fontWeight));
    widget->setFont(f);
    // Labels, text fields and buttons draw their text from different palette roles, so all three
    // are set. Without a colour the palette is left alone, and a colour applied earlier stays.
    if (color) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, *color);
        p.setColor(QPalette::Text, *color);
        p.setColor(QPalette::ButtonText, *color);
        widget->setPalette(p);
    }
}

std::vector<const ThemeText*> ThemeText::values() {
    return {&display_70, &display_32,   &display_28, &headline_20,  &headline_24,   &headline_18,
            &headline_16, &body_18,     &body_16,    &body_bold_16, &body_14,       &body_bold_14,
            &body_12,     &lable_14,    &en_display_28, &en_headline_20, &en_headline_18, &en_body_16};
}

TextStyle ThemeText::withColor(const QColor& color) const { return TextStyle{_size, _weight, color}; }

TextStyle ThemeText::style() const { return TextStyle{_size, _weight, std::nullopt}; }

QString ThemeText::toString() const { return QStringLiteral("ThemeText.") + QLatin1String(_name); }

std::vector<const ThemeLottie*> ThemeLottie::values() { return {&record, &buttonLoading}; }

QString ThemeLottie::path() const {
    return QStringLiteral("assets/lottie/") + (ThemeStore::isDark() ? QStringLiteral("dark") : QStringLiteral("light")) +
           QLatin1Char('/') + QLatin1String(_file);
}

QString ThemeLottie::toString() const { return QStringLiteral("ThemeLottie.") + QLatin1String(_name); }

namespace {

std::optional<Brightness>& brightnessOverride() {
    static std::optional<Brightness> value;
    return value;
}

// The portal's colour scheme when the desktop states one; else Qt's judgement from the
// palette (a platform theme that turns it dark).
Brightness desktopBrightness() {
    // Without an application object there is no desktop or palette to ask, so light is the answer.
    if (!qApp) return Brightness::light;
    if (auto* appearance = platform::DesktopAppearance::instance()) {
        if (const std::optional<bool> dark = appearance->prefersDark()) return *dark ? Brightness::dark : Brightness::light;
    }
    // A window darker than its text means a dark look, for example lightness 30 against 220; equal
    // values count as light. This is the application's palette, which MyApp::_applyTheme() leaves
    // alone, as it sets only its own widget's.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    return window.lightness() < text.lightness() ? Brightness::dark : Brightness::light;
}

// Watches the desktop's colour scheme (and the application's palette) and announces a
// theme change when the brightness flips.
class AppearanceWatcher : public QObject {
public:
    explicit AppearanceWatcher(QObject* parent) : QObject(parent), _last(ThemeStore::platformBrightness()) {
        qApp->installEventFilter(this);
        if (auto* appearance = platform::DesktopAppearance::instance())
            connect(appearance, &platform::DesktopAppearance::changed, this, &AppearanceWatcher::check);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on qApp also sees events bound for other objects, so the target is checked.
        // Returning false lets the event go on to its receiver.
        if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
            check();
        return false;
    }
    void check() {
        const Brightness now = ThemeStore::platformBrightness();
        // One switch may arrive both as the desktop's signal and as a palette event; the first
        // call stores the new brightness and announces it, and the second finds it equal and stops
        // here.
        if (now == _last) return;
        _last = now;
        ThemeStore::notifyChanged();
    }
    // Takes the current brightness as already announced, so that check() does not announce it a
    // second time.
    void sync() { _last = ThemeStore::platformBrightness(); }

private:
    Brightness _last;
};

// Owned by the notifier as its child, so it may be used only after notifierObject() has returned a
// non-null pointer.
AppearanceWatcher* watcherObject = nullptr;

ThemeChangeNotifier* notifierObject() {
    static QPointer<ThemeChangeNotifier> notifier;
    // The QPointer turns null when the notifier dies with its application, so a later application
    // object gets a new pair. With no application the result is null.
    if (!notifier && qApp) {
        notifier = new ThemeChangeNotifier(qApp);
        watcherObject = new AppearanceWatcher(notifier);
    }
    return notifier.data();
}

}  // namespace

std::function<std::optional<QColor>()>& ThemeStore::primaryColorSource() {
    static std::function<std::optional<QColor>()> source;
    return source;
}

void ThemeStore::setPrimaryColorSource(std::function<std::optional<QColor>()> source) {
    // Storing a source announces nothing by itself; bound views take up the new colour at the next
    // notifyChanged().
    primaryColorSource() = std::move(source);
}

QString ThemeStore::loadIcon(const QString& name) {
    return QStringLiteral("assets/images/") + (isDark() ? QStringLiteral("dark/") : QStringLiteral("light/")) + name;
}

Brightness ThemeStore::platformBrightness() {
    if (brightnessOverride()) return *brightnessOverride();
    return desktopBrightness();
}

void ThemeStore::setBrightnessOverride(std::optional<Brightness> brightness) {
    // The effective brightness is compared, not the override: pinning dark on a desktop that is
    // already dark announces nothing.
    const Brightness before = platformBrightness();
    brightnessOverride() = brightness;
    if (platformBrightness() != before) notifyChanged();
}

QObject* ThemeStore::notifier() { return notifierObject(); }

void ThemeStore::bind(QObject* owner, std::function<void()> apply) {
    // The first call must come before the move below, which gives the function away to the
    // connection. With owner as the context object, the connection ends when owner is destroyed.
    // Each further bind() adds another connection.
    apply();
    if (auto* n = notifierObject()) QObject::connect(n, &ThemeChangeNotifier::changed, owner, std::move(apply));
}

void ThemeStore::notifyChanged() {
    auto* n = notifierObject();
    if (!n) return;
    // Syncing before the signal means that a palette event raised by a restyling view is compared
    // with the brightness being announced now.
    if (watcherObject) watcherObject->sync();
    Q_EMIT n->changed();
    // Widgets that read theme colours only while painting need no bind(); this repaint request
    // reaches them.
    for (QWidget* w : QApplication::allWidgets()) w->update();
}

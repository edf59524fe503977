#pragma once
// The fixed layer of the theme: named colours, text styles and animation assets, each
// resolved against the desktop's light or dark appearance at the moment it is read, and
// `ThemeStore`, which resolves icon assets the same way and tells views when to restyle.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app_export.h"

// One named colour: a light and a dark value (ARGB).
class APP_EXPORT ThemeColor {
public:
    static const ThemeColor colorPrimary;
    static const ThemeColor colorPrimary20;
    static const ThemeColor colorSecondary;
    static const ThemeColor colorSecondary20;
    static const ThemeColor colorRed;
    static const ThemeColor colorBlue;
    static const ThemeColor colorBlue20;
    static const ThemeColor colorYellow;
    static const ThemeColor colorBaseWhite;
    static const ThemeColor colorBaseBlack;
    static const ThemeColor surfaceBg;
    static const ThemeColor surface1;
    static const ThemeColor surface2;
    static const ThemeColor surface3;
    static const ThemeColor surfaceDisable;
    static const ThemeColor text1;
    static const ThemeColor text2;
    static const ThemeColor text3;
    static const ThemeColor textContrary;
    static const ThemeColor line;

    // Every member, in declaration order.
    static std::vector<const ThemeColor*> values();

    // The colour now: `colorPrimary` follows the user's navigation colour when a source of
    // it is set (ThemeStore::setPrimaryColorSource); otherwise the light or dark value by the
    // desktop's appearance.
    QColor value() const;
    QColor light() const { return QColor::fromRgba(_light); }
    QColor dark() const { return QColor::fromRgba(_dark); }
    const char* name() const { return _name; }
    // "ThemeColor.<name>"
    QString toString() const;

    bool operator==(const ThemeColor& other) const { return this == &other; }

private:
    constexpr ThemeColor(const char* name, QRgb light, QRgb dark) : _name(name), _light(light), _dark(dark) {}
    const char* _name;
    QRgb _light;
    QRgb _dark;
};

// A text style: size (pixels, as the toolkit's logical points) and weight, with a colour
// when one was given.
struct APP_EXPORT TextStyle {
    double fontSize = 14;
    int fontWeight = 400;  // 100..900
    std::optional<QColor> color;

    QFont font() const;
    // The style as style-sheet declarations ("font-size: …; font-weight: …; color: …;").
    QString css() const;
    void applyTo(QWidget* widget) const;
};

class APP_EXPORT ThemeText {
public:
    static const ThemeText display_70;
    static const ThemeText display_32;
    static const ThemeText display_28;
    static const ThemeText headline_20;
    static const ThemeText headline_24;
    static const ThemeText headline_18;
    static const ThemeText headline_16;
    static const ThemeText body_18;
    static const ThemeText body_16;
    static const ThemeText body_bold_16;
    static const ThemeText body_14;
    static const ThemeText body_bold_14;
    static const ThemeText body_12;
    static const ThemeText lable_14;
    static const ThemeText en_display_28;
    static const ThemeText en_headline_20;
    static const ThemeText en_headline_18;
    static const ThemeText en_body_16;

    static std::vector<const ThemeText*> values();

    // The member's size and weight, in `color`.
    TextStyle withColor(const QColor& color) const;
    // The member's size and weight and nothing else.
    TextStyle style() const;
    double fontSize() const { return _size; }
    int fontWeight() const { return _weight; }
    const char* name() const { return _name; }
    QString toString() const;

private:
    constexpr ThemeText(const char* name, double size, int weight) : _name(name), _size(size), _weight(weight) {}
    const char* _name;
    double _size;
    int _weight;
};

class APP_EXPORT ThemeLottie {
public:
    static const ThemeLottie record;
    static const ThemeLottie buttonLoading;

    static std::vector<const ThemeLottie*> values();

    // "assets/lottie/light/<file>" or "assets/lottie/dark/<file>".
    QString path() const;
    const char* fileName() const { return _file; }
    const char* name() const { return _name; }
    QString toString() const;

private:
    constexpr ThemeLottie(const char* name, const char* file) : _name(name), _file(file) {}
    const char* _name;
    const char* _file;
};

enum class Brightness { light, dark };

// Holds no state of its own. Also the place views subscribe to theme changes: a change of
// the navigation colour (or any theme setting) or of the desktop's appearance.
class APP_EXPORT ThemeStore {
public:
    // "assets/images/light/<name>" or "assets/images/dark/<name>".
    static QString loadIcon(const QString& name);

    // Where `colorPrimary` comes from: the layer above (the theme provider) sets it; an
    // empty answer, or no source, leaves the fixed value.
    static void setPrimaryColorSource(std::function<std::optional<QColor>()> source);
    static std::function<std::optional<QColor>()>& primaryColorSource();

    // The desktop's appearance now (or the one set for tests): the colour scheme the
    // desktop's appearance portal states, else the light or dark look of Qt's palette.
    static Brightness platformBrightness();
    static bool isDark() { return platformBrightness() == Brightness::dark; }
    // Tests (and nothing else) pin the appearance; std::nullopt follows the desktop again.
    static void setBrightnessOverride(std::optional<Brightness> brightness);

    // Calls `apply` now and after every theme change, for as long as `owner` lives.
    static void bind(QObject* owner, std::function<void()> apply);
    // The object whose `changed` signal marks a theme change.
    static QObject* notifier();
    // Announces a theme change: restyles every bound view and repaints every widget.
    static void notifyChanged();
};

// The signal carrier behind ThemeStore::notifier().
class APP_EXPORT ThemeChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

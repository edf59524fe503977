/*
 * Offers a fixed list of font families, remembers the chosen one in the preference store and
 * builds a QFont for it. Reading the choice works without a store and then gives "Roboto".
 * FontLoader is called before a list or font is handed out, so callers need not load families
 * themselves.
 */
#include "tools/font_tools.h"

#include "platform/prefs/preferences.h"
#include "tools/preference_kinds.h"
#include "utils/font_loader.h"

namespace {
FontTools*& slot() {
    static FontTools* s = nullptr;
    return s;
}
}  // namespace

FontTools::FontTools() {
    for (const char* family : {"Long Cang", "Roboto", "Ma Shan Zheng", "Zhi Mang Xing", "Noto Serif Simplified Chinese",
                               "ZCOOL XiaoWei"})
        _fontList.append({{QStringLiteral("title"), QString::fromLatin1(family)}, {QStringLiteral("content"), QStringLiteral("棠溪")}});
}

FontTools* FontTools::instance() {
    if (!slot()) slot() = new FontTools();
    return slot();
}

QCoro::Task<FontTools*> FontTools::getInstance() {
    FontTools* tools = instance();
    // Skipped once the store is open; after a failed open the pointer is still null and the next
    // call tries again.
    if (!tools->_prefs) {
        tools->_prefs = co_await platform::Preferences::getInstance();
        checkPreferenceKinds(tools->_prefs);
    }
    co_return tools;
}

const QList<QMap<QString, QString>>& FontTools::fontList() const {
    FontLoader::ensureLoaded();
    return _fontList;
}

QString FontTools::useSelectFont() const {
    if (!_prefs) return QStringLiteral("Roboto");
    return _prefs->getString(kFontKey).value_or(QStringLiteral("Roboto"));
}

void FontTools::setSelectFont(const QString& family) {
    if (_prefs) _prefs->setString(kFontKey, family);
}

// With an empty family and nothing stored, the name becomes "Roboto", which is in the list.
// setSelectFont() does not check names, so a stored one outside the list ends in nullopt here.
std::optional<QFont> FontTools::getTextFont(const QString& family, const QFont& style) const {
    const QString name = family.isEmpty() ? useSelectFont() : family;
    for (const auto& entry : _fontList) {
        if (entry.value(QStringLiteral("title")) == name) {
            FontLoader::ensureLoaded(name);
            QFont font(style);
            font.setFamilies({name});
            return font;
        }
    }
    return std::nullopt;
}

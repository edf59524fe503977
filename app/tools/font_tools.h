#pragma once
// The selectable text fonts and the chosen one ("__USEFONTKEY__", "Roboto" by default).
#include <QFont>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

namespace platform {
class Preferences;
}

class APP_EXPORT FontTools {
public:
    static inline const QString kFontKey = QStringLiteral("__USEFONTKEY__");

    // Creates the instance on first use and opens its store; throws when opening fails (the
    // instance then works without a store).
    static QCoro::Task<FontTools*> getInstance();
    static FontTools* instance();

    // Six entries {"title": family, "content": "棠溪"}; each family is a real font from then on.
    const QList<QMap<QString, QString>>& fontList() const;
    QString useSelectFont() const;
    void setSelectFont(const QString& family);
    // `style` with its family replaced by `family` (the chosen one when empty), which is made a
    // real font first; nullopt for a family that is not in fontList().
    std::optional<QFont> getTextFont(const QString& family, const QFont& style) const;

private:
    FontTools();
    QList<QMap<QString, QString>> _fontList;
    platform::Preferences* _prefs = nullptr;
};

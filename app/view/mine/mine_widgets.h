#pragma once
// Pieces the account pages share: the title bar in the primary colour with a back arrow,
// a tile row of a card, a rounded card, a rounded button and the maker's web addresses.
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "generated/l10n.h"
#include "models/all_work.h"

class QGridLayout;
class QLabel;
class QLayout;
namespace platform {
class RefreshList;
}

namespace mine {

// A bar 56 high in the primary colour: a back arrow ("<name>Back") that pops `page`, the
// centred title ("<name>Title") and, when given, `trailing` on the right.
APP_EXPORT QWidget* appBar(QWidget* page, const QString& title, const QString& name, QWidget* trailing = nullptr);
// One entry of a card: an icon glyph in `color`, the title, a forward arrow (or `trailing`).
APP_EXPORT QPushButton* tile(const QString& icon, const QColor& color, const QString& title, const QString& name,
                             std::function<void()> onTap, QWidget* trailing = nullptr);
// A rounded card on surface1 holding `rows` one under the other, divided by thin lines.
APP_EXPORT QWidget* card(const QList<QWidget*>& rows);
// A rounded button in `background` (the primary colour when invalid) with white text.
APP_EXPORT QPushButton* roundButton(const QString& text, const QString& name, QColor background = QColor());
// The page's own background colour, kept with the theme.
APP_EXPORT void paintBackground(QWidget* page);
// Fills `area` (a see-through list) with the page's background colour.
APP_EXPORT void paintFilled(QWidget* area);
// A filled pull-to-refresh list holding a two-column grid of cells (12 apart and around).
APP_EXPORT platform::RefreshList* gridList(QWidget* page, QGridLayout** grid);
// Removes and deletes every item of `layout`, keeping the last `keep` ones.
APP_EXPORT void clearLayout(QLayout* layout, int keep = 0);
// The localised text of `key`, or the Chinese `zh` before the texts are loaded.
APP_EXPORT QString text(const char* zh, QString (S::*key)() const);
// Likes `workId` through the shared store. When the server accepts n likes, n is added to
// that work in `works` (found by id: the list may have been reloaded meanwhile) and
// `changed` runs; nothing happens once `owner` (who holds `works`) is gone. The work's like
// animation flag is set at once and cleared when the like has gone out, each time with `changed`.
APP_EXPORT void likeWork(QObject* owner, qint64 workId, QList<AllWork>* works, std::function<void()> changed);
// Runs `action` and logs whatever it throws: nothing escapes a click handler.
APP_EXPORT void guarded(const char* what, const std::function<void()>& action);

// The maker's web pages: the privacy policy and the instructions, on the maker's web server
// ("webServerHost", else the current app server); the product site ("siteUrl", else the
// maker's site page).
APP_EXPORT QString privacyUrl();
APP_EXPORT QString instructionsUrl();
APP_EXPORT QString siteUrl();

}  // namespace mine

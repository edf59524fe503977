/*
 * Builds the player's six control icons, holds its display values and prints them as text. The
 * icons are created without a parent, so the store keeps guarded pointers to them in _owned and
 * deletes what is left when it is destroyed. The list in _controls holds the same widgets as plain
 * pointers, in display order.
 */
#include "store/player/my_player.h"

#include <QStringList>

#include "platform/assets/assets.h"
#include "platform/widgets/svg_icon.h"

MyPlayer::MyPlayer(QObject* parent) : QObject(parent) {
    // _song is a plain member, not a property, so this binding records no dependency and would not
    // run again if _song changed.
    _currentSong.setBinding([this] { return _song; });
    _songDuration.setBinding([] { return QString(); });
    _sliderValue.setBinding([] { return 0.0; });
    setControlls();
}

MyPlayer::~MyPlayer() {
    // A QPointer turns null once its widget is deleted elsewhere, for instance by a parent it was
    // given later, and deleting null does nothing.
    for (const QPointer<QWidget>& w : _owned) delete w.data();
}

// This icon gets no object name; toString relies on that to print it as "mode".
QWidget* MyPlayer::_getModeWidget() {
    auto* icon = new platform::SvgIcon(platform::Assets::path(QStringLiteral("assets/player/ic_spen.svg")), 28);
    icon->setFixedSize(28, 28);
    return icon;
}

void MyPlayer::setControlls() {
    // The name serves twice: "skip_next" picks assets/images/icons/skip_next.svg and becomes the
    // object name that toString prints.
    auto icon = [](const char* name, int size) {
        auto* w = new platform::SvgIcon(platform::Assets::path(QStringLiteral("assets/images/icons/%1.svg").arg(QLatin1String(name))), size);
        w->setColor(Qt::white);
        w->setFixedSize(size, size);
        w->setObjectName(QLatin1String(name));
        return static_cast<QWidget*>(w);
    };
    QList<QWidget*> list{_getModeWidget(),          icon("skip_previous", 27),        icon("play_circle_outline", 46),
                         icon("skip_next", 27),     icon("add_photo_alternate", 27),  icon("ac_unit", 27)};
    for (QWidget* w : list) _owned.append(w);
    _controls = list;
}

QString MyPlayer::toString() const {
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList names;
    for (QWidget* w : _controls.value()) names << (w ? (w->objectName().isEmpty() ? QStringLiteral("mode") : w->objectName()) : QStringLiteral("null"));
    const QStringList lines{
        QStringLiteral("showPlayerContent: ") + flag(showPlayerContent()),
        QStringLiteral("cacheing: ") + flag(cacheing()),
        QStringLiteral("controls: [") + names.join(QStringLiteral(", ")) + QLatin1Char(']'),
        QStringLiteral("offsetY: ") + QString::number(offsetY()),
        QStringLiteral("songProgress: ") + songProgress(),
        QStringLiteral("currentSong: AllWork(") + QString::number(_song.id.value_or(0)) + QLatin1Char(')'),
        QStringLiteral("songDuration: ") + songDuration(),
        QStringLiteral("sliderValue: ") + QString::number(sliderValue()),
    };
    return lines.join(QStringLiteral(",\n"));
}

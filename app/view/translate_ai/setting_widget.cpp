/*
 * Shows the chat settings sheet: a switch for the greeting and a scrolling list of apps that open
 * a store page. The switch starts from the value ChatTools holds and writes changes back through
 * setGreeting(). AppLinks reads its rows from the deploy settings once, when it is built, and a
 * tap travels as a row index through tapRow() to _launchUrl(). Bad or missing configuration leads
 * to fewer rows or a log line, not to a message for the user.
 */
#include "view/translate_ai/setting_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/deploy_settings.h"
#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/url_launcher.h"
#include "tools/chat_tools.h"

namespace {

// A row that acts as one button. The tap counts on release and only inside the row, so dragging
// off before letting go cancels it.
class LinkRow : public QWidget {
public:
    LinkRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }

private:
    std::function<void()> _onTap;
};

// A switch: a rounded track with a round knob, on at the right.
class ToggleSwitch : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    QSize sizeHint() const override { return {46, 26}; }

protected:
    // Makes the whole switch clickable; the area QCheckBox accepts by default follows the style's
    // own indicator and label, which are not drawn here.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? ThemeColor::colorPrimary.value() : ThemeColor::surfaceDisable.value());
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal d = track.height() - 4;
        // At 46 by 26 the track is 44 by 24, from x 1 to 45, and the knob is 20 across. It sits at
        // 45 - 2 - 20 = 23 when on and at 1 + 2 = 3 when off.
        const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    }
};

QString rowText(const nlohmann::ordered_json& row, const char* key) {
    // A missing key and a value that is not a string, such as a number, both give an empty text.
    return row.contains(key) && row[key].is_string() ? QString::fromStdString(row[key].get<std::string>()) : QString();
}

}  // namespace

// ---- AppLinks ---------------------------------------------------------------------------

QList<AppLinks::Row> AppLinks::configuredRows() {
    QList<Row> rows;
    const nlohmann::ordered_json list = DeploySettings::value(QStringLiteral("chatAppLinks"));
    // Without a list in the settings there are simply no rows.
    if (!list.is_array()) return rows;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        Row row;
        // The four keys are always set, empty where the entry lacks them. Only the title is
        // required: an entry without one is dropped, while one without an id is still listed.
        for (const char* key : {"title", "icon", "id", "desc"}) row[QString::fromLatin1(key)] = rowText(entry, key);
        if (!row.value(QStringLiteral("title")).isEmpty()) rows.append(row);
    }
    return rows;
}

// The rows are kept as a member, because the index a tap delivers must refer to the same list the
// view was built from.
AppLinks::AppLinks(QWidget* parent) : QWidget(parent), _rows(configuredRows()) {
    setObjectName(QStringLiteral("appLinks"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < _rows.size(); ++i) {
        const Row& r = _rows[i];
        // The index is captured by value; r refers to this pass of the loop only in name and must
        // not be captured by reference.
        auto* row = new LinkRow([this, i] { tapRow(i); }, this);
        row->setObjectName(QStringLiteral("appLinkRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setFixedSize(60, 60);
        QPixmap picture(platform::Assets::path(r.value(QStringLiteral("icon"))));
        // Scaled until the shorter side fills the tile: a picture of 200 by 100 becomes 120 by 60
        // and what exceeds the 60 by 60 label is cut. If none can be loaded, the coloured tile
        // stays empty.
        if (!picture.isNull()) icon->setPixmap(picture.scaled(60, 60, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        icon->setStyleSheet(QStringLiteral("border-radius: 12px; background: %1;").arg(ThemeColor::surface2.value().name()));
        auto* texts = new QVBoxLayout;
        auto* title = new QLabel(r.value(QStringLiteral("title")), row);
        title->setStyleSheet(ThemeText::body_bold_16.withColor(ThemeColor::text1.value()).css());
        auto* desc = new QLabel(r.value(QStringLiteral("desc")), row);
        desc->setWordWrap(true);
        desc->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
        texts->addWidget(title);
        texts->addWidget(desc);
        line->addWidget(icon);
        line->addLayout(texts, 1);
        column->addWidget(row);
    }
}

bool AppLinks::_launchUrl(const QString& address) {
    // Strict parsing rejects malformed addresses instead of repairing them.
    const QUrl url(address, QUrl::StrictMode);
    auto launcher = platform::Services::get<platform::UrlLauncher>();
    // The order matters: the launcher is tested for null before launch() is called, and launch()
    // runs only for a valid address with a scheme.
    if (!url.isValid() || url.scheme().isEmpty() || !launcher || !launcher->launch(url)) {
        platform::logLine(QStringLiteral("Could not launch ") + address);
        return false;
    }
    return true;
}

void AppLinks::tapRow(int index) {
    if (index < 0 || index >= _rows.size()) return;
    const QString base = DeploySettings::text(QStringLiteral("appStorePageAddress"));
    const QString id = _rows[index].value(QStringLiteral("id"));
    // Either part missing means there is no page to open, so the tap is only logged.
    if (base.isEmpty() || id.isEmpty()) {
        platform::logLine(QStringLiteral("Could not launch: no store address for ") + _rows[index].value(QStringLiteral("title")));
        return;
    }
    // The id is appended directly, so the configured base must end exactly where the id belongs.
    // Encoding keeps it one piece: "a b/c" becomes "a%20b%2Fc".
    _launchUrl(base + QString::fromUtf8(QUrl::toPercentEncoding(id)));
}

// ---- SettingWidget -------------------------------------------------------------------------

SettingWidget::SettingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatSettings"));
    // A plain QWidget subclass paints the background from its style sheet only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Without a ChatTools instance the member keeps its initial value.
    if (ChatTools* tools = ChatTools::instance()) _greetingEnabled = tools->getGreet();

    QWidget* host = platform::DialogService::instance().host();
    const QSize screen = host ? host->size() : QSize(980, 730);
    // Full width and four fifths of the height; with the fallback size of 980 by 730 that is 980
    // by 584.
    setFixedSize(screen.width(), int(screen.height() * 0.8));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 12, 20, 20);
    outer->setSpacing(12);
    auto* handle = new QWidget(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(ThemeColor::surfaceDisable.value().name()));
    outer->addWidget(handle, 0, Qt::AlignHCenter);

    auto* greetRow = new QWidget(this);
    greetRow->setObjectName(QStringLiteral("greetingRow"));
    auto* line = new QHBoxLayout(greetRow);
    line->setContentsMargins(0, 8, 0, 8);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("问候语"), greetRow);
    title->setStyleSheet(ThemeText::body_bold_16.withColor(ThemeColor::text1.value()).css());
    auto* subtitle = new QLabel(QStringLiteral("进入聊天页面的问候语"), greetRow);
    subtitle->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
    texts->addWidget(title);
    texts->addWidget(subtitle);
    _switch = new ToggleSwitch(greetRow);
    _switch->setFixedSize(46, 26);
    _switch->setObjectName(QStringLiteral("greetingSwitch"));
    _switch->setCursor(Qt::PointingHandCursor);
    // Set before the signal is connected, so that opening the sheet does not write the setting
    // back.
    _switch->setChecked(_greetingEnabled);
    connect(_switch, &QCheckBox::toggled, this, [this](bool on) { setGreeting(on); });
    line->addLayout(texts, 1);
    line->addWidget(_switch);
    outer->addWidget(greetRow);

    auto* links = new AppLinks;
    auto* header = new QLabel(QStringLiteral("泊岩系列"), this);
    header->setObjectName(QStringLiteral("appLinksHeader"));
    header->setStyleSheet(ThemeText::headline_16.withColor(ThemeColor::text1.value()).css());
    // Without configured apps the list and its header stay out of the way.
    header->setVisible(!links->rows().isEmpty());
    outer->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(links);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll, 1);

    setStyleSheet(QStringLiteral("#chatSettings { background: %1; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                      .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
}

// Serves both the switch and direct callers. A direct call with a new value changes the switch,
// whose toggled signal enters here again; by then the states match, so it goes no deeper, and the
// same value is stored twice.
void SettingWidget::setGreeting(bool enabled) {
    _greetingEnabled = enabled;
    if (_switch->isChecked() != enabled) _switch->setChecked(enabled);
    if (ChatTools* tools = ChatTools::instance()) tools->setGreet(enabled);
}

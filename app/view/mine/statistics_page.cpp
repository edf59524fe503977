/*
 * Shows the usage counters as cards and small bar rows, together with the application data folder
 * and a button to copy its path. The constructor puts up a placeholder and starts an asynchronous
 * load, which fills the statistics and the path and then rebuilds the body in one go. The counters
 * arrive as loosely typed JSON, so small helpers turn missing or non-numeric values into 0 before
 * anything is drawn. Daily figures are cut to the newest seven entries and turned round to run
 * from oldest to newest.
 */
#include "view/mine/statistics_page.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "tools/statistics_tools.h"
#include "view/mine/mine_widgets.h"

using Json = nlohmann::ordered_json;

namespace {
// Reads one counter and falls back to 0 when the map is not an object, the key is absent or the
// value is not a number. The contains check must come first: operator[] on a const JSON object may
// not be used with a missing key.
qint64 count(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key)) return 0;
    const Json& v = map[key];
    return v.is_number() ? v.get<qint64>() : 0;
}
// Returns up to seven entries with the largest keys, newest first. The keys are compared as text,
// which matches the order of time as long as they are zero-padded with the year in front. Input
// that is not an object gives an empty list.
QList<QPair<QString, qint64>> cut(const Json& map) {
    QList<QPair<QString, qint64>> list;
    if (map.is_object())
        for (auto it = map.begin(); it != map.end(); ++it) list.append({QString::fromStdString(it.key()), it.value().is_number() ? it.value().get<qint64>() : 0});
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return list.mid(0, 7);
}
// A function rather than a constant like the two colours below, so the theme is asked at each use
// and not during static initialization.
QColor aiColor() { return ThemeColor::colorPrimary.value(); }
const QColor kAudio(0xFF9800), kPdf(0xF44336);
}  // namespace

QList<StatisticsPage::Day> StatisticsPage::recentDays(const Json& recent) {
    // The is_object test guards value(), which throws on anything but an object. A missing key
    // gives an empty object and so an empty list.
    const auto ai = cut(recent.is_object() ? recent.value("ai_call_stats", Json::object()) : Json::object());
    const auto audio = cut(recent.is_object() ? recent.value("audio_gen_stats", Json::object()) : Json::object());
    const auto pdf = cut(recent.is_object() ? recent.value("pdf_download_stats", Json::object()) : Json::object());
    // A day without an entry in the list counts as 0.
    auto find = [](const QList<QPair<QString, qint64>>& l, const QString& d) {
        for (const auto& e : l)
            if (e.first == d) return e.second;
        return qint64(0);
    };
    QList<Day> days;
    // The AI list decides which days appear; audio and PDF counts are looked up by the same full
    // key. Walking it backwards turns newest first into oldest first. mid(5) drops the year and
    // its dash, so YYYY-MM-DD becomes MM-DD, and it must happen after the lookups, which need the
    // whole key.
    for (int i = ai.size() - 1; i >= 0; --i) days.append({ai[i].first.mid(5), ai[i].second, find(audio, ai[i].first), find(pdf, ai[i].first)});
    return days;
}

// Eight pixels per use, capped at 40: a count of 1 gives 8, 3 gives 24, and 5 or more give 40.
// Bars therefore show small differences, and the numbers beside them carry the rest.
int StatisticsPage::barWidth(qint64 n) { return n <= 0 ? 0 : static_cast<int>(std::clamp<qint64>(n * 8, 2, 40)); }

StatisticsPage::StatisticsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statisticsPage"));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mine::appBar(this, QStringLiteral("使用统计"), QStringLiteral("statistics")));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _content = new QWidget();
    _content->setObjectName(QStringLiteral("statisticsContent"));
    _body = new QVBoxLayout(_content);
    _body->setContentsMargins(16, 16, 16, 16);
    _body->setSpacing(14);
    _body->addWidget(new QLabel(QStringLiteral("加载中..."), _content), 0, Qt::AlignCenter);
    scroll->setWidget(_content);
    layout->addWidget(scroll, 1);
    // The background is tied to the object name so that child widgets do not inherit it, while the
    // QLabel rule is meant to reach the labels inside. Labels with a style sheet of their own
    // override parts of it.
    ThemeStore::bind(_content, [this] {
        _content->setStyleSheet(QStringLiteral("QWidget#statisticsContent { background: %1; } QLabel { %2 }")
                                    .arg(ThemeColor::surfaceBg.value().name(), ThemeText::body_14.withColor(ThemeColor::text1.value()).css()));
    });
    // Must stay last. A QCoro task starts running at the call, up to its first real suspension, so
    // the load may already rebuild the body, which needs _body and _content to exist.
    platform::fireAndForget(_loadStatistics(), "statistics");
}

QCoro::Task<> StatisticsPage::_loadStatistics() {
    // The page can be closed while the load is waiting. The guarded pointer is tested after the
    // wait, before any member is touched.
    QPointer<StatisticsPage> self(this);
    try {
        StatisticsTools* tools = co_await StatisticsTools::getInstance();
        if (!self) co_return;
        // Stored before the folder lookup, so a missing folder still leaves the statistics to be
        // shown.
        _stats = tools->getOverallStatistics();
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (docs.isEmpty()) throw std::runtime_error("no documents folder");
        _path = docs;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("加载统计数据失败: ") + QString::fromUtf8(e.what()));
    }
    // Needed in addition to the check inside the try block: if the wait itself ends in an
    // exception, control arrives here through the catch, and the page may be gone by then.
    if (!self) co_return;
    _loading = false;
    _buildStatisticsBody();
}

// Starts by emptying the layout, which removes the loading placeholder. Without statistics it
// stops after a single message, so the folder section is left out too.
void StatisticsPage::_buildStatisticsBody() {
    mine::clearLayout(_body);
    if (!_stats) {
        _body->addWidget(new QLabel(QStringLiteral("暂无统计数据"), _content), 0, Qt::AlignCenter);
        return;
    }
    auto heading = [this](const QString& text) {
        auto* l = new QLabel(text, _content);
        l->setStyleSheet(QStringLiteral("QLabel { font-size: 17px; font-weight: bold; }"));
        _body->addWidget(l);
    };
    // Adds one row of equally wide cards. Prefix plus label forms the object name, which keeps the
    // cards for today apart from those for 30 days, and the plain number is kept in the count
    // property beside the rich text.
    auto cards = [this](const QList<std::tuple<QString, QString, qint64, QColor>>& items, const QString& prefix) {
        auto* row = new QHBoxLayout();
        for (const auto& [icon, label, n, colour] : items) {
            auto* card = new QLabel(QStringLiteral("<div style='color:%1;font-size:20px'>%2</div><div style='color:%1;font-size:26px;font-weight:bold'>%3</div><div style='font-size:12px'>%4</div>")
                                        .arg(colour.name(), icon, QString::number(n), label.toHtmlEscaped()),
                                    _content);
            card->setObjectName(prefix + label);
            card->setProperty("count", n);
            card->setAlignment(Qt::AlignCenter);
            QColor tint = colour;
            tint.setAlphaF(0.1);
            // HexArgb is required here: the default name() leaves out the alpha channel, and the
            // tint would come out as the full colour behind text of that same colour.
            card->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 10px; }").arg(tint.name(QColor::HexArgb)));
            row->addWidget(card, 1);
        }
        _body->addLayout(row);
    };
    // A missing section becomes an empty object, so its cards show 0 instead of disappearing.
    const Json today = _stats->value("today", Json::object());
    const Json recent = _stats->value("recent_30_days", Json::object());
    heading(QStringLiteral("今日使用统计"));
    cards({{QStringLiteral("🤖"), QStringLiteral("AI接口调用"), count(today, "ai_calls"), aiColor()},
           {QStringLiteral("🎵"), QStringLiteral("音频生成"), count(today, "audio_generations"), kAudio},
           {QStringLiteral("📄"), QStringLiteral("教材下载"), count(today, "pdf_downloads"), kPdf}},
          QStringLiteral("today_"));
    heading(QStringLiteral("近30天统计"));
    cards({{QStringLiteral("🤖"), QStringLiteral("AI接口总计"), count(recent, "total_ai_calls"), aiColor()},
           {QStringLiteral("🎵"), QStringLiteral("音频生成总计"), count(recent, "total_audio_generations"), kAudio},
           {QStringLiteral("📄"), QStringLiteral("教材下载总计"), count(recent, "total_pdf_downloads"), kPdf}},
          QStringLiteral("recent_"));
    heading(QStringLiteral("最近7天使用趋势"));
    for (const Day& day : recentDays(recent)) {
        auto* row = new QHBoxLayout();
        auto* date = new QLabel(day.date, _content);
        date->setObjectName(QStringLiteral("day_") + day.date);
        date->setFixedWidth(52);
        row->addWidget(date);
        // The fixed widths of the date and these labels line the columns up from day to day, as
        // each row is a layout of its own.
        for (const auto& [label, n, colour] : {std::tuple{QStringLiteral("AI: "), day.ai, aiColor()}, std::tuple{QStringLiteral("音频: "), day.audio, kAudio},
                                               std::tuple{QStringLiteral("PDF: "), day.pdf, kPdf}}) {
            auto* l = new QLabel(label + QString::number(n), _content);
            l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colour.name()));
            l->setFixedWidth(72);
            row->addWidget(l);
        }
        for (const auto& [n, colour] : {std::pair{day.ai, aiColor()}, std::pair{day.audio, kAudio}, std::pair{day.pdf, kPdf}}) {
            // A count of 0 adds neither a bar nor its gap, so the remaining bars move left. The
            // colour, not the position, tells which counter a bar belongs to.
            if (!barWidth(n)) continue;
            auto* bar = new QWidget(_content);
            bar->setObjectName(QStringLiteral("bar"));
            bar->setAttribute(Qt::WA_StyledBackground);
            bar->setFixedSize(barWidth(n), 4);
            bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colour.name()));
            row->addWidget(bar);
            row->addSpacing(2);
        }
        // Takes up the spare width, so the bars stay next to the numbers.
        row->addStretch();
        _body->addLayout(row);
    }
    heading(QStringLiteral("📂 应用文档目录"));
    auto* box = new QWidget(_content);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->addWidget(new QLabel(QStringLiteral("文件存储路径："), box));
    auto* pathRow = new QHBoxLayout();
    auto* path = new QLabel(_path.isEmpty() ? QStringLiteral("加载中...") : _path, box);
    path->setObjectName(QStringLiteral("statisticsPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; }"));
    // Allows a long path to break over several lines; it can also be selected with the mouse,
    // independent of the copy button.
    path->setWordWrap(true);
    auto* copy = new QPushButton(QStringLiteral("⧉ 复制"), box);
    copy->setObjectName(QStringLiteral("statisticsCopy"));
    connect(copy, &QPushButton::clicked, this, [this] { _copyPathToClipboard(); });
    pathRow->addWidget(path, 1);
    pathRow->addWidget(copy);
    boxColumn->addLayout(pathRow);
    auto* hint = new QLabel(QStringLiteral("提示：点击复制按钮可复制路径，然后在文件管理器中按 Ctrl+L 粘贴路径访问"), box);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; font-style: italic; }"));
    boxColumn->addWidget(hint);
    _body->addWidget(box);
    _body->addStretch();
}

void StatisticsPage::_copyPathToClipboard() {
    // With no path there is nothing to copy, so the clipboard keeps its content and no success
    // message appears.
    if (_path.isEmpty()) return;
    QApplication::clipboard()->setText(_path);
    platform::DialogService::instance().toast(QStringLiteral("路径已复制到剪贴板"));
}

#pragma once
// Usage statistics of this device: AI requests, generated audio and textbook downloads for
// today, the last 30 days and day by day for the last 7 days, and the documents folder.
#include <QWidget>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QVBoxLayout;

class APP_EXPORT StatisticsPage : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsPage(QWidget* parent = nullptr);
    bool loading() const { return _loading; }
    const QString& documentsPath() const { return _path; }
    // The 7-day rows: (MM-DD, ai, audio, pdf), oldest first.
    struct Day {
        QString date;
        qint64 ai = 0, audio = 0, pdf = 0;
    };
    static QList<Day> recentDays(const nlohmann::ordered_json& recent30);
    // A bar's width for a count (0: no bar).
    static int barWidth(qint64 count);

private:
    QCoro::Task<> _loadStatistics();
    void _buildStatisticsBody();
    void _copyPathToClipboard();
    bool _loading = true;
    std::optional<nlohmann::ordered_json> _stats;
    QString _path;
    QVBoxLayout* _body = nullptr;
    QWidget* _content = nullptr;
};

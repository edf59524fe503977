#pragma once
// Daily usage counts per local calendar day: AI calls, generated audio, opened textbook
// PDFs, generated AI images, pronunciation clicks. Keys: prefix + "yyyy-MM-dd".
#include <QDateTime>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "app_export.h"

namespace platform {
class Preferences;
}

class APP_EXPORT StatisticsTools {
public:
    static inline const QString kAiCallPrefix = QStringLiteral("ai_call_count_");
    static inline const QString kAudioGenPrefix = QStringLiteral("audio_gen_count_");
    static inline const QString kPdfDownloadPrefix = QStringLiteral("pdf_download_count_");
    static inline const QString kAiImageGenPrefix = QStringLiteral("ai_image_gen_count_");
    static inline const QString kPronunciationPrefix = QStringLiteral("pronunciation_click_count_");

    // Creates the instance on first use and opens its store; the first call throws when that
    // fails (the instance then works without a store).
    static QCoro::Task<StatisticsTools*> getInstance();
    static StatisticsTools* instance();

    void recordAiCall();
    void recordAudioGeneration();
    void recordPdfDownload();
    void recordAiImageGeneration();
    void recordPronunciationClick();

    qint64 getTodayAiCallCount() const;
    qint64 getTodayAudioGenCount() const;
    qint64 getTodayPdfDownloadCount() const;
    qint64 getTodayAiImageGenCount() const;
    qint64 getTodayPronunciationClickCount() const;

    // Date text -> count for the last 30 days, today first (insertion order).
    nlohmann::ordered_json getRecentAiCallStats() const;
    nlohmann::ordered_json getRecentAudioGenStats() const;
    nlohmann::ordered_json getRecentPdfDownloadStats() const;
    nlohmann::ordered_json getRecentAiImageGenStats() const;

    nlohmann::ordered_json getTodayUsageSummary() const;
    nlohmann::ordered_json getOverallStatistics() const;
    void clearAllStatistics();

    // The local date text of an instant: year, "-", two-digit month, "-", two-digit day.
    static QString dateText(const QDateTime& when);
    // The clock (tests replace it); answers the current instant.
    static std::function<QDateTime()>& clock();
    void setHandle(platform::Preferences* prefs) { _prefs = prefs; }

private:
    StatisticsTools() = default;
    void _increment(const QString& prefix);
    qint64 _today(const QString& prefix) const;
    nlohmann::ordered_json _recent(const QString& prefix) const;
    platform::Preferences* _prefs = nullptr;
};

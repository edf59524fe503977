/*
 * Counts daily uses of several features, one integer preference for each feature and local
 * calendar day. The record functions raise today's counter, and the getters read today or the last
 * 30 days, which the two summary functions combine into JSON. The clock and the date text are
 * shared by writing and reading, so both arrive at the same key. Without an open store, recording
 * does nothing and counts read as 0.
 */
#include "tools/statistics_tools.h"

#include "platform/prefs/preferences.h"
#include "tools/preference_kinds.h"

using Json = nlohmann::ordered_json;

namespace {
StatisticsTools*& slot() {
    static StatisticsTools* s = nullptr;
    return s;
}
bool& opened() {
    static bool o = false;
    return o;
}
}  // namespace

// Returned by reference, so the time source can be replaced; counting and reading both take the
// current time from it.
std::function<QDateTime()>& StatisticsTools::clock() {
    static std::function<QDateTime()> c = [] { return QDateTime::currentDateTimeUtc(); };
    return c;
}

namespace {
// Month and day are padded to two digits, as in "2024-03-05". The text is part of the stored keys,
// so another format would lose sight of existing counts.
QString textOf(const QDate& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}
}  // namespace

// The local date decides the day: 23:30 UTC on 5 March is already 6 March at UTC+8.
QString StatisticsTools::dateText(const QDateTime& when) { return textOf(when.toLocalTime().date()); }

StatisticsTools* StatisticsTools::instance() {
    if (!slot()) slot() = new StatisticsTools();
    return slot();
}

QCoro::Task<StatisticsTools*> StatisticsTools::getInstance() {
    StatisticsTools* tools = instance();
    if (!opened()) {
        // Set before the wait, so a call that arrives while the store is still opening does not
        // open it again; it gets the instance at once, perhaps still without a store.
        opened() = true;  // a failure is reported once; later calls get the instance without a store
        tools->_prefs = co_await platform::Preferences::getInstance();
        checkPreferenceKinds(tools->_prefs);
    }
    co_return tools;
}

void StatisticsTools::_increment(const QString& prefix) {
    if (!_prefs) return;
    // A new day makes a new key, so counting starts from 0 without any reset. The first use stores
    // 1, the second 2.
    const QString key = prefix + dateText(clock()());
    _prefs->setInt(key, _prefs->getInt(key).value_or(0) + 1);
}

qint64 StatisticsTools::_today(const QString& prefix) const {
    if (!_prefs) return 0;
    return _prefs->getInt(prefix + dateText(clock()())).value_or(0);
}

Json StatisticsTools::_recent(const QString& prefix) const {
    Json map = Json::object();
    if (!_prefs) return map;
    // Whole calendar days back from today's local date: 30 different days also when a
    // daylight-saving change falls inside the window.
    const QDate today = clock()().toLocalTime().date();
    // Always gives 30 entries, newest first, since ordered_json keeps insertion order and a day
    // without a counter is entered as 0. For 2024-03-05 the last entry is 2024-02-05. Without a
    // store the object stays empty.
    for (int i = 0; i < 30; ++i) {
        const QString date = textOf(today.addDays(-i));
        map[date.toStdString()] = std::int64_t(_prefs->getInt(prefix + date).value_or(0));
    }
    return map;
}

void StatisticsTools::recordAiCall() { _increment(kAiCallPrefix); }
void StatisticsTools::recordAudioGeneration() { _increment(kAudioGenPrefix); }
void StatisticsTools::recordPdfDownload() { _increment(kPdfDownloadPrefix); }
void StatisticsTools::recordAiImageGeneration() { _increment(kAiImageGenPrefix); }
void StatisticsTools::recordPronunciationClick() { _increment(kPronunciationPrefix); }

qint64 StatisticsTools::getTodayAiCallCount() const { return _today(kAiCallPrefix); }
qint64 StatisticsTools::getTodayAudioGenCount() const { return _today(kAudioGenPrefix); }
qint64 StatisticsTools::getTodayPdfDownloadCount() const { return _today(kPdfDownloadPrefix); }
qint64 StatisticsTools::getTodayAiImageGenCount() const { return _today(kAiImageGenPrefix); }
qint64 StatisticsTools::getTodayPronunciationClickCount() const { return _today(kPronunciationPrefix); }

Json StatisticsTools::getRecentAiCallStats() const { return _recent(kAiCallPrefix); }
Json StatisticsTools::getRecentAudioGenStats() const { return _recent(kAudioGenPrefix); }
Json StatisticsTools::getRecentPdfDownloadStats() const { return _recent(kPdfDownloadPrefix); }
Json StatisticsTools::getRecentAiImageGenStats() const { return _recent(kAiImageGenPrefix); }

Json StatisticsTools::getTodayUsageSummary() const {
    Json j = Json::object();
    j["ai_calls"] = std::int64_t(getTodayAiCallCount());
    j["audio_generations"] = std::int64_t(getTodayAudioGenCount());
    j["pdf_downloads"] = std::int64_t(getTodayPdfDownloadCount());
    j["ai_image_generations"] = std::int64_t(getTodayAiImageGenCount());
    j["pronunciation_clicks"] = std::int64_t(getTodayPronunciationClickCount());
    return j;
}

Json StatisticsTools::getOverallStatistics() const {
    // Each map is read once and used for both its total and its daily figures, so the two agree.
    const Json ai = getRecentAiCallStats();
    const Json audio = getRecentAudioGenStats();
    const Json pdf = getRecentPdfDownloadStats();
    const Json image = getRecentAiImageGenStats();
    // An empty map, as returned without a store, adds up to 0.
    auto sum = [](const Json& m) {
        std::int64_t total = 0;
        for (const auto& [k, v] : m.items()) total += v.get<std::int64_t>();
        return total;
    };
    Json recent = Json::object();
    recent["total_ai_calls"] = sum(ai);
    recent["total_audio_generations"] = sum(audio);
    recent["total_pdf_downloads"] = sum(pdf);
    recent["total_ai_image_generations"] = sum(image);
    recent["ai_call_stats"] = ai;
    recent["audio_gen_stats"] = audio;
    recent["pdf_download_stats"] = pdf;
    recent["ai_image_gen_stats"] = image;
    Json all = Json::object();
    // Pronunciation clicks appear only in this part; the 30-day part covers the other four
    // counters.
    all["today"] = getTodayUsageSummary();
    all["recent_30_days"] = recent;
    return all;
}

void StatisticsTools::clearAllStatistics() {
    if (!_prefs) return;
    // Keys are gathered first and removed in one call, so the store is not changed during the
    // search. Every date is covered, including days older than the 30-day window.
    QStringList doomed;
    for (const QString& key : _prefs->keys())
        for (const QString& p : {kAiCallPrefix, kAudioGenPrefix, kPdfDownloadPrefix, kAiImageGenPrefix, kPronunciationPrefix})
            if (key.startsWith(p)) {
                doomed.append(key);
                // One matching prefix is enough; going on could list the same key twice if one
                // prefix began with another.
                break;
            }
    _prefs->remove(doomed);
}

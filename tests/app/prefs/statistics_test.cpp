// Daily usage counts: keys by local date, 30 whole days, daylight-saving changes, clearing.
#include <QTimeZone>
#include <gtest/gtest.h>
#include <set>
#include <time.h>

#include <qcoro/qcorotask.h>

#include "platform/prefs/preferences.h"
#include "tools/statistics_tools.h"
#include "tools/user_tools.h"

using platform::Preferences;
using Json = nlohmann::ordered_json;

namespace {
// Pins the clock and often the time zone, then records events or writes day keys directly, and
// checks what the preferences store and the statistics JSON hold. The store, the TZ variable and
// the StatisticsTools clock are shared by the whole process, so SetUp empties the first and saves
// the other two, and TearDown puts those two back. A test calls at() before it records or reads,
// because the current day follows from that clock.
class Statistics : public ::testing::Test {
protected:
    void SetUp() override {
        savedTz = qgetenv("TZ");
        savedClock = StatisticsTools::clock();
        Preferences::shared()->clear();
        stats = QCoro::waitFor(StatisticsTools::getInstance());
    }
    void TearDown() override {
        StatisticsTools::clock() = savedClock;
        setZone(savedTz);
    }
    // qgetenv gives an empty array for an unset variable, so an empty value here means unset. That
    // lets TearDown restore a TZ that was not set before the test.
    static void setZone(const QByteArray& tz) {
        if (tz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", tz);
        // Changing the environment does not by itself make the C library read the zone again;
        // tzset does.
        tzset();
    }
    static void at(const char* utcIso) {
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(utcIso), Qt::ISODate);
        // The instant is captured by value, so it outlives this call and time stands still until
        // the next at(). It is a UTC time because of the Z suffix, which leaves the conversion to
        // a local date to the code under test.
        StatisticsTools::clock() = [t] { return t; };
    }
    QByteArray savedTz;
    std::function<QDateTime()> savedClock;
    StatisticsTools* stats = nullptr;
};

// ordered_json keeps insertion order, so the result shows the order in which the days were
// written. A plain json object would sort its keys and hide a wrong order.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}
}  // namespace

TEST_F(Statistics, CountsGoUnderTheLocalDate) {
    setZone("Asia/Shanghai");
    at("2025-03-07T01:00:00Z");
    stats->recordAiCall();
    stats->recordAiCall();
    at("2025-03-07T16:30:00Z");  // 00:30 on 8 March in Shanghai
    stats->recordAiCall();
    EXPECT_EQ(Preferences::shared()->getInt(QStringLiteral("ai_call_count_2025-03-07")), 2);
    EXPECT_EQ(Preferences::shared()->getInt(QStringLiteral("ai_call_count_2025-03-08")), 1);
    // The clock still stands at the second instant, so today is 8 March and the two calls of 7
    // March do not count.
    EXPECT_EQ(stats->getTodayAiCallCount(), 1);
}

TEST_F(Statistics, ThirtyWholeDaysInOrderAcrossDaylightSavingChanges) {
    setZone("Europe/Berlin");
    struct Case {
        const char* now;  // UTC
        const char* first;
        const char* last;
        const char* dstDay;  // a day on which the clocks change
    };
    // Each last day lies 29 days before the first. Stepping back by 24 hours instead of by
    // calendar day would fail here: from 23:30 on 5 November it meets 26 October twice and ends on
    // 8 October, and from 00:30 on 5 April it jumps from 31 to 29 March.
    const Case cases[] = {
        {"2025-11-05T22:30:00Z", "2025-11-05", "2025-10-07", "2025-10-26"},  // 23:30 local, autumn change inside
        {"2025-04-04T22:30:00Z", "2025-04-05", "2025-03-07", "2025-03-30"},  // 00:30 local, spring change inside
        {"2025-01-01T10:00:00Z", "2025-01-01", "2024-12-03", "2024-12-31"},  // runs back into the previous year
    };
    for (const Case& c : cases) {
        Preferences::shared()->clear();
        at(c.now);
        // The only count in the store sits on the critical day, so the 30-day total below must be
        // exactly 4; skipping that day would give 0.
        Preferences::shared()->setInt(StatisticsTools::kAiCallPrefix + QString::fromLatin1(c.dstDay), 4);
        const Json recent = stats->getRecentAiCallStats();
        const auto keys = keysOf(recent);
        ASSERT_EQ(keys.size(), 30u) << c.now;
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 30u) << c.now;
        EXPECT_EQ(keys.front(), c.first) << c.now;
        EXPECT_EQ(keys.back(), c.last) << c.now;
        // The newest day comes first, so each key must be one day earlier than the key before it.
        for (size_t i = 1; i < keys.size(); ++i) {
            const QDate a = QDate::fromString(QString::fromStdString(keys[i - 1]), Qt::ISODate);
            const QDate b = QDate::fromString(QString::fromStdString(keys[i]), Qt::ISODate);
            EXPECT_EQ(b.daysTo(a), 1) << keys[i];
        }
        EXPECT_EQ(recent[c.dstDay], 4) << c.now;
        EXPECT_EQ(stats->getOverallStatistics()["recent_30_days"]["total_ai_calls"], 4) << c.now;
    }
}

TEST_F(Statistics, EmptyStoreGivesZerosEverywhere) {
    at("2025-06-01T12:00:00Z");
    const Json all = stats->getOverallStatistics();
    // Comparing the dumped text fixes the order of the fields as well as their values.
    EXPECT_EQ(all["today"].dump(),
              R"({"ai_calls":0,"audio_generations":0,"pdf_downloads":0,"ai_image_generations":0,"pronunciation_clicks":0})");
    const Json& recent = all["recent_30_days"];
    EXPECT_EQ(keysOf(recent), (std::vector<std::string>{"total_ai_calls", "total_audio_generations", "total_pdf_downloads",
                                                        "total_ai_image_generations", "ai_call_stats", "audio_gen_stats",
                                                        "pdf_download_stats", "ai_image_gen_stats"}));
    for (const char* m : {"ai_call_stats", "audio_gen_stats", "pdf_download_stats", "ai_image_gen_stats"}) {
        EXPECT_EQ(recent[m].size(), 30u) << m;
        for (const auto& [d, v] : recent[m].items()) EXPECT_EQ(v, 0) << m << d;
    }
}

TEST_F(Statistics, ClearingRemovesEveryDayAndNothingElse) {
    Preferences* p = Preferences::shared();
    // Clearing that walked only the recent days would leave this key behind.
    p->setInt(QStringLiteral("ai_call_count_2019-01-01"), 3);  // far older than 30 days
    p->setInt(QStringLiteral("pronunciation_click_count_2025-01-01"), 1);
    p->setInt(UserTools::kLaunchCountKey, 12);
    p->setString(UserTools::kUserDataKey, QStringLiteral("{}"));
    // It shares the start "ai_call_" with the daily keys but not "ai_call_count_", so matching on
    // too short a prefix would delete it.
    p->setInt(QStringLiteral("ai_call_total"), 5);  // another key that only looks alike
    at("2025-06-01T12:00:00Z");
    stats->recordAudioGeneration();
    stats->recordAiImageGeneration();
    stats->recordPdfDownload();
    stats->clearAllStatistics();
    EXPECT_FALSE(p->contains(QStringLiteral("ai_call_count_2019-01-01")));
    EXPECT_FALSE(p->contains(QStringLiteral("pronunciation_click_count_2025-01-01")));
    EXPECT_EQ(p->getInt(UserTools::kLaunchCountKey), 12);
    EXPECT_TRUE(p->contains(UserTools::kUserDataKey));
    EXPECT_EQ(p->getInt(QStringLiteral("ai_call_total")), 5);
    // The three left are the launch count, the user data and ai_call_total, so whatever was
    // recorded above is gone too.
    EXPECT_EQ(p->keys().size(), 3);
}

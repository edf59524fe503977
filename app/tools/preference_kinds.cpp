/*
 * Knows which kind of value belongs to each preference key and hands that knowledge to the store
 * as a lookup function. Fixed keys come from a hash table, and the daily counters are recognised
 * by prefix. The tool classes call it right after opening the store, before they read values.
 */
#include "tools/preference_kinds.h"

#include <QHash>

#include "platform/prefs/preferences.h"
#include "tools/chat_tools.h"
#include "tools/font_tools.h"
#include "tools/onboarding_tools.h"
#include "tools/publish_tools.h"
#include "tools/statistics_tools.h"
#include "tools/user_tools.h"

using Kind = platform::Preferences::Kind;

namespace {
const QHash<QString, Kind>& kinds() {
    // Each kind must match the call its tool reads with: kTimerShowKey is Text because
    // PublishTools compares it with "0". Changing the type in a tool means changing its row here
    // too.
    static const QHash<QString, Kind> table = {
        {UserTools::kUserDataKey, Kind::Text},
        {UserTools::kTokenKey, Kind::Text},
        {UserTools::kUserNameKey, Kind::Text},
        {UserTools::kGradeIdKey, Kind::Int},
        {UserTools::kSubjectIdKey, Kind::Int},
        {UserTools::kDetailIdKey, Kind::Int},
        {UserTools::kSubjectListKey, Kind::Text},
        {UserTools::kLaunchCountKey, Kind::Int},
        {UserTools::kLastLaunchKey, Kind::Int},
        {UserTools::kDetailPageCountKey, Kind::Int},
        {UserTools::kAiChatCountKey, Kind::Int},
        {UserTools::kVoiceKey, Kind::Text},
        {UserTools::kBlackListKey, Kind::TextList},
        {OnboardingTools::kStepKey, Kind::Text},
        {OnboardingTools::kGoalsKey, Kind::TextList},
        {OnboardingTools::kSubjectsKey, Kind::TextList},
        {FontTools::kFontKey, Kind::Text},
        {QStringLiteral("selected_grade"), Kind::Text},
        {QStringLiteral("grade_selection_completed"), Kind::Bool},
        {ChatTools::kGreetingKey, Kind::Bool},
        {PublishTools::kTimerShowKey, Kind::Text},
        {PublishTools::kMorningShowKey, Kind::Text},
        {PublishTools::kCategoryKey, Kind::Text},
        {PublishTools::kUseAiKey, Kind::Text},
        {PublishTools::kLocalIdsKey, Kind::Text},
    };
    return table;
}
}  // namespace

void checkPreferenceKinds(platform::Preferences* prefs) {
    if (!prefs) return;
    prefs->dropUnexpected([](const QString& key) -> std::optional<Kind> {
        // Exact names are tried first; a key that matches neither a row nor a prefix gets nullopt,
        // meaning no expected kind is known.
        if (auto it = kinds().constFind(key); it != kinds().constEnd()) return *it;
        // Counter keys end in a date, such as the prefix followed by "2024-03-05", so they cannot
        // be listed as rows. A new counter needs its prefix here and in
        // StatisticsTools::clearAllStatistics().
        for (const QString& p : {StatisticsTools::kAiCallPrefix, StatisticsTools::kAudioGenPrefix,
                                 StatisticsTools::kPdfDownloadPrefix, StatisticsTools::kAiImageGenPrefix,
                                 StatisticsTools::kPronunciationPrefix})
            if (key.startsWith(p)) return Kind::Int;
        return std::nullopt;
    });
}

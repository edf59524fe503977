/*
 * Stores onboarding progress in the preference store: the step as its text name, goals and subject
 * ids as lists of texts. Each function first gets the store from handle(), which opens it on first
 * use, so no start-up call is needed. Reading a step is the reverse of onboardingStepToString(),
 * and the decision to show onboarding rests on that step alone.
 */
#include "tools/onboarding_tools.h"

#include <exception>

#include "platform/prefs/preferences.h"
#include "tools/preference_kinds.h"

using platform::Preferences;

QString onboardingStepToString(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return QStringLiteral("OnboardingStep.welcome");
        case OnboardingStep::learningGoals: return QStringLiteral("OnboardingStep.learningGoals");
        case OnboardingStep::gradeSelection: return QStringLiteral("OnboardingStep.gradeSelection");
        case OnboardingStep::firstTasks: return QStringLiteral("OnboardingStep.firstTasks");
        case OnboardingStep::completed: return QStringLiteral("OnboardingStep.completed");
    }
    // Reached only by a number cast to the enum that names no step.
    return QString();
}

namespace {
// Tried again on every call until it works; a failure fails the call.
Preferences* handle() {
    // Stays null when shared() throws, because the assignment never happens; that is what makes
    // the next call try again.
    static Preferences* prefs = nullptr;
    if (!prefs) {
        prefs = Preferences::shared();
        checkPreferenceKinds(prefs);
    }
    return prefs;
}
}  // namespace

OnboardingStep OnboardingTools::getOnboardingStep() {
    // Outside the try block, so a store that cannot be opened reaches the caller, while a failed
    // read below counts as welcome.
    Preferences* prefs = handle();
    try {
        const auto text = prefs->getString(kStepKey);
        if (!text) return OnboardingStep::welcome;
        // Finds the step by comparing the stored text with the name of each one. A new step must
        // be added to this list and to the switch above, or it will not be read back.
        for (OnboardingStep s : {OnboardingStep::welcome, OnboardingStep::learningGoals, OnboardingStep::gradeSelection,
                                 OnboardingStep::firstTasks, OnboardingStep::completed})
            if (onboardingStepToString(s) == *text) return s;
    } catch (const std::exception&) {
    }
    return OnboardingStep::welcome;
}

void OnboardingTools::setOnboardingStep(OnboardingStep step) { handle()->setString(kStepKey, onboardingStepToString(step)); }

bool OnboardingTools::shouldShowOnboarding() { return getOnboardingStep() != OnboardingStep::completed; }

void OnboardingTools::saveLearningGoals(const QStringList& goals) { handle()->setStringList(kGoalsKey, goals); }

QStringList OnboardingTools::getLearningGoals() { return handle()->getStringList(kGoalsKey).value_or(QStringList()); }

void OnboardingTools::saveSubjectPreferencesAsIds(const QList<qint64>& ids) {
    QStringList texts;
    for (qint64 id : ids) texts.append(QString::number(id));
    handle()->setStringList(kSubjectsKey, texts);
}

QList<qint64> OnboardingTools::getSubjectPreferencesAsIds() {
    QList<qint64> ids;
    for (const QString& t : handle()->getStringList(kSubjectsKey).value_or(QStringList())) {
        bool ok = false;
        // The whole text must be a number: "12" gives 12, "12a" is skipped. Order and duplicates
        // are kept.
        const qint64 id = t.toLongLong(&ok);
        if (ok) ids.append(id);
    }
    return ids;
}

void OnboardingTools::resetOnboarding() {
    Preferences* prefs = handle();
    // The first three names repeat kStepKey, kGoalsKey and kSubjectsKey and must change with them.
    // With the step gone, getOnboardingStep() answers welcome and onboarding shows again.
    for (const char* key : {"onboarding_step", "learning_goals", "subject_preferences", "first_time_tasks",
                            "completed_tasks", "onboarding_completed", "user_achievements", "first_launch_date",
                            "daily_tips_shown"})
        prefs->remove(QString::fromLatin1(key));
}

#pragma once
// The onboarding step, learning goals and subject preferences. Every call throws when the
// preference store cannot be opened.
#include <QList>
#include <QString>
#include <QStringList>

#include "app_export.h"

enum class OnboardingStep { welcome, learningGoals, gradeSelection, firstTasks, completed };
// "OnboardingStep." followed by the member name.
APP_EXPORT QString onboardingStepToString(OnboardingStep step);

class APP_EXPORT OnboardingTools {
public:
    static inline const QString kStepKey = QStringLiteral("onboarding_step");
    static inline const QString kGoalsKey = QStringLiteral("learning_goals");
    static inline const QString kSubjectsKey = QStringLiteral("subject_preferences");

    static OnboardingStep getOnboardingStep();  // welcome when absent or unknown
    static void setOnboardingStep(OnboardingStep step);
    static bool shouldShowOnboarding();
    static void saveLearningGoals(const QStringList& goals);
    static QStringList getLearningGoals();
    static void saveSubjectPreferencesAsIds(const QList<qint64>& ids);
    static QList<qint64> getSubjectPreferencesAsIds();  // entries that are not integers skipped
    static void resetOnboarding();
};

#pragma once
// The built-in grade list and the grade chosen during onboarding.
#include <QList>

#include "app_export.h"
#include "models/id_name.h"

class APP_EXPORT GradeTools {
public:
    static QList<IdNameModel> getDefaultGradeList();
    static void saveSelectedGrade(const IdNameModel& grade);  // "selected_grade"
    static void markGradeSelectionCompleted();                // "grade_selection_completed"
};

/*
 * Supplies the built-in school grades and writes the chosen grade and a completion flag through
 * SPUtil, as two separate steps for the caller.
 */
#include "tools/grade_tools.h"

#include "utils/sp_util.h"

// Ids run from 1 to 12 in school order: 1 to 6 primary, 7 to 9 junior, 10 to 12 senior.
QList<IdNameModel> GradeTools::getDefaultGradeList() {
    return {
        IdNameModel(1, QStringLiteral("小学一年级")),  IdNameModel(2, QStringLiteral("小学二年级")),
        IdNameModel(3, QStringLiteral("小学三年级")),  IdNameModel(4, QStringLiteral("小学四年级")),
        IdNameModel(5, QStringLiteral("小学五年级")),  IdNameModel(6, QStringLiteral("小学六年级")),
        IdNameModel(7, QStringLiteral("初中一年级")),  IdNameModel(8, QStringLiteral("初中二年级")),
        IdNameModel(9, QStringLiteral("初中三年级")),  IdNameModel(10, QStringLiteral("高中一年级")),
        IdNameModel(11, QStringLiteral("高中二年级")), IdNameModel(12, QStringLiteral("高中三年级")),
    };
}

void GradeTools::saveSelectedGrade(const IdNameModel& grade) {
    SPUtil::instance()->setJson(QStringLiteral("selected_grade"), grade.toJson());
}

// This key is also listed in preference_kinds.cpp as a Bool, so change name and kind in both
// places.
void GradeTools::markGradeSelectionCompleted() {
    SPUtil::instance()->setBool(QStringLiteral("grade_selection_completed"), true);
}

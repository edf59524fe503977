#pragma once
// Copies the subjects picked during onboarding into a grade's subject selection.
#include <functional>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT SubjectBridgeTools {
public:
    // Never fails; logs what it did.
    static QCoro::Task<> transferOnboardingToSubjectMgr(qint64 gradeId);

    // Asks for a grade's subjects and answers the reply envelope {"code", "msg", "data"}:
    // HomeRepository::getSubject unless replaced (tests).
    using SubjectSource = std::function<QCoro::Task<nlohmann::ordered_json>(qint64 gradeId)>;
    static SubjectSource& subjectSource();
};

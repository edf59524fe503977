/*
 * Fills a grade's empty subject selection from the ids picked during onboarding, keeping only ids
 * that the grade offers. Both local checks come before the network request, so a grade that
 * already has a selection, or an empty onboarding list, costs no call. The reply is reduced to a
 * subject list, matched against the onboarding ids, and the result goes to UserTools as
 * comma-joined text. Exceptions from any step end in one log line, so an awaiting caller sees a
 * normal return in every case.
 */
#include "tools/subject_bridge_tools.h"

#include <QStringList>
#include <exception>

#include "models/id_name.h"
#include "network/home_repository.h"
#include "platform/log/log.h"
#include "tools/onboarding_tools.h"
#include "tools/user_tools.h"

using Json = nlohmann::ordered_json;

// Hands out a reference to one shared function object, so assigning to the result replaces the
// source for later transfers.
SubjectBridgeTools::SubjectSource& SubjectBridgeTools::subjectSource() {
    static SubjectSource source = [](qint64 gradeId) { return HomeRepository::getSubject(gradeId); };
    return source;
}

QCoro::Task<> SubjectBridgeTools::transferOnboardingToSubjectMgr(qint64 gradeId) {
    const QString grade = QString::number(gradeId);
    try {
        UserTools* tools = UserTools::instance();
        if (!tools->getSelectSubjectIdList(grade).isEmpty()) {
            platform::logLine(QStringLiteral("Grade %1 already has subject selections, skipping transfer").arg(grade));
            co_return;
        }
        const QList<qint64> onboarding = OnboardingTools::getSubjectPreferencesAsIds();
        if (onboarding.isEmpty()) {
            platform::logLine(QStringLiteral("No onboarding subject selections found"));
            co_return;
        }
        // An empty std::function would throw anyway when called; throwing here puts a readable
        // reason in the log.
        if (!subjectSource()) throw std::runtime_error("no subject source is installed");
        const Json reply = co_await subjectSource()(gradeId);
        QList<IdNameModel> subjects;
        // A reply that fails one of these checks leaves the subject list empty and ends in the "No
        // matching subjects" log below. contains comes before the const lookup because operator[]
        // on a const object must not be given a missing key.
        if (reply.is_object() && reply.value("code", Json()) == Json(0) && reply.contains("data") &&
            reply["data"].is_array())
            for (const auto& e : reply["data"]) subjects.append(IdNameModel::from(e));

        // The outer loop runs over the onboarding ids, so their order is kept: onboarding 3,1,7
        // against grade subjects 1,2,3 gives "3,1". The break keeps a subject listed twice in the
        // reply from adding its id twice.
        QStringList kept;
        for (qint64 id : onboarding)
            for (const IdNameModel& s : subjects)
                if (s.id && *s.id == id) {
                    kept.append(QString::number(id));
                    break;
                }
        QStringList onboardingTexts;
        for (qint64 id : onboarding) onboardingTexts.append(QString::number(id));

        // Without a match nothing is stored, so the selection stays empty and a later call tries
        // again.
        if (!kept.isEmpty()) {
            tools->setSelectSubjectIdList(kept.join(QLatin1Char(',')), grade);
            platform::logLine(QStringLiteral("=== Subject Bridge Transfer Debug ==="));
            platform::logLine(QStringLiteral("Onboarding subjects count: %1").arg(onboarding.size()));
            platform::logLine(QStringLiteral("Onboarding subject IDs: ") + onboardingTexts.join(QStringLiteral(", ")));
            platform::logLine(QStringLiteral("Grade subjects count: %1").arg(subjects.size()));
            platform::logLine(QStringLiteral("Matched subjects count: %1").arg(kept.size()));
            platform::logLine(QStringLiteral("Matched subject IDs: ") + kept.join(QStringLiteral(", ")));
            platform::logLine(QStringLiteral("Saved data to grade %1: ").arg(grade) + tools->getSelectSubjectIdList(grade));
            platform::logLine(QStringLiteral("=== End Debug ==="));
        } else {
            QStringList available;
            for (const IdNameModel& s : subjects)
                available.append((s.id ? QString::number(*s.id) : QStringLiteral("null")) + QLatin1Char(':') +
                                 s.name.value_or(QStringLiteral("null")));
            platform::logLine(QStringLiteral("No matching subjects found for grade ") + grade);
            platform::logLine(QStringLiteral("Onboarding subjects: ") + onboardingTexts.join(QStringLiteral(", ")));
            platform::logLine(QStringLiteral("Available grade subjects: ") + available.join(QStringLiteral(", ")));
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Error transferring onboarding subjects: ") + QString::fromUtf8(e.what()));
    }
}

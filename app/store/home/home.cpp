/*
 * Loads the grades, then the subjects of one grade, and settles which subjects become tabs,
 * publishing the results through bindable properties. getGrades hands over to getSubject, and a
 * successful addSubject reloads through it too; getSubject closes by requesting a refresh, which
 * getDetailBySubject marks as finished. Grade and subject lists are also copied into GlobalStore,
 * while stored choices are read through UserTools. The public coroutines keep a QPointer to the
 * store, because it may be destroyed while a request is awaited.
 */
#include "store/home/home.h"

#include <QPointer>
#include <QUrl>
#include <stdexcept>

#include "config/app_config.h"
#include "network/base/http_client.h"
#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "store/global_store.h"
#include "tools/user_tools.h"

namespace {

using Json = nlohmann::ordered_json;

// The order of the tests matters: indexing a const object by a missing key is undefined, so
// contains comes first. Only an integer zero passes; "0" as text or 0.0 does not.
bool succeeded(const Json& reply) {
    return reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() && reply["code"] == 0;
}

// The reply's data as records; throws for data that is not a list of node records.
QList<IdNameModel> nodes(const Json& reply) {
    QList<IdNameModel> out;
    // The conditional yields a temporary copy, which the reference keeps alive. Missing data and
    // an explicit null both end as an empty list, not as an error.
    const Json& data = reply.contains("data") ? reply["data"] : Json();
    if (data.is_null()) return out;
    if (!data.is_array()) throw std::invalid_argument("data is not a list");
    for (const auto& item : data) out.append(IdNameModel::from(item));
    return out;
}

// Joins with bare commas because updateSubjectList refuses spaces: ids 3, 5 and 8 give "3,5,8".
QString idsOf(const QList<IdNameModel>& list) {
    QStringList ids;
    for (const auto& m : list) ids << (m.id ? QString::number(*m.id) : QStringLiteral("null"));
    return ids.join(QLatin1Char(','));
}

QString describe(const IdNameModel& m) { return QString::fromStdString(m.toJson().dump()); }

QString describe(const QList<IdNameModel>& list) {
    QStringList items;
    for (const auto& m : list) items << describe(m);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

IdNameList IdNameList::make(const QList<IdNameModel>& items) {
    // One counter serves all lists and its first serial is 1, so a made list never equals a
    // default-constructed one, whose serial is 0.
    static quint64 next = 0;
    return IdNameList{items, ++next};
}

HomeStore::HomeStore(QObject* parent) : QObject(parent), _refreshController(new RefreshController(this)) {
    // Reads both properties inside the binding, so a change of either the list or the index
    // recomputes the grade. With two grades, index 1 gives the second and index 2 an empty record.
    _selectGrade.setBinding([this] {
        const auto& list = _gradeList.value().items;
        const int index = _selectGradeIndex.value();
        return (index >= 0 && index < list.size()) ? list.at(index) : IdNameModel();
    });
    // The index counts within the tabs, not within allSubjectList, so replacing the tabs can
    // change the chosen subject while the index stays the same.
    _selectSubject.setBinding([this] {
        const auto& list = _selectSubjectList.value().items;
        const int index = _currentSubjectIndex.value();
        return (index >= 0 && index < list.size()) ? list.at(index) : IdNameModel();
    });
}

QCoro::Task<std::optional<bool>> HomeStore::getGrades() {
    platform::fireAndForget(_loadSound(), "HomeStore._loadSound");
    QPointer<HomeStore> self(this);
    QList<IdNameModel> grades;
    try {
        const Json reply = co_await HomeRepository::getGrades();
        // self is tested first, since the members below may be touched only while the store still
        // exists. A refused reply leaves the earlier grades in place.
        if (!self || !succeeded(reply)) co_return std::nullopt;
        grades = nodes(reply);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("HomeStore.getGrades: ") + errorText(e));
        co_return std::nullopt;
    }
    // Stored before the check for emptiness, so a successful but empty reply does clear the old
    // grades.
    setGradeList(grades);
    GlobalStore::getInstance().gradeList = grades;
    if (grades.isEmpty()) co_return std::nullopt;

    UserTools* user = UserTools::instance();
    const qint64 stored = user ? user->getPublishGradeId() : 0;
    // The stored grade wins when it is listed: with ids 11, 12, 13 and 12 stored, the index
    // becomes 1 and the subjects of 12 are loaded. Without a match the first grade's id is used,
    // or 0 if that record has none.
    qint64 gradeId = grades.first().id.value_or(0);
    for (int i = 0; i < grades.size(); ++i) {
        if (grades[i].id && *grades[i].id == stored) {
            setSelectGradeIndex(i);
            gradeId = *grades[i].id;
            break;
        }
    }
    // No member is touched after this await, so self needs no second check.
    const auto subjects = co_await getSubject(gradeId);
    co_return subjects.has_value();
}

QCoro::Task<std::optional<QList<IdNameModel>>> HomeStore::getSubject(qint64 gradeId) {
    QPointer<HomeStore> self(this);
    try {
        const Json reply = co_await HomeRepository::getSubject(gradeId);
        if (!self || !succeeded(reply)) co_return std::nullopt;
        const QList<IdNameModel> list = nodes(reply);
        GlobalStore::getInstance().subjectList = list;
        // Must precede updateSubjectList, which picks the tabs out of this list.
        setAllSubjectList(list);

        // Tab choices are stored per grade. An id of 0 or less falls back to the chosen grade, so
        // gradeId 0 with grade 12 chosen gives the key "12".
        const QString key = QString::number(gradeId > 0 ? gradeId : selectGrade().id.value_or(0));
        UserTools* user = UserTools::instance();
        const QString stored = user ? user->getSelectSubjectIdList(key) : QString();
        bool numeric = false;
        const qint64 uid = user ? user->userId().toLongLong(&numeric) : 0;
        // A user id that does not parse, or is below 1, counts as logged out; so does having no
        // UserTools, since numeric then stays false.
        const bool loggedOut = !numeric || uid < 1;
        platform::logLine(QStringLiteral("HomeStore.getSubject: gradeId=%1, key=%2").arg(gradeId).arg(key));
        platform::logLine(QStringLiteral("HomeStore.getSubject: idsString=%1, isLoggedOut=%2")
                              .arg(stored, loggedOut ? QStringLiteral("true") : QStringLiteral("false")));

        if (loggedOut || stored.isEmpty()) {
            platform::logLine(QStringLiteral("HomeStore: No subject selections found, using default 3 subjects"));
            const QList<IdNameModel> firstThree = list.mid(0, 3);
            setSelectSubjectList(firstThree);
            // Read again so that the defaults are saved only where nothing is stored. A logged-out
            // user with "4,6" stored comes through here too: the defaults are set but not saved,
            // and the stored choice replaces them below.
            const QString again = user ? user->getSelectSubjectIdList(key) : QString();
            if (again.isEmpty()) {
                platform::logLine(QStringLiteral("HomeStore: Saving default 3 subjects as no existing data found"));
                if (user) user->setSelectSubjectIdList(idsOf(firstThree), key);
            } else {
                platform::logLine(QStringLiteral("HomeStore: Found existing subject data: ") + again);
            }
        }
        if (!stored.isEmpty()) updateSubjectList(user ? user->getSelectSubjectIdList(key) : stored);

        // The tab is reset before the refresh is requested, so that directly connected listeners
        // already see the first tab as the chosen subject.
        setCurrentSubjectIndex(0);
        _refreshController->callRefresh();
        co_return list;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("HomeStore.getSubject: ") + errorText(e));
        co_return std::nullopt;
    }
}

void HomeStore::updateSubjectList(const QString& ids) {
    platform::logLine(QStringLiteral("HomeStore.updateSubjectList: ids=") + ids);
    const QList<IdNameModel> all = allSubjectList();
    if (ids.isEmpty()) {
        setSelectSubjectList(all.mid(0, 3));
        platform::logLine(QStringLiteral("HomeStore.updateSubjectList: No IDs provided, selecting first 3 subjects"));
        return;
    }
    // All pieces are parsed before any tab is set, so a bad piece throws with the tabs unchanged.
    QList<qint64> wanted;
    for (const QString& piece : ids.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok);
        // toLongLong tolerates surrounding spaces, so the trim comparison is what rejects " 5". An
        // empty piece, as in "1,,2", fails the conversion itself.
        if (!ok || piece.trimmed() != piece) throw std::invalid_argument("not an integer: " + piece.toStdString());
        wanted.append(id);
    }
    QStringList parsed;
    for (qint64 id : wanted) parsed << QString::number(id);
    platform::logLine(QStringLiteral("HomeStore.updateSubjectList: Parsed ID list: [") + parsed.join(QStringLiteral(", ")) +
                      QLatin1Char(']'));

    QList<IdNameModel> selected;
    QStringList names;
    // Walking the full list, not the ids, fixes the order and drops duplicates and unknown ids:
    // "7,3,7,99" against subjects 3, 5, 7 selects 3 and 7.
    for (const auto& subject : all) {
        if (subject.id && wanted.contains(*subject.id)) {
            selected.append(subject);
            names << subject.name.value_or(QString());
        }
    }
    platform::logLine(QStringLiteral("HomeStore.updateSubjectList: Selected %1 subjects: %2")
                          .arg(selected.size())
                          .arg(names.join(QStringLiteral(", "))));
    if (selected.isEmpty()) {
        selected = all.mid(0, 3);
        platform::logLine(QStringLiteral("HomeStore.updateSubjectList: No matches found, falling back to first 3 subjects"));
    }
    setSelectSubjectList(selected);
}

QCoro::Task<std::optional<bool>> HomeStore::getDetailBySubject() {
    // A copy taken before the request, to be compared with the choice in force when the reply
    // arrives.
    const IdNameModel subject = selectSubject();
    if (subject.name && *subject.name == QStringLiteral("首页")) {
        // No request follows for this subject, so the refresh has to be ended here or it would
        // stay marked as running.
        _refreshController->finishRefresh();
        co_return true;
    }
    QPointer<HomeStore> self(this);
    // If loads 1 and 2 overlap, the reply to load 1 finds the counter at 2 and is ignored,
    // whichever arrives first.
    const quint64 load = ++_detailLoads;
    try {
        const Json reply = co_await HomeRepository::getDetailBySubject(subject.id.value_or(0));
        // The units of a subject that is no longer chosen, or of an older load, are dropped.
        const bool current = self && load == self->_detailLoads && self->selectSubject().id == subject.id;
        if (current && succeeded(reply)) self->setDetailList(nodes(reply));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("HomeStore.getDetailBySubject: ") + errorText(e));
    }
    // Reached after success, refusal, exception and a dropped reply alike, so the refresh
    // indicator does not hang.
    if (self) self->_refreshController->finishRefresh();
    co_return std::nullopt;
}

// The name is taken by value so that the coroutine frame owns it across the await. A result of
// false means that the subject was added but the reload failed.
QCoro::Task<std::optional<bool>> HomeStore::addSubject(qint64 gradeId, QString name) {
    QPointer<HomeStore> self(this);
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading();
    Json reply;
    try {
        reply = co_await HomeRepository::addSubject(gradeId, name);
        // Kept for refused replies as well, so that a caller can inspect the code through
        // lastReply.
        if (self) self->_lastReply = reply;
    } catch (const std::exception& e) {
        dialogs.dismissLoading();
        platform::logLine(QStringLiteral("HomeStore.addSubject: ") + errorText(e));
        co_return std::nullopt;
    }
    // Comes before the check of self, because the loading display must go even if the store was
    // destroyed meanwhile.
    dialogs.dismissLoading();
    if (!self) co_return std::nullopt;
    if (succeeded(reply)) {
        const qint64 target = gradeId < 1 ? selectGrade().id.value_or(0) : gradeId;
        const auto subjects = co_await getSubject(target);
        co_return subjects.has_value();
    }
    QString message;
    if (reply.is_object() && reply.contains("msg") && reply["msg"].is_string())
        message = QString::fromStdString(reply["msg"].get<std::string>());
    dialogs.toast(message.isEmpty() ? QStringLiteral("添加失败") : message);
    co_return std::nullopt;
}

// Here true means only that a non-null reply came; its code is left for the caller to read from
// lastReply. The subject lists are not reloaded.
QCoro::Task<std::optional<bool>> HomeStore::deleteSubject(qint64 id) {
    QPointer<HomeStore> self(this);
    try {
        const Json reply = co_await HomeRepository::deleteSubject(id);
        if (self) self->_lastReply = reply;
        if (reply.is_null()) co_return std::nullopt;
        co_return true;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("HomeStore.deleteSubject: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<> HomeStore::_loadSound() {
    HttpRequest request;
    request.url = QUrl(AppConfig::currentServer() + QStringLiteral("/tarnwickApp/audiosample.json"));
    request.connectTimeoutMs = 0;
    request.receiveTimeoutMs = 0;
    const HttpResponse response = co_await HttpClient::send(request);
    if (!response.ok()) co_return;
    const Json body = Json::parse(response.body.toStdString());
    if (!body.is_array()) co_return;
    // Collected locally and assigned at the end: malformed JSON or a value that is not a string
    // throws first and leaves the shared sound list as it was.
    QList<VoiceEntry> voices;
    for (const auto& item : body) {
        VoiceEntry entry;
        for (auto it = item.begin(); it != item.end(); ++it)
            entry.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
        voices.append(entry);
    }
    AppConfig::soundList() = voices;
}

QString HomeStore::toString() const {
    // Successive arg calls fill the lowest-numbered markers still left, so their order must follow
    // the text.
    return QStringLiteral(
               "detailList: %1\nallSubjectList: %2\nselectSubjectList: %3\ncurrentSubjectIndex: %4\ngradeList: %5\n"
               "selectGradeIndex: %6\nselectSubject: %7\nselectGrade: %8")
        .arg(describe(detailList()), describe(allSubjectList()), describe(selectSubjectList()))
        .arg(currentSubjectIndex())
        .arg(describe(gradeList()))
        .arg(selectGradeIndex())
        .arg(describe(selectSubject()), describe(selectGrade()));
}

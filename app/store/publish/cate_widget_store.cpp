/*
 * Runs a chain of dependent choices: a grade loads its subjects, the selected subject loads its
 * details, and an accepted reply replaces both the list and its index. Requests are numbered
 * through _subjectSeq and _detailSeq, and a reply is applied only while its number is still the
 * latest. The constructor starts the chain from the stored ids and picks a default voice from the
 * text's language. The voice list is shared through AppConfig and downloaded only when it is empty
 * there. playSample plays an entry of that list and drives the loading flag.
 */
#include "store/publish/cate_widget_store.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/audio_playback.h"
#include "store/global_store.h"
#include "tools/user_tools.h"
#include "utils/plain_http_client.h"
#include "utils/system_tts_util.h"
#include "utils/utils2.h"

namespace {

using Json = nlohmann::ordered_json;

// Only an integer 0 passes; 0.0 and "0" do not. The contains test must come first, because reading
// a missing key of a const JSON object is undefined.
bool codeZero(const Json& reply) {
    return reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() && reply["code"].get<qint64>() == 0;
}

// No value means an unusable reply, on which the callers keep their present rows; an empty list is
// a valid answer that empties them. A single unreadable item rejects the whole list.
std::optional<QList<IdNameModel>> listOf(const Json& reply) {
    if (!codeZero(reply) || !reply.contains("data") || !reply["data"].is_array()) return std::nullopt;
    QList<IdNameModel> items;
    try {
        for (const Json& j : reply["data"]) items.append(IdNameModel::from(j));
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Category list unreadable: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return items;
}

QString nameOf(const IdNameModel& m) { return m.name.value_or(QString()); }

}  // namespace

// The one static object is returned by reference, so a replaced function serves the later requests
// of all stores.
CateWidgetStore::Loaders& CateWidgetStore::loaders() {
    static Loaders l{[](qint64 id) { return HomeRepository::getSubject(id); },
                     [](qint64 id) { return HomeRepository::getDetailBySubject(id); }};
    return l;
}

// The number in each pair is the position in the full list, which selectGrade expects: A, Demo, B
// gives (0, A) and (2, B).
QList<QPair<int, IdNameModel>> CateWidgetStore::gradeChips() {
    QList<QPair<int, IdNameModel>> chips;
    const QList<IdNameModel>& grades = GlobalStore::getInstance().gradeList;
    for (int i = 0; i < grades.size(); ++i)
        if (nameOf(grades[i]) != QLatin1String("Demo")) chips.append({i, grades[i]});
    return chips;
}

CateWidgetStore::CateWidgetStore(std::optional<QString> detailName, std::optional<QString> wenAn, QObject* parent)
    : QObject(parent), _detailName(std::move(detailName)) {
    _soundList = AppConfig::soundList();
    const QList<IdNameModel>& grades = GlobalStore::getInstance().gradeList;
    const qint64 stored = AppConfig::userTools()->getPublishGradeId();
    int index = -1;
    for (int i = 0; i < grades.size(); ++i)
        if (grades[i].id.value_or(0) == stored) {
            index = i;
            break;
        }
    // Computed before the index is adjusted below, so it is the matched grade's id, or 0 without a
    // match.
    const qint64 gradeId = index >= 0 ? grades[index].id.value_or(0) : 0;
    if (index < 0) index = 0;
    // "Demo" has no chip, so -1 leaves no grade marked.
    if (index < grades.size() && nameOf(grades[index]) == QLatin1String("Demo")) index = -1;
    _currentGradeIndex = grades.isEmpty() ? -1 : index;
    platform::fireAndForget(getSubject(gradeId, true), "category sheet subjects");
    const QString text = wenAn.value_or(QString());
    platform::fireAndForget(_initDefaultVoice(text), "category sheet voice");
    if (AppConfig::soundList().isEmpty()) {
        platform::fireAndForget(_loadSound(), "category sheet voice list");
        // The first voice choice ran on an empty list and gave -1. It is repeated after half a
        // second, when the download may have filled the list.
        platform::runLater(this, 500, [this, text] { platform::fireAndForget(_initDefaultVoice(text), "category sheet voice"); });
    }
}

// An index outside the list, such as -1 or 0 in an empty list, gives an empty model; the request
// methods then send id 0.
IdNameModel CateWidgetStore::selecGrade() const {
    const QList<IdNameModel>& grades = GlobalStore::getInstance().gradeList;
    const int i = _currentGradeIndex;
    return i >= 0 && i < grades.size() ? grades[i] : IdNameModel();
}

IdNameModel CateWidgetStore::selectSubject() const {
    const QList<IdNameModel> list = subjectList();
    const int i = _currentSubjectIndex;
    return i >= 0 && i < list.size() ? list[i] : IdNameModel();
}

IdNameModel CateWidgetStore::selectDetail() const {
    const QList<IdNameModel> list = detailList();
    const int i = _currentDetailIndex;
    return i >= 0 && i < list.size() ? list[i] : IdNameModel();
}

void CateWidgetStore::selectGrade(int index) {
    _currentGradeIndex = index;
    // What belonged to the previous grade goes at once; its late replies are dropped.
    _subjectList = IdNameList::make({});
    _currentSubjectIndex = 0;
    _detailList = IdNameList::make({});
    _currentDetailIndex = 0;
    // getSubject renews only the subject number at once. Without this step, details still on their
    // way for the old grade could fill the list just cleared.
    ++_detailSeq;
    platform::fireAndForget(getSubject(selecGrade().id.value_or(0)), "category sheet subjects");
}

void CateWidgetStore::selectSubject(int index) {
    _currentSubjectIndex = index;
    _detailList = IdNameList::make({});
    _currentDetailIndex = 0;
    // The detail number needs no extra step here: a QCoro task runs at once up to its first wait,
    // and getDetailBySubject raises the number before that.
    platform::fireAndForget(getDetailBySubject(), "category sheet details");
}

QCoro::Task<> CateWidgetStore::getSubject(qint64 gradeId, bool isInit) {
    QPointer<CateWidgetStore> self(this);
    const int seq = ++_subjectSeq;
    Json reply;
    try {
        reply = co_await loaders().subjects(gradeId);
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Subjects not loaded: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // self is tested first, since _subjectSeq may be read only while the store exists.
    if (!self || seq != _subjectSeq) co_return;
    const std::optional<QList<IdNameModel>> list = listOf(reply);
    if (!list) co_return;
    int index = 0;
    // The stored subject counts only for the first load; after a tap on a grade the first subject
    // is selected.
    if (isInit) {
        const qint64 stored = AppConfig::userTools()->getPublishSubjectId();
        for (int i = 0; i < list->size(); ++i)
            if ((*list)[i].id.value_or(0) == stored) {
                index = i;
                break;
            }
    }
    _subjectList = IdNameList::make(*list);
    _currentSubjectIndex = index;
    // Must follow the two assignments above, because the detail request takes its id from
    // selectSubject().
    co_await getDetailBySubject();
}

QCoro::Task<> CateWidgetStore::getDetailBySubject() {
    QPointer<CateWidgetStore> self(this);
    const int seq = ++_detailSeq;
    Json reply;
    try {
        reply = co_await loaders().details(selectSubject().id.value_or(0));
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Categories not loaded: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || seq != _detailSeq) co_return;
    const std::optional<QList<IdNameModel>> list = listOf(reply);
    if (!list) co_return;
    int index = -1;
    // A given name takes precedence: if no detail bears it, the stored id is not tried and the
    // first row is selected.
    if (_detailName) {
        for (int i = 0; i < list->size() && index < 0; ++i)
            if (nameOf((*list)[i]) == *_detailName) index = i;
    } else {
        const qint64 stored = AppConfig::userTools()->getPublishSublectDetailId();
        for (int i = 0; i < list->size() && index < 0; ++i)
            if ((*list)[i].id.value_or(0) == stored) index = i;
    }
    _detailList = IdNameList::make(*list);
    // No match leaves -1, which becomes 0, the first row.
    _currentDetailIndex = std::max(index, 0);
}

// Contains no wait, so it has finished when the call returns. With the voices echo and zhibei_emo
// in that order, Chinese text selects 1 and other text 0; a voice missing from the list gives -1.
QCoro::Task<> CateWidgetStore::_initDefaultVoice(QString text) {
    const QString voice =
        Utils2::detectMainLanguage(text) == QLatin1String("zh") ? QStringLiteral("zhibei_emo") : QStringLiteral("echo");
    int index = -1;
    for (int i = 0; i < _soundList.size() && index < 0; ++i)
        if (_soundList[i].value(QStringLiteral("voice")) == voice) index = i;
    _soundCheckIndex = index;
    co_return;
}

QCoro::Task<> CateWidgetStore::_loadSound() {
    QPointer<CateWidgetStore> self(this);
    const PlainHttpReply reply =
        co_await PlainHttpClient::get(QUrl(AppConfig::currentServer() + QStringLiteral("/tarnwickApp/audiosample.json")));
    if (!reply.ok()) {
        FLOG(QStringLiteral("Voice list not loaded: ") + reply.error);
        co_return;
    }
    // With exceptions switched off, malformed text yields a discarded value, which fails the array
    // test below.
    const Json j = Json::parse(reply.body.toStdString(), nullptr, false);
    if (!j.is_array()) co_return;
    QList<VoiceEntry> list;
    for (const Json& e : j) {
        // One entry of the wrong shape drops the whole download, so neither list is ever filled in
        // part.
        if (!e.is_object()) co_return;
        VoiceEntry entry;
        for (const auto& [k, v] : e.items()) {
            if (!v.is_string()) co_return;
            entry.insert(QString::fromStdString(k), QString::fromStdString(v.get<std::string>()));
        }
        list.append(entry);
    }
    // Stored before the check on self, so the download serves later sheets even if this one has
    // closed.
    AppConfig::soundList() = list;
    if (!self) co_return;
    _soundList = list;
    // _soundList is a plain member, so the change has to be announced by hand.
    Q_EMIT soundListChanged();
}

void CateWidgetStore::playSample(int index) {
    if (index < 0 || index >= _soundList.size()) return;
    const VoiceEntry entry = _soundList[index];
    const QString audio = entry.value(QStringLiteral("audio"));
    // Such an entry is spoken by the system voice, with its audio value as the text. No player
    // reports back here, so a timer ends the loading state after 3 seconds.
    if (entry.value(QStringLiteral("title")).contains(QStringLiteral("系统声音"))) {
        _soundIndex = index;
        _soundLoading = true;
        platform::runLater(this, 3000, [this] { _soundLoading = false; });
        SystemTtsUtil::speakWenan(audio, SystemTtsUtil::fTTS());
        return;
    }
    // Taps on other samples are ignored until the current one has started or failed.
    if (_soundLoading) return;
    _soundIndex = index;
    _soundLoading = true;
    auto playback = platform::Services::get<platform::AudioPlayback>();
    if (!playback) {
        _soundLoading = false;
        return;
    }
    platform::AudioPlayer* player = playback->createPlayer(this);
    // Loading ends once the sample plays (or cannot); the player goes when it is done.
    connect(player, &platform::AudioPlayer::stateChanged, this, [this](platform::AudioPlayer::State state) {
        if (state == platform::AudioPlayer::State::Playing) _soundLoading = false;
    });
    auto done = [this, player] {
        _soundLoading = false;
        // This runs inside a signal of the player itself, so deletion waits for the event loop.
        player->deleteLater();
    };
    connect(player, &platform::AudioPlayer::completed, this, done);
    connect(player, &platform::AudioPlayer::error, this, done);
    const QUrl url(audio);
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        player->playUrl(url);
    else
        player->playFile(audio);
}

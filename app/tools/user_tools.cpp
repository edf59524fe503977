/*
 * Serves the user record, token and small settings from two stores: the preferences, and protected
 * storage for the token. Opening gets the preferences and starts a background wait for protected
 * storage; readers work meanwhile and fall back to empty or default values. Secrets that an older
 * store left in the preferences are moved out in steps: the move functions return early until
 * protected storage has answered, and _afterTokenRead runs them again once it has. A plain copy is
 * erased only after protected storage holds a token or the copy proves useless. Without a
 * preferences handle, readers of settings give defaults and writers do nothing or report failure.
 */
#include "tools/user_tools.h"

#include <QSet>

#include <QDateTime>
#include <exception>
#include <nlohmann/json.hpp>

#include "models/model_json.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "platform/prefs/preferences.h"
#include "platform/secure/secure_store.h"
#include "tools/preference_kinds.h"

using Json = nlohmann::ordered_json;
using platform::Preferences;
using platform::SecureStore;

namespace {
UserTools*& slot() {
    static UserTools* s = nullptr;
    return s;
}

// Secrets an older installation kept in the preferences: blanked in copies of unreadable
// preference files that are set aside.
[[maybe_unused]] const bool kSecretsNamed = [] {
    // Runs during static initialization, so the names are registered before code here opens the
    // preferences.
    Preferences::setSecretNames({UserTools::kTokenKey, QStringLiteral("password"), QStringLiteral("token")});
    return true;
}();

// The record as stored: without its secrets.
QString storedForm(UserInfo user) {
    // The parameter is a copy, so the caller's record keeps its secrets.
    user.password.reset();
    user.token.reset();
    return QString::fromStdString(user.toJson().dump());
}
}  // namespace

UserTools* UserTools::instance() {
    if (!slot()) slot() = new UserTools();
    return slot();
}

QCoro::Task<UserTools*> UserTools::getInstance() {
    UserTools* tools = instance();
    // The flag is set before the wait, so a second caller arriving meanwhile does not open the
    // store again. That caller gets the instance at once, possibly still without a handle.
    if (!tools->_opened) {
        tools->_opened = true;
        co_await tools->_open();
    }
    co_return tools;
}

QCoro::Task<> UserTools::reload() {
    _user.reset();
    _tokenMoveTried = false;
    _prefs = nullptr;
    // Marked as opened before waiting, so a getInstance call during the reload does not start a
    // second open.
    _opened = true;
    co_await _open();
}

QCoro::Task<> UserTools::_open() {
    QString error;
    // The first attempt runs at once, the second after 500 ms, and the loop ends as soon as a
    // handle is there. The delay sits outside the handler because co_await is not allowed inside a
    // catch block.
    for (int attempt = 0; attempt < 2 && !_prefs; ++attempt) {
        if (attempt > 0) co_await platform::delay(500);
        try {
            _prefs = Preferences::shared();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!_prefs)
        platform::logLine(QStringLiteral("UserTools: preferences unavailable (%1); working without them").arg(error));
    checkPreferenceKinds(_prefs);
    // Protected storage is first asked when the token is first needed (the first request,
    // after the shell's first frame): neither its library nor a locked keyring holds up the
    // start.
    platform::fireAndForget(_afterTokenRead(), "token read");
    // If protected storage has not answered yet, this call at most starts the load; the call in
    // _afterTokenRead then does the move.
    _migratePlainToken();
}

QCoro::Task<> UserTools::_afterTokenRead() {
    // The object may be destroyed during the wait, so no member may be touched after it until this
    // pointer has been checked.
    QPointer<UserTools> self(this);
    co_await SecureStore::instance()->whenLoaded(kTokenKey);
    if (!self) co_return;
    // The moves of an older store's token compare with what protected storage holds: only now.
    _migratePlainToken();
    // Reads the stored text directly instead of calling getUserData, which returns early once a
    // record is cached. A record cached before protected storage answered still gets its stored
    // copy cleaned this way.
    if (_prefs) {
        if (const auto text = _prefs->getString(kUserDataKey)) {
            const Json doc = Json::parse(text->toStdString(), nullptr, false);
            UserInfo user;
            try {
                user.fromJson(doc.is_discarded() ? Json() : doc);
                _moveRecordToken(user, *text);
            } catch (const ModelTypeError&) {
                // Unreadable: getUserData reports it.
            }
        }
    }
}

QCoro::Task<> UserTools::tokenLoaded() { co_await SecureStore::instance()->awaitLoaded(kTokenKey, kTokenWaitMs); }

void UserTools::_migratePlainToken() {
    // token() comes here on each call while a plain copy exists, so the flag keeps it from
    // starting another write every time.
    if (!_prefs || !_prefs->contains(kTokenKey) || _tokenMoveTried) return;
    if (!SecureStore::instance()->isLoaded(kTokenKey)) {
        // An older store's token: protected storage is asked now, the move follows its answer.
        SecureStore::instance()->startLoad(kTokenKey);
        return;
    }
    // Set only after protected storage has answered; set earlier, it would use up the single try
    // before the two tokens could be compared.
    _tokenMoveTried = true;
    QString plain;
    try {
        plain = _prefs->getString(kTokenKey).value_or(QString());
    } catch (const std::exception&) {
        _prefs->remove(kTokenKey);  // not a token at all
        return;
    }
    // Registered before anything else is done with it, as the token may stay in use from the
    // preferences if the move fails.
    platform::registerSecret(plain);
    if (!SecureStore::instance()->value(kTokenKey).isEmpty() || plain.isEmpty()) {
        _prefs->remove(kTokenKey);  // protected storage already holds the current token
        return;
    }
    // Move it; the plain copy goes only once protected storage holds it.
    auto move = [](QString token, QPointer<Preferences> prefs) -> QCoro::Task<> {
        // Everything needed here arrives as a by-value parameter. Captures would live in the
        // lambda object, which is gone when _migratePlainToken returns, while this write may still
        // be pending.
        if (co_await SecureStore::instance()->write(kTokenKey, token)) {
            if (prefs) prefs->remove(kTokenKey);
        } else {
            platform::logLine(QStringLiteral("UserTools: the sign-in token of an older installation stays in the "
                                             "preferences until protected storage is available"));
        }
    };
    platform::fireAndForget(move(plain, QPointer<Preferences>(_prefs)), "token move");
}

std::optional<UserInfo> UserTools::getUserData() {
    if (_user) return _user;
    if (!_prefs) return std::nullopt;
    const auto text = _prefs->getString(kUserDataKey);
    if (!text) return std::nullopt;
    // Parsing without exceptions yields a discarded value for broken text; it is passed on as JSON
    // null, so fromJson alone decides what counts as unreadable.
    const Json doc = Json::parse(text->toStdString(), nullptr, false);
    UserInfo user;
    try {
        user.fromJson(doc.is_discarded() ? Json() : doc);
    } catch (const ModelTypeError& e) {
        // Left in the store as it is (the next sign-in replaces it); read as no record.
        if (!_unreadableLogged)
            platform::logLine(QStringLiteral("UserTools: the stored user record cannot be read (%1); treated as none")
                                  .arg(QString::fromUtf8(e.what())));
        // The record is not cached on this path, so each later call parses it again; the flag
        // limits the log to one line.
        _unreadableLogged = true;
        return std::nullopt;
    }
    _user = user;
    // An older store kept the secrets in the record: keep them in memory, move the token to
    // protected storage, then store the record without them.
    if (user.password) platform::registerSecret(*user.password);
    if (user.token && !user.token->isEmpty()) platform::registerSecret(*user.token);
    _moveRecordToken(user, *text);
    return _user;
}

// Takes secrets out of a stored record; `stored` must be the exact text that `user` was read from,
// since it is compared again after the write.
void UserTools::_moveRecordToken(const UserInfo& user, const QString& stored) {
    // A record with neither secret, as setUserData writes it, ends here and is not rewritten.
    if (!_prefs || !(user.password || user.token)) return;
    // Whether protected storage holds a newer token is known only once it has answered: it
    // is asked now, and the record is cleaned after its answer.
    if (!SecureStore::instance()->isLoaded(kTokenKey)) {
        SecureStore::instance()->startLoad(kTokenKey);
        return;
    }
    // With token A in the record and nothing in protected storage, A is moved. If protected
    // storage already holds B, then B wins and the record is just rewritten without A. A record
    // with only a password also takes the rewrite path.
    const bool moveToken = user.token && !user.token->isEmpty() && SecureStore::instance()->value(kTokenKey).isEmpty();
    if (moveToken) {
        auto move = [](QString token, QString legacy, QString clean, QPointer<Preferences> prefs) -> QCoro::Task<> {
            // The record is cleaned only after a successful write, otherwise its token would be
            // lost.
            if (co_await SecureStore::instance()->write(kTokenKey, token)) {
                // Unless a newer record was stored meanwhile.
                if (prefs && prefs->getString(kUserDataKey) == std::optional<QString>(legacy))
                    prefs->setString(kUserDataKey, clean);
            } else {
                platform::logLine(QStringLiteral("UserTools: the user record of an older installation keeps its "
                                                 "token until protected storage is available"));
            }
        };
        platform::fireAndForget(move(*user.token, stored, storedForm(user), QPointer<Preferences>(_prefs)), "token move");
    } else {
        _prefs->setString(kUserDataKey, storedForm(user));
    }
}

// The cache is replaced before the store is written, so readers see the new record even if that
// write fails. The result speaks only for the record; failures to store the name or token are not
// part of it.
std::optional<bool> UserTools::setUserData(const UserInfo& user) {
    if (!_prefs) return std::nullopt;
    _user = user;
    setUserName(user.name.value_or(QString()));
    // A null token leaves the stored one untouched, while an empty one is written.
    if (user.token) platform::fireAndForget(setUserToken(*user.token).then([](bool) {}), "setUserToken");
    if (user.password) platform::registerSecret(*user.password);
    return _prefs->setString(kUserDataKey, storedForm(user));
}

QCoro::Task<bool> UserTools::setUserToken(QString token) {
    platform::registerSecret(token);
    const bool ok = co_await SecureStore::instance()->write(kTokenKey, token);
    co_return ok;
}

bool UserTools::setUserName(const QString& name) { return _prefs && _prefs->setString(kUserNameKey, name); }

// Answers at once from what is known now, so an early call can return an empty text while the read
// it started is still running.
QString UserTools::token() {
    SecureStore::instance()->startLoad(kTokenKey);
    // Gives an older plain token another chance to move, now that the read has been requested.
    if (_prefs && _prefs->contains(kTokenKey)) _migratePlainToken();
    const QString cached = SecureStore::instance()->value(kTokenKey);
    if (!cached.isEmpty() || !_prefs) return cached;
    // Not moved yet (no protected storage): the older store's value is still the token.
    try {
        return _prefs->getString(kTokenKey).value_or(QString());
    } catch (const std::exception&) {
        return QString();
    }
}

QString UserTools::userId() {
    const auto user = getUserData();
    if (!user || !user->id) return QStringLiteral("0");
    return QString::number(*user->id);
}

qint64 UserTools::role() {
    const auto user = getUserData();
    return user && user->role ? *user->role : -1;
}

QString UserTools::userLang() {
    const auto user = getUserData();
    return user && user->userLang ? *user->userLang : QString();
}

QCoro::Task<bool> UserTools::delectUserData() {
    _user.reset();
    QPointer<UserTools> self(this);
    co_await SecureStore::instance()->remove(kTokenKey);
    if (!self) co_return false;
    // The plain copy has to go too, or token() would fall back to it after log-out.
    if (_prefs) _prefs->remove(kTokenKey);
    setPublishGradeId(0);
    setPublishSubjectId(0);
    setPublishSublectDetailId(0);
    // Without a handle the result is false, even though the token's removal was requested.
    if (!_prefs) co_return false;
    co_return _prefs->setString(kUserDataKey, QString::fromStdString(UserInfo().toJson().dump()));
}

// A missing key and a missing store both read as 0, so callers cannot tell them from a stored 0.
qint64 UserTools::_int(const QString& key) { return _prefs ? _prefs->getInt(key).value_or(0) : 0; }

qint64 UserTools::getPublishGradeId() { return _int(kGradeIdKey); }
bool UserTools::setPublishGradeId(qint64 id) { return _prefs && _prefs->setInt(kGradeIdKey, id); }
qint64 UserTools::getPublishSubjectId() { return _int(kSubjectIdKey); }
bool UserTools::setPublishSubjectId(qint64 id) { return _prefs && _prefs->setInt(kSubjectIdKey, id); }
qint64 UserTools::getPublishSublectDetailId() { return _int(kDetailIdKey); }
bool UserTools::setPublishSublectDetailId(qint64 id) { return _prefs && _prefs->setInt(kDetailIdKey, id); }

// With {"5":"1,4"} stored, grade "5" gives "1,4" and grade "6" gives an empty text. A value that
// is not a string also counts as no selection.
QString UserTools::getSelectSubjectIdList(const QString& gradeId) {
    if (!_prefs) return QString();
    const auto text = _prefs->getString(kSubjectListKey);
    if (!text) return QString();
    // This parse throws on broken text, unlike the one in getUserData, so callers must be ready
    // for an exception.
    const Json doc = Json::parse(text->toStdString());
    if (!doc.is_object()) throw Json::type_error::create(302, "the subject selection is not a JSON object", nullptr);
    auto it = doc.find(gradeId.toStdString());
    if (it == doc.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

void UserTools::setSelectSubjectIdList(const QString& ids, const QString& gradeId) {
    if (!_prefs) return;
    // The whole object is read, changed and written back, which keeps the other grades:
    // {"5":"1,4"} plus "2" for grade "6" becomes {"5":"1,4","6":"2"}. Unreadable text throws
    // before the write and so stays as it was.
    Json doc = Json::object();
    if (const auto text = _prefs->getString(kSubjectListKey)) {
        doc = Json::parse(text->toStdString());
        if (!doc.is_object()) throw Json::type_error::create(302, "the subject selection is not a JSON object", nullptr);
    }
    doc[gradeId.toStdString()] = ids.toStdString();
    const QString dumped = QString::fromStdString(doc.dump());
    platform::logLine(QStringLiteral("Updated data: ") + dumped);
    _prefs->setString(kSubjectListKey, dumped);
}

qint64 UserTools::getUseLaunchCount() { return _int(kLaunchCountKey); }
qint64 UserTools::getUseDetailPageCount() { return _int(kDetailPageCountKey); }
qint64 UserTools::getUseAiChatCount() { return _int(kAiChatCountKey); }

void UserTools::_increment(const QString& key) {
    if (!_prefs) return;
    const qint64 next = _int(key) + 1;
    // The limit itself is still stored; the next step, 2147483641, becomes 0.
    _prefs->setInt(key, next > kCounterLimit ? 0 : next);
}

void UserTools::setUseLaunchCount() {
    if (!_prefs) return;
    _increment(kLaunchCountKey);
    _prefs->setInt(kLastLaunchKey, QDateTime::currentMSecsSinceEpoch());
}
void UserTools::setUseDetailPageCount() { _increment(kDetailPageCountKey); }
void UserTools::setUseAiChatCount() { _increment(kAiChatCountKey); }
// Resets the count only; the stored launch time stays.
void UserTools::clearLauncCount() {
    if (_prefs) _prefs->setInt(kLaunchCountKey, 0);
}

QString UserTools::getVoice() { return _prefs ? _prefs->getString(kVoiceKey).value_or(QString()) : QString(); }
bool UserTools::setVoice(const QString& voice) { return _prefs && _prefs->setString(kVoiceKey, voice); }

QStringList UserTools::getUserBlackIds() {
    return _prefs ? _prefs->getStringList(kBlackListKey).value_or(QStringList()) : QStringList();
}

QList<AllWork> UserTools::withoutBlocked(const QList<AllWork>& works) {
    const QStringList ids = getUserBlackIds();
    if (ids.isEmpty()) return works;
    const QSet<QString> blocked(ids.begin(), ids.end());
    QList<AllWork> out;
    // A work without an author id is compared as "0", so it is dropped only if "0" is on the list.
    for (const AllWork& w : works)
        if (!blocked.contains(QString::number(w.userId.value_or(0)))) out.append(w);
    return out;
}

// Appends without looking for the id first; a repeated id does not change the filtering, which
// uses a set.
bool UserTools::saveBlackUserId(qint64 id) {
    if (!_prefs) return false;
    QStringList ids = getUserBlackIds();
    ids.append(QString::number(id));
    return _prefs->setStringList(kBlackListKey, ids);
}

#pragma once
// The user record and its token, the grade/subject/unit choices, the per-grade subject
// selection, usage counters, the chosen voice and blocked authors.
//
// The token lives in the system's protected storage ("__toekn__"), cached in memory once
// protected storage answers. It is read when first needed (token(), tokenLoaded()), never
// awaited by the start: a locked or slow keyring holds up only the requests that need it;
// the record in the preferences never holds the password or the token.
// Readers are synchronous; writers change the store at once (the token: the cache at once,
// protected storage asynchronously).
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"
#include "models/main/user_info.h"

namespace platform {
class Preferences;
}

class APP_EXPORT UserTools : public QObject {
    Q_OBJECT
public:
    static inline const QString kUserDataKey = QStringLiteral("__USERDATAKEY__");
    static inline const QString kTokenKey = QStringLiteral("__toekn__");
    static inline const QString kUserNameKey = QStringLiteral("__USERNAMEKEY__");
    static inline const QString kGradeIdKey = QStringLiteral("__USESELECTPUBLISHGRSDEIDKEY__");
    static inline const QString kSubjectIdKey = QStringLiteral("__USESELECTPUBLISHSUBLECTKEY__");
    static inline const QString kDetailIdKey = QStringLiteral("__USESELECTPUBLISHSUBLECTDETAILKEY__");
    static inline const QString kSubjectListKey = QStringLiteral("__USESELECTPUBLISHSUBLECTLISTKEY__");
    static inline const QString kLaunchCountKey = QStringLiteral("__USELAUNCHCOUNTKEY__");
    static inline const QString kLastLaunchKey = QStringLiteral("__LASTLAUNCHTIMEKEY__");
    static inline const QString kDetailPageCountKey = QStringLiteral("__USEDETAILPAGECOUNTKEY__");
    static inline const QString kAiChatCountKey = QStringLiteral("__USEAICHATCOUNTKEY__");
    static inline const QString kVoiceKey = QStringLiteral("__voiceKey__");
    static inline const QString kBlackListKey = QStringLiteral("__USERBLACKLISTKEY__");
    // Counters go back to 0 above this.
    static constexpr qint64 kCounterLimit = 2147483640;

    // Creates the instance on first use and opens the store (one retry after 500 ms); the
    // token is read from protected storage when first needed. Later calls return the same
    // instance.
    static QCoro::Task<UserTools*> getInstance();
    // The instance, created unloaded when there is none yet.
    static UserTools* instance();
    bool hasHandle() const { return _prefs != nullptr; }

    // The cached record, else the stored one (then cached); nullopt without a record or handle.
    std::optional<UserInfo> getUserData();
    // Caches the record, stores its name and (when not null) its token, and writes the record
    // without password and token. nullopt without a handle.
    std::optional<bool> setUserData(const UserInfo& user);
    QCoro::Task<bool> setUserToken(QString token);
    bool setUserName(const QString& name);
    // The token, "" when none (or not read yet: this starts the read).
    QString token();
    // Waits until protected storage has answered for the token, at most kTokenWaitMs; a later
    // answer is still taken into the cache when it comes.
    QCoro::Task<> tokenLoaded();
    static constexpr int kTokenWaitMs = 5000;
    QString userId();    // "0" without a record or id
    qint64 role();       // -1 without a record or role
    QString userLang();  // "" without one
    // Log-out: drops the record and the token, resets the three choices, stores an empty record.
    QCoro::Task<bool> delectUserData();

    qint64 getPublishGradeId();
    bool setPublishGradeId(qint64 id);
    qint64 getPublishSubjectId();
    bool setPublishSubjectId(qint64 id);
    qint64 getPublishSublectDetailId();
    bool setPublishSublectDetailId(qint64 id);

    // Comma-joined subject ids stored for a grade ("" when none). Throws when the stored text
    // is not a JSON object.
    QString getSelectSubjectIdList(const QString& gradeId);
    void setSelectSubjectIdList(const QString& ids, const QString& gradeId);

    qint64 getUseLaunchCount();
    qint64 getUseDetailPageCount();
    qint64 getUseAiChatCount();
    void setUseLaunchCount();  // also stores the launch time
    void setUseDetailPageCount();
    void setUseAiChatCount();
    void clearLauncCount();

    QString getVoice();
    bool setVoice(const QString& voice);

    QStringList getUserBlackIds();
    bool saveBlackUserId(qint64 id);
    // `works` without those of authors on the blocked list (the list read as a set).
    QList<AllWork> withoutBlocked(const QList<AllWork>& works);

    // Forgets what it cached and loads again from the store and protected storage, as at start.
    QCoro::Task<> reload();
    // Tests: the store this instance uses (nullptr: none).
    void setHandle(platform::Preferences* prefs) { _prefs = prefs; }
    void dropCachedUser() { _user.reset(); }

private:
    UserTools() = default;
    QCoro::Task<> _open();
    void _increment(const QString& key);
    void _migratePlainToken();
    QCoro::Task<> _afterTokenRead();
    void _moveRecordToken(const UserInfo& user, const QString& stored);
    qint64 _int(const QString& key);

    platform::Preferences* _prefs = nullptr;
    std::optional<UserInfo> _user;
    bool _opened = false;
    bool _tokenMoveTried = false;
    bool _unreadableLogged = false;
};

/*
 * Runs the reader's server actions and turns each reply into a plain result, a toast or a log
 * line. Most actions start from a copy of the work at the current index, refuse one without a
 * positive id, call a repository, and check the reply through `replyCode` and `textOf`. Exceptions
 * from the request end in the log and do not reach the caller. Actions that show the loading
 * overlay must close it on success and failure alike. The word book also keeps a local mark per
 * text, and a category change is announced on the event bus.
 */
#include "store/home/detail_store.h"

#include <QCryptographicHash>
#include <QVariantMap>

#include "config/app_config.h"
#include "network/ai_repository.h"
#include "network/article_repository.h"
#include "network/category_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "utils/sp_util.h"
#include "utils/utils.h"

using Json = nlohmann::ordered_json;

namespace {

// The reply's code, or -1 when the reply is no object or the code is missing or not an integer;
// the text "0" therefore counts as a failure. The `contains` test must come first, since `[]` on a
// const object requires the key to exist.
qint64 replyCode(const Json& reply) {
    if (!reply.is_object() || !reply.contains("code")) return -1;
    const Json& code = reply["code"];
    return code.is_number_integer() ? code.get<qint64>() : -1;
}

// Keeps "not a text" (nothing) apart from an empty text, a difference `instantTranslateResult`
// relies on.
std::optional<QString> textOf(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

platform::DialogService& dialogs() { return platform::DialogService::instance(); }

}  // namespace

DetailStore::DetailStore(QObject* parent) : QObject(parent) {}

std::optional<AllWork> DetailStore::_computeCurrentDetail() const {
    // Read before the list is tested, so that a binding evaluating this depends on the index even
    // while `works` is empty. The result is a copy: later edits in `works` do not reach a caller
    // holding it.
    const int index = _currentIndex.value();
    if (works.isEmpty() || index < 0 || index >= works.size()) return std::nullopt;
    return works.at(index);
}

// A linear search: the first of several equal ids wins, and a work without an id matches nothing.
int DetailStore::indexOfWork(qint64 id) const {
    for (int i = 0; i < works.size(); ++i)
        if (works.at(i).id == id) return i;
    return -1;
}

// The key is 76 characters whatever the text's length: a 12-character prefix and 64 hex digits.
// The text is hashed as it stands, so one more space gives another key. Changing the prefix or the
// hash would orphan the marks already stored, and those texts would be sent again.
QString DetailStore::wordBookKey(const QString& text) {
    return QStringLiteral("__WORDBOOK__") +
           QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<> DetailStore::updateViewCount() {
    const std::optional<AllWork> work = currentDetail();
    if (!work || !work->id || *work->id <= 0) {
        platform::logLine(QStringLiteral("updateViewCount: 作品没有id"));
        co_return;
    }
    try {
        co_await ArticleRepository::updateViewCount(*work->id);
    } catch (const std::exception&) {
        // A view that could not be counted is not worth a message.
    }
}

QCoro::Task<TranslationResult> DetailStore::instantTranslateResult(QString text) {
    dialogs().showLoading(QStringLiteral("翻译中..."));
    const QString lang = Utils::isChinese(text) ? QStringLiteral("zh") : QStringLiteral("en");
    const QString target = lang == QStringLiteral("zh") ? QStringLiteral("en") : QStringLiteral("zh");
    // Starts out as the failure result; the error paths below only log and leave it untouched.
    TranslationResult result{text, false};
    try {
        const Json reply = co_await ArticleRepository::instantTranslate(lang, target, text);
        const std::optional<QString> data = reply.is_object() && reply.contains("data") ? textOf(reply["data"]) : std::nullopt;
        if (replyCode(reply) == 0 && data) {
            // Example: code 0 with "hello" gives {"hello", true}, code 0 without a text gives {"",
            // true}, and code 5 gives the input text with false.
            result = {*data, true};
        } else if (replyCode(reply) == 0) {
            result = {QString(), true};  // the server had no translation for it
        } else {
            platform::logLine(QStringLiteral("instantTranslate: code ") + QString::number(replyCode(reply)));
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("instantTranslate error: ") + QString::fromUtf8(e.what()));
    }
    // Placed after the handler so that one call closes the overlay for a reply and for an
    // exception.
    dialogs().dismissLoading();
    co_return result;
}

// Drops the `ok` flag, so the caller cannot tell a failure from a translation equal to the input.
QCoro::Task<QString> DetailStore::instantTranslate(QString text) {
    const TranslationResult result = co_await instantTranslateResult(text);
    co_return result.text;
}

QCoro::Task<QString> DetailStore::translate() {
    const std::optional<AllWork> work = currentDetail();
    if (!work || !work->id || *work->id <= 0) {
        platform::logLine(QStringLiteral("translate: 作品没有id"));
        co_return QString();
    }
    const qint64 id = *work->id;
    // A work without text still sends the request, with an empty string.
    const QString text = work->wenAn.value_or(QString());
    dialogs().showLoading(QStringLiteral("翻译中..."));
    QString result;
    try {
        const Json reply = co_await ArticleRepository::translate(id, text);
        if (replyCode(reply) == 0 && reply.contains("data") && reply["data"].is_object() && reply["data"].contains("descTran"))
            result = textOf(reply["data"]["descTran"]).value_or(QString());
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("translate error: ") + QString::fromUtf8(e.what()));
    }
    dialogs().dismissLoading();
    co_return result;
}

// Works silently: no overlay and no toast, so the caller has to react to the empty result itself.
QCoro::Task<QString> DetailStore::imageGen(QString wenAn, QString category, QString source) {
    try {
        const Json reply = co_await AiRepository::aliImageGen(wenAn, category, source);
        if (replyCode(reply) != 0 || !reply.contains("data")) co_return QString();
        co_return textOf(reply["data"]).value_or(QString());
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("imageGen error: ") + QString::fromUtf8(e.what()));
    }
    co_return QString();
}

QCoro::Task<> DetailStore::addTextToWork(ToWork work, bool showToast) {
    const QString text = work.wenAn.value_or(QString());
    const QString key = wordBookKey(text);
    SPUtil* prefs = SPUtil::instance();
    std::optional<QString> mark;
    try {
        // Only the presence of the mark counts, not its value.
        mark = prefs->get<QString>(key);
    } catch (const std::exception&) {
        mark.reset();  // a value of another kind under our key: not our mark
    }
    if (mark) {
        platform::logLine(QStringLiteral("已经添加过了"));
        // A text added earlier gets the same success message as a new one, without a request.
        if (showToast) dialogs().toast(QStringLiteral("添加成功"));
        co_return;
    }
    platform::logLine(QStringLiteral("正在添加"));
    try {
        const Json reply = co_await ArticleRepository::addTextToWork(work);
        if (replyCode(reply) != 0) {
            // Shown even when `showToast` is false: that flag silences the success message only.
            dialogs().toast(QStringLiteral("更新失败"));
            co_return;
        }
        prefs->setString(key, QStringLiteral("1"));
        if (showToast) dialogs().toast(QStringLiteral("添加成功"));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("addTextToWork error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DetailStore::copyToWork(CopyWork work) {
    dialogs().showLoading();
    try {
        const Json reply = co_await ArticleRepository::copyWork(work);
        // The overlay is closed before the toast is shown, and again in the handler for a request
        // that threw.
        dialogs().dismissLoading();
        dialogs().toast(replyCode(reply) == 0 ? QStringLiteral("复制到Demo成功") : QStringLiteral("复制到Demo失败"));
    } catch (const std::exception& e) {
        dialogs().dismissLoading();
        platform::logLine(QStringLiteral("copyToWork error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> DetailStore::changeCate(QString cateName, QPointer<QWidget> reader) {
    const std::optional<AllWork> work = currentDetail();
    if (!work || !work->id || *work->id <= 0) {
        dialogs().toast(QStringLiteral("更新失败"));
        co_return false;
    }
    // Taken before the first wait, so the request and the event name the same work even if the
    // reader moves to another one meanwhile.
    const qint64 id = *work->id;
    dialogs().showLoading();
    Json reply;
    try {
        reply = co_await CategoryRepository::changeCate(id, cateName);
    } catch (const std::exception& e) {
        dialogs().dismissLoading();
        platform::logLine(QStringLiteral("changeCate error: ") + QString::fromUtf8(e.what()));
        // A request that threw returns false with a log line only; a refusal by the server, below,
        // also shows a toast.
        co_return false;
    }
    dialogs().dismissLoading();
    if (replyCode(reply) != 0) {
        dialogs().toast(QStringLiteral("更新失败"));
        co_return false;
    }
    // The steps run in order: the toast is awaited, 100 ms pass, listeners get the event, and the
    // page closes last. `works` is not changed here, so the new category reaches others through
    // the event.
    co_await dialogs().showToast(QStringLiteral("更新成功"));
    co_await platform::delay(100);
    AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("event"), QStringLiteral("categoryChanged")},
                                            {QStringLiteral("cateName"), cateName},
                                            {QStringLiteral("workId"), id}});
    // The page may have been destroyed during the waits; the `QPointer` is null then and nothing
    // is popped.
    if (reader) {
        if (platform::Navigator* nav = platform::Navigator::of(reader)) nav->popPage(reader);
    }
    co_return true;
}

QString DetailStore::toString() const {
    const std::optional<AllWork> work = currentDetail();
    const QString detail = work ? QString::fromStdString(work->toJson().dump()) : QStringLiteral("null");
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // The first `arg` call fills the nine lowest markers, %1 to %9, and the second the remaining
    // %10 to %12. A new field must keep its marker number and its argument position in step.
    return QStringLiteral("initImging: %1,\nisFav: %2,\nalpha: %3,\ncurrentIndex: %4,\nshowBanner: %5,\nadloadSuccess: %6,\n"
                          "alertShow: %7,\nshowSliderGif: %8,\ntimeString: %9,\ntimeStringLunar: %10,\nresultText: %11,\n"
                          "currentDetail: %12")
        .arg(flag(initImging()), flag(isFav()), QString::number(alpha()), QString::number(currentIndex()), flag(showBanner()),
             flag(adloadSuccess()), flag(alertShow()), flag(showSliderGif()), timeString())
        .arg(timeStringLunar(), resultText(), detail);
}

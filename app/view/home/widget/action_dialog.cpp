/*
 * Builds a grid of titled buttons for one work and runs the action whose title was clicked. The
 * title is the key: _fillItems writes it on the button and _action compares it with the same
 * localised texts. The work and callbacks are copied before an action suspends, because the sheet
 * may be gone when the action resumes. Edits go from applyEdit, which decides what changed, to
 * _saveWork, which sends the work, announces it on the event bus and closes the editor. Server
 * replies count as successful when their code is 0.
 */
#include "view/home/widget/action_dialog.h"

#include <QDir>
#include <QGridLayout>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/article_repository.h"
#include "network/home_repository.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "tools/user_tools.h"
#include "utils/download_util.h"
#include "utils/tts_util.h"
#include "utils/utils.h"
#include "utils/utils2.h"
#include "view/home/widget/edit_wenan.h"
#include "widget/dialog.h"

namespace {

platform::DialogService& dialogs() { return platform::DialogService::instance(); }

// Gives -1 for a reply that is not an object, lacks "code" or holds a non-integer there. Callers
// test for 0, so a malformed or empty reply is handled like a refusal and the get call cannot
// throw on a wrong type.
qint64 codeOf(const nlohmann::ordered_json& reply) {
    return reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() ? reply["code"].get<qint64>() : -1;
}

bool present(const std::optional<QString>& v) { return v && !v->isEmpty(); }

// Takes a member pointer so that a title can be resolved before a localisation is loaded, in which
// case the UTF-8 fallback is used. Buttons and _action must pass the same accessor and fallback
// for an item, or the click matches no branch.
QString text(QString (S::*accessor)() const, const char* fallback) {
    return S::hasCurrent() ? (S::current().*accessor)() : QString::fromUtf8(fallback);
}

}  // namespace

// Matches the marker anywhere in the category path, in simplified Chinese, traditional Chinese or
// English. The test is case sensitive, so "Audio Book" does not match. No category gives false.
bool ActionDialog::audioBookCategory(const std::optional<QString>& category) {
    if (!category) return false;
    return category->contains(QStringLiteral("有声课本")) || category->contains(QStringLiteral("有聲課本")) ||
           category->contains(QStringLiteral("audio book"));
}

ActionDialog::ActionDialog(const AllWork& work, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _work(work), _callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("actionDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 0, 30, 30);
    column->setSpacing(15);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("actionPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _grid = new QGridLayout(_panel);
    _grid->setContentsMargins(12, 12, 12, 12);
    _grid->setHorizontalSpacing(20);
    _grid->setVerticalSpacing(15);
    column->addWidget(_panel);
    auto* cancelPanel = new QWidget(this);
    cancelPanel->setObjectName(QStringLiteral("actionCancelPanel"));
    cancelPanel->setAttribute(Qt::WA_StyledBackground);
    auto* cancelLayout = new QVBoxLayout(cancelPanel);
    cancelLayout->setContentsMargins(12, 12, 12, 12);
    auto* cancel = new QPushButton(QStringLiteral("取消"), cancelPanel);
    cancel->setObjectName(QStringLiteral("actionCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancelLayout->addWidget(cancel);
    column->addWidget(cancelPanel);
    connect(cancel, &QPushButton::clicked, this, [this] { _close(); });
    // The id selectors keep the background and rounded corners on the two panels; a bare
    // declaration would also be inherited by the buttons inside them.
    ThemeStore::bind(this, [this, cancel] {
        const QString panelCss = QStringLiteral("background: %1; border-radius: 12px;").arg(ThemeColor::surface1.value().name());
        _panel->setStyleSheet(QStringLiteral("#actionPanel { %1 }").arg(panelCss));
        cancel->parentWidget()->setStyleSheet(QStringLiteral("#actionCancelPanel { %1 }").arg(panelCss));
        cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 16px; color: %1; padding: 8px; }")
                                  .arg(ThemeColor::colorRed.value().name()));
    });
    // Filled before the sheet is shown, so that it is placed at its full height.
    _fillItems();
}

// Collects the titles and icons first, then makes one button for each, so items() and the grid
// share the same order. Two entries depend on data: quoting the work needs a user with role 1, and
// the learnt entry changes its title with the status.
void ActionDialog::_fillItems() {
    QList<QMap<QString, QString>> items;
    auto add = [&](const QString& title, const char* icon) {
        items.append({{QStringLiteral("title"), title}, {QStringLiteral("icon"), QString::fromUtf8(icon)}});
    };
    add(text(&S::edit_work, "编辑作品"), "assets/images/light/edit.png");
    add(text(&S::quote_text, "引用文案"), "assets/images/light/copytext.png");
    add(text(&S::move_work, "移动作品"), "assets/images/light/ocr_img.png");
    const std::optional<UserInfo> user = UserTools::instance()->getUserData();
    if (user && user->role == 1) add(text(&S::quote_work, "引用作品"), "assets/images/light/copyimg.png");
    add(text(&S::delete_work, "删除作品"), "assets/images/light/report2.png");
    // Status 9 is the learnt state; any other status, or none, offers the marking title. _action
    // tests the same value to choose which status to send.
    if (_work.status == 9) add(text(&S::unMark_learnt, "取消标记学会"), "assets/images/light/mark_done.png");
    else add(text(&S::mark_learnt, "标记已学会"), "assets/images/light/mark_done.png");
    add(text(&S::like_us, "点赞我们"), "assets/images/light/faved.png");
    add(text(&S::download_audio, "下载音频"), "assets/images/light/download.png");
    // Printing comes with the document export; until then the sheet does not offer it.
    _items = items;
    _isAudioBook = audioBookCategory(_work.myWorkCategory);

    const int columns = 3;
    QWidget* host = dialogs().host();
    const int screenWidth = host ? host->width() : 800;
    // The host width is capped at 900 before the share is taken. A host 800 wide gives 0.33 * 700
    // = 231 and a button of 211; one 400 wide gives 99, and the lower bound below raises 79 to 80.
    const int itemWidth = int(0.33 * (std::min(screenWidth, 900) - 100));
    for (int i = 0; i < _items.size(); ++i) {
        const QString title = _items[i].value(QStringLiteral("title"));
        auto* b = new QToolButton(_panel);
        b->setObjectName(QStringLiteral("actionItem"));
        b->setProperty("title", title);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(QIcon(platform::Assets::path(_items[i].value(QStringLiteral("icon")))));
        b->setIconSize(QSize(40, 40));
        b->setText(title);
        b->setFixedWidth(std::max(80, itemWidth - 20));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; %1 padding: 4px; }")
                             .arg(ThemeText::body_14.withColor(ThemeColor::text1.value()).css()));
        // Fills the grid row by row: with three columns the fifth item, i = 4, lands in row 1,
        // column 1.
        _grid->addWidget(b, i / columns, i % columns);
        connect(b, &QToolButton::clicked, this, [this, title] { platform::fireAndForget(_action(title), "ActionDialog.action"); });
    }
}

void ActionDialog::_close() { dialogs().dismissContent(this); }

// The title is taken by value because it must live in the coroutine frame across the waits. A
// title that matches no branch does nothing. After a wait, code here uses the local copies, or
// checks self before touching the sheet.
QCoro::Task<> ActionDialog::_action(QString title) {
    QPointer<ActionDialog> self(this);
    const AllWork work = _work;
    const qint64 id = work.id.value_or(0);
    Callbacks callbacks = _callbacks;
    if (title == text(&S::edit_work, "编辑作品")) {
        _close();
        co_await platform::delay(200);
        TextModel model;
        // Edits the side of the text that is on display. An unset showSourceText is not equal to
        // false, so it selects the source text; applyEdit uses the same test and must agree, or
        // the edit would land in the other field.
        model.title = work.showSourceText == false ? work.wenAnTran : work.wenAn;
        model.x = work.articleX;
        model.y = work.articleY;
        model.color = work.fontColour;
        model.fontSize = work.fontSize.value_or(23);
        // The sheet has closed: the editor's save goes through a holder that outlives it.
        auto* editor = new EditWenan(model, audioBookCategory(work.myWorkCategory), {});
        QPointer<EditWenan> editorGuard(editor);
        // Set after construction because the callback needs a guarded pointer to the editor
        // itself. It captures the work by value and calls the static _saveWork, so nothing in it
        // refers to the sheet.
        editor->setOnSave([work, editorGuard](TextModel edited) {
            auto [changed, regenerate] = applyEdit(work, edited);
            platform::fireAndForget(_saveWork(changed, regenerate, QPointer<QWidget>(editorGuard.data())), "ActionDialog.saveWork");
        });
        dialogs().open(editor, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
        if (self) self->_editor = editor;
    } else if (title == text(&S::quote_text, "引用文案")) {
        _close();
        if (callbacks.onQuoteText) callbacks.onQuoteText();
    } else if (title == text(&S::move_work, "移动作品")) {
        _close();
        // The wait lets the closing proceed before the reader reacts. The callback is called from
        // the local copy, so it still works if the sheet was destroyed meanwhile.
        co_await platform::delay(0);
        if (callbacks.onMove) callbacks.onMove();
    } else if (title == text(&S::quote_work, "引用作品")) {
        _close();
        if (callbacks.onQuoteWork) callbacks.onQuoteWork();
    } else if (title == text(&S::delete_work, "删除作品")) {
        // The sheet stays open behind the question and while the request runs. It is dismissed
        // once the server answers 0, and the reader's callback follows; on an exception or another
        // code both are skipped.
        showConfirmDialog(
            [self, id, callbacks] {
                // The work id, sheet pointer and callbacks are passed as arguments, not captured.
                // Arguments are copied into the coroutine frame, while captures belong to the
                // temporary lambda object, which is gone by the time the request resumes.
                platform::fireAndForget(
                    [](QPointer<ActionDialog> sheet, qint64 workId, Callbacks cb) -> QCoro::Task<> {
                        nlohmann::ordered_json reply;
                        try {
                            reply = co_await HomeRepository::delMyWork(workId);
                        } catch (const std::exception& e) {
                            platform::logLine(QStringLiteral("delMyWork error: ") + QString::fromUtf8(e.what()));
                            co_return;
                        }
                        if (codeOf(reply) != 0) {
                            platform::logLine(QStringLiteral("删除失败: ") + QString::fromStdString(reply.dump()));
                            co_return;
                        }
                        if (sheet) dialogs().dismissContent(sheet);
                        co_await platform::delay(0);
                        if (cb.onDeleted) cb.onDeleted();
                    }(self, id, callbacks),
                    "ActionDialog.delete");
            },
            this, QStringLiteral("确定删除该作品"));
    } else if (title == text(&S::mark_learnt, "标记已学会") || title == text(&S::unMark_learnt, "取消标记学会")) {
        // Read from the copy before closing, since it picks both the question and the new status:
        // 10 when a learnt work is unmarked, 9 when it is marked. The sheet is closed before the
        // question appears, so the question gets no parent widget and its callback does not refer
        // to the sheet.
        const bool unmark = work.status == 9;
        _close();
        showConfirmDialog(
            [id, unmark, callbacks] {
                platform::fireAndForget(
                    [](qint64 workId, qint64 status, Callbacks cb) -> QCoro::Task<> {
                        nlohmann::ordered_json reply;
                        try {
                            reply = co_await ArticleRepository::changeStatus(workId, status);
                        } catch (const std::exception&) {
                            co_return;
                        }
                        if (codeOf(reply) != 0) {
                            platform::logLine(QStringLiteral("changeStatus 失败: ") + QString::fromStdString(reply.dump()));
                            co_return;
                        }
                        if (cb.onMarked) cb.onMarked();
                    }(id, unmark ? 10 : 9, callbacks),
                    "ActionDialog.mark");
            },
            nullptr, unmark ? QStringLiteral("取消标记已学会？") : QStringLiteral("确定标记已学会？"));
    } else if (title == text(&S::like_us, "点赞我们")) {
        // The desktop has no store review page; the sheet stays open.
    } else if (title == text(&S::download_audio, "下载音频")) {
        showConfirmDialog(
            [self] {
                if (!self) return;
                // Records which action is waiting; onInterAdsFail starts the download for the
                // value 0. The initial -1 makes a call without a confirmed question do nothing.
                self->_pendingAdAction = 0;
                // No interstitial ad ever loads on the desktop: the guarded action runs at once.
                self->onInterAdsFail();
            },
            this, text(&S::tips_kanguanggao, "您需要看一个广告，才能继续，是否继续"));
    } else if (title == text(&S::print_work, "打印")) {
        _close();
        co_await platform::delay(0);
        if (callbacks.onPrint) callbacks.onPrint();
    }
}

void ActionDialog::onInterAdsFail() {
    if (_pendingAdAction == 0) platform::fireAndForget(_download(), "ActionDialog.download");
}

// Works on a copy and leaves the given work untouched. A new voice is needed when the work has
// audio in either language and the displayed text really changed: with audioEn set, "Hi" edited to
// "Hello" gives true, while saving "Hi" again gives false. A work with neither audio field set
// takes the text and gives false. The test is whether the field is set, so an empty audio name
// still counts as audio.
std::pair<AllWork, bool> ActionDialog::applyEdit(const AllWork& work, const TextModel& model) {
    AllWork edited = work;
    bool regenerate = false;
    const bool translationSide = work.showSourceText == false;
    if (!work.audioEn && !work.audioZh) {
        if (translationSide) edited.wenAnTran = model.title;
        else edited.wenAn = model.title;
    } else if (translationSide) {
        // The comparison has to come before the assignment, which would make both sides equal.
        regenerate = edited.wenAnTran != model.title;
        edited.wenAnTran = model.title;
    } else if (edited.wenAn != model.title) {
        edited.wenAn = model.title;
        regenerate = true;
    }
    // The editor can veto the new voice; the text, size and colour are saved all the same.
    if (model.skipAudioUpdate == true) regenerate = false;
    edited.fontSize = model.fontSize.value_or(18);
    edited.fontColour = model.color;
    return {edited, regenerate};
}

// Uses the sheet's own work and the editor it remembered, unlike the callback given to the editor,
// which carries both itself.
QCoro::Task<> ActionDialog::saveEdit(TextModel model) {
    auto [edited, regenerate] = applyEdit(_work, model);
    co_await _saveWork(edited, regenerate, _editor);
}

// Static, with parameters by value, so a save can finish after the sheet is destroyed. The loading
// display must be dismissed on both the failing and the normal path. On failure the function
// returns early: no event is fired and the editor stays open with the typed text.
QCoro::Task<> ActionDialog::_saveWork(AllWork edited, bool regenerate, QPointer<QWidget> editor) {
    dialogs().showLoading();
    nlohmann::ordered_json reply;
    try {
        reply = co_await ArticleRepository::updateArticle(edited);
    } catch (const std::exception& e) {
        dialogs().dismissLoading();
        platform::logLine(QStringLiteral("updateArticle error: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    dialogs().dismissLoading();
    if (codeOf(reply) != 0) {
        dialogs().toast(QStringLiteral("更新失败"));
        co_return;
    }
    co_await dialogs().showToast(QStringLiteral("更新成功"), 800);
    // Fired after the server accepted the change, and before the stored audio is removed, so
    // listeners receive the edited work as it was sent.
    AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("work"), QVariant::fromValue(edited)},
                                            {QStringLiteral("type"), QStringLiteral("updateWenAn")}});
    if (regenerate) {
        platform::logLine(QStringLiteral("正在重新生成音频：action_dialog"));
        TTSUtil tts;
        // The local mp3 speaks the old text, so it is removed when the displayed text changed.
        co_await tts.removeLocalMp3(edited);
    }
    co_await platform::delay(500);
    // The pupil may have closed the editor during the waits above; the guarded pointer is null
    // then and there is nothing to dismiss.
    if (editor) dialogs().dismissContent(editor);
}

// The source text decides the language, not the displayed side. Chinese text with Chinese audio
// gives "zh"; Chinese text without it falls back to the English audio. Text that is not Chinese
// and has just Chinese audio gives nothing. Empty names count as absent.
std::optional<std::pair<QString, QString>> ActionDialog::audioToFetch(const AllWork& work) {
    const bool chinese = Utils::isChinese(work.wenAn.value_or(QString()));
    if (chinese && present(work.audioZh)) return std::make_pair(*work.audioZh, QStringLiteral("zh"));
    if (present(work.audioEn)) return std::make_pair(*work.audioEn, QStringLiteral("en"));
    return std::nullopt;
}

// A name such as "my day" becomes "my%20day.mp3". Encoding by segment also turns a "/" in the name
// into "%2F", so it cannot add a path level. The encoded bytes are ASCII, which makes the Latin-1
// conversion lossless.
QString ActionDialog::audioAddress(const QString& fileName) {
    QString name = fileName;
    if (!name.endsWith(QStringLiteral(".mp3"))) name += QStringLiteral(".mp3");
    auto seg = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    return AppConfig::currentServer() + QStringLiteral("/playerbgimages/") + seg(QStringLiteral("泊岩用户上传")) +
           QStringLiteral("/Audio/") + seg(name);
}

// Copies the work first and uses no member after a wait, so the download can outlive the sheet.
// The local file name is derived from the work id, user id and language, so the two languages of
// one work are looked up separately.
QCoro::Task<> ActionDialog::_download() {
    const AllWork work = _work;
    const std::optional<std::pair<QString, QString>> audio = audioToFetch(work);
    if (!audio) {
        dialogs().toast(QStringLiteral("下载失败"));
        co_return;
    }
    const QString fileName = Utils2::getLocalFileName(work.id.value_or(0), work.userId.value_or(0), audio->second);
    // A file already on disk ends the action here, before the loading display is shown.
    if (const std::optional<QString> existing = co_await DownloadUtil::checkIfExist(fileName)) {
        dialogs().toast(QStringLiteral("已下载到本地") + *existing);
        co_return;
    }
    dialogs().showLoading(QStringLiteral("下载中..."));
    std::optional<QString> file;
    try {
        file = co_await DownloadUtil().downloadAudio(audioAddress(audio->first), fileName);
    } catch (const std::exception& e) {
        // The exception is logged and leaves file empty, so control reaches the same dismissal and
        // failure message as a download that returned nothing.
        platform::logLine(QStringLiteral("downloadAudio error: ") + QString::fromUtf8(e.what()));
    }
    dialogs().dismissLoading();
    dialogs().toast(file ? QStringLiteral("已下载到本地") : QStringLiteral("下载失败"));
}

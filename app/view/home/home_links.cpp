/*
 * Opens the pages the study home leads to, each through one static function that turns its
 * parameters into a link name, string arguments and a factory for the page. A shared helper
 * reports the name and arguments to the observer, then builds the page on the global navigator.
 * The observer and the demo source are replaceable hooks kept in function-local statics, so one
 * that is set stays in force until it is replaced.
 */
#include "view/home/home_links.h"

#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "services/demo_service.h"
#include "view/ai_publish/ai_publish_page.h"
#include "view/auth/auth_widget.h"
#include "view/scan_ai/choose_page.h"
#include "view/demo/demo_video_player_page.h"
#include "view/home/detail_page.h"
#include "view/mine/mywork_list.h"
#include "view/pdf/learning_content_page.h"
#include "view/pdf/my_pdf_viewer.h"
#include "view/player/audio_list_page.h"

namespace {

// Tells a watching test what was opened, then shows the page on the application's navigator.
void open(const QString& link, const QStringList& arguments, const std::function<QWidget*()>& make) {
    // The report comes before the navigator is looked up, so a request is seen even when no page
    // can be shown.
    if (auto& watch = HomeLinks::observer()) watch(link, arguments);
    // The factory runs only when there is a navigator; otherwise no page is built that nobody
    // would own.
    if (auto* navigator = platform::Navigator::global()) navigator->open(make());
}

// Takes a request for which no page is built, such as an index outside the list: it is logged and
// reported with the same arguments.
void asked(const QString& link, const QStringList& arguments) {
    platform::logLine(QStringLiteral("open ") + link + QStringLiteral(" (") + arguments.join(QStringLiteral(", ")) +
                      QStringLiteral("): not available in this build"));
    if (auto& watch = HomeLinks::observer()) watch(link, arguments);
}

// Keeps an unset option apart from a false one: the reported argument is "null", "true" or
// "false".
QString flag(std::optional<bool> value) {
    return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

}  // namespace

// Returns a reference, so assigning through the call installs the observer; until then it is empty
// and tests false.
HomeLinks::Observer& HomeLinks::observer() {
    static Observer watch;
    return watch;
}

HomeLinks::DemoSource& HomeLinks::demoSource() {
    static DemoSource source;
    return source;
}

void HomeLinks::openDetail(const QList<AllWork>& list, int index, std::optional<bool> showAuth,
                           std::optional<bool> hideWenan, std::optional<bool> hideAction) {
    // The range test guards the element access. With index 3 in a list of 3 the id is reported as
    // -1, as it is for a work without an id.
    const qint64 id = index >= 0 && index < list.size() ? list[index].id.value_or(-1) : -1;
    const QStringList arguments{QString::number(index), QString::number(id), QString::number(list.size()),
                                flag(showAuth), flag(hideWenan), flag(hideAction)};
    if (index < 0 || index >= list.size()) return asked(QStringLiteral("DetailPage"), arguments);
    open(QStringLiteral("DetailPage"), arguments,
         [=] { return new DetailPage(index, list, showAuth, hideWenan, hideAction); });
}

void HomeLinks::openAuthorWorks(const AllWork& work) {
    open(QStringLiteral("MyworkListPage"), {QString::number(work.userId.value_or(0))},
         [work] { return new MyworkListPage(work); });
}

void HomeLinks::openAudioList(const QString& keys) {
    open(QStringLiteral("AudioListPage"), {keys}, [keys] { return new AudioListPage(keys); });
}

void HomeLinks::openChoose(const QString& photoPath, const QString& base64, const QString& categoryName,
                           qint64 categoryId) {
    // Only the length of the image text is reported, while the page gets the whole string.
    open(QStringLiteral("ChoosePage"), {photoPath, QString::number(base64.size()), categoryName, QString::number(categoryId)},
         [=] { return new ChoosePage(photoPath, base64, categoryName, categoryId); });
}

void HomeLinks::openAiPublish(const QStringList& tags) {
    open(QStringLiteral("AiPublishPage"), tags, [tags] { return new AiPublishPage(tags); });
}

void HomeLinks::openPdfViewer(const QString& path, int page) {
    open(QStringLiteral("MyPdfViewer"), {path, QString::number(page)}, [path, page] { return new MyPdfViewer(path, page); });
}

void HomeLinks::openTextbookLibrary() {
    open(QStringLiteral("LearningContentPage"), {}, [] { return new LearningContentPage(); });
}

void HomeLinks::openLogin() {
    open(QStringLiteral("AuthWidget"), {}, [] { return new AuthWidget(); });
}

void HomeLinks::openDemoVideo(const DemoVideo& demo) {
    open(QStringLiteral("DemoVideoPlayerPage"), {demo.videoFileName.value_or(QString())},
         [demo] { return new DemoVideoPlayerPage(demo); });
}

QCoro::Task<QList<DemoVideo>> HomeLinks::loadIntroDemos() {
    // An installed source replaces the service entirely: even an empty result is returned as it
    // is.
    if (auto& source = demoSource()) co_return co_await source();
    co_return co_await DemoService::loadIntroDemos();
}

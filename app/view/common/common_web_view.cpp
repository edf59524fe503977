#include "view/common/common_web_view.h"

#include <QDesktopServices>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "network/base/http_client.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/url_launcher.h"
#include "view/mine/mine_widgets.h"

namespace {
bool webAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) && !url.host().isEmpty();
}
}  // namespace

CommonWebView::CommonWebView(QString url, QString title, QWidget* parent)
    : QWidget(parent), _url(std::move(url)), _title(std::move(title)) {
    setObjectName(QStringLiteral("commonWebView"));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* open = new QPushButton(QStringLiteral("⇱"));
    open->setObjectName(QStringLiteral("webViewOpenInBrowser"));
    open->setToolTip(QStringLiteral("在浏览器中打开"));
    open->setFlat(true);
    open->setFixedSize(40, 40);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 20px; border: none; background: transparent; }"));
    connect(open, &QPushButton::clicked, this, [this] {
        mine::guarded("open in browser", [this] {
            auto launcher = platform::Services::get<platform::UrlLauncher>();
            const QUrl target = _current.isValid() ? _current : QUrl(_url);
            if (!launcher || !launcher->launch(target)) {
                platform::logLine(QStringLiteral("Could not launch ") + target.toString());
                platform::DialogService::instance().toast(QStringLiteral("无法打开链接"));
            }
        });
    });
    auto* bar = mine::appBar(this, _title, QStringLiteral("webView"), open);
    // The back arrow first steps back within the page's own history.
    auto* back = bar->findChild<QPushButton*>(QStringLiteral("webViewBack"));
    disconnect(back, &QPushButton::clicked, nullptr, nullptr);
    connect(back, &QPushButton::clicked, this, [this] { _back(); });
    layout->addWidget(bar);

    _browser = new QTextBrowser(this);
    _browser->setObjectName(QStringLiteral("webViewBody"));
    _browser->setOpenLinks(false);
    _browser->setOpenExternalLinks(false);
    _browser->setFrameShape(QFrame::NoFrame);
    _browser->setPlainText(QStringLiteral("加载中..."));
    connect(_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = _current.resolved(link);
        if (link.hasFragment() && target.adjusted(QUrl::RemoveFragment) == _current.adjusted(QUrl::RemoveFragment)) {
            _browser->scrollToAnchor(link.fragment());
            return;
        }
        if (!webAddress(target)) return;  // mail, file and script links are not followed
        _history.append(_current);
        load(target);
    });
    ThemeStore::bind(_browser, [this] {
        _browser->setStyleSheet(QStringLiteral("QTextBrowser { background: white; color: #222; padding: 12px; }"));
    });
    layout->addWidget(_browser, 1);
    if (!load(QUrl(_url))) _browser->setPlainText(QStringLiteral("无法打开该地址"));
}

bool CommonWebView::load(const QUrl& url) {
    if (!webAddress(url)) return false;
    _current = url;
    _isLoading = true;
    platform::fireAndForget(_fetch(url, ++_serial), "web page");
    return true;
}

void CommonWebView::_back() {
    if (!_history.isEmpty()) {
        load(_history.takeLast());
        return;
    }
    if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
}

QCoro::Task<> CommonWebView::_fetch(QUrl url, quint64 serial) {
    QPointer<CommonWebView> self(this);
    HttpRequest request;
    request.url = url;
    request.receiveTimeoutMs = 30000;
    const HttpResponse response = co_await HttpClient::send(request);
    if (!self || serial != _serial) co_return;  // gone, or a newer page was asked for
    _isLoading = false;
    if (!response.ok()) {
        platform::logLine(QStringLiteral("web page failed: ") + url.toString() + QStringLiteral(" ") + response.error);
        _browser->setPlainText(QStringLiteral("页面加载失败"));
        co_return;
    }
    const QString text = QString::fromUtf8(response.body);
    // Scripts and embedded resources are never run or fetched: the browser only lays out.
    if (response.contentType.contains("html") || text.trimmed().startsWith(QLatin1Char('<')))
        _browser->setHtml(text);
    else
        _browser->setPlainText(text);
}

#include "network/base/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QThreadStorage>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <coroutine>
#include <optional>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <qcoro/qcoronetworkreply.h>

#include "platform/log/log.h"
#include "utils/system_library.h"

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

namespace {

// The proxies of a destination as the application's settings give them (an application proxy,
// else the system's configuration), kept for a few seconds per scheme, host and port: asking
// the system costs more than a request on a kept connection. A changed setting is seen
// once the kept answer is older than kRefreshMs.
class KeptProxyAnswers : public QNetworkProxyFactory {
public:
    static constexpr qint64 kRefreshMs = 10000;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QUrl url = query.url();
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(int(query.queryType()))
                                .arg(url.scheme(), url.host())
                                .arg(url.port(-1))
                                .arg(query.peerPort());
        const qint64 now = _clock.elapsed();
        auto it = _answers.find(key);
        if (it != _answers.end() && now - it->at < kRefreshMs) return it->proxies;
        if (_answers.size() > 64) _answers.clear();
        QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
        _answers.insert(key, {now, proxies});
        return proxies;
    }

private:
    struct Answer {
        qint64 at = 0;
        QList<QNetworkProxy> proxies;
    };
    QElapsedTimer _clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    QHash<QString, Answer> _answers;
};

QNetworkAccessManager* manager() {
    // One connection pool per thread (requests run on the UI thread), kept for the process.
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) {
        auto* nam = new QNetworkAccessManager();
        nam->setProxyFactory(new KeptProxyAnswers);  // the manager owns it
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        managers.setLocalData(nam);
    }
    return managers.localData();
}

QHttpMultiPart* buildForm(const MultipartForm& form, QString* error) {
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    static const QMimeDatabase mimes;
    for (const auto& f : form.fields) {
        QHttpPart part;
        const QByteArray name = f.name.toUtf8().replace('"', "%22");
        if (f.filePath.isEmpty()) {
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
            part.setBody(f.text.toUtf8());
        } else {
            auto* file = new QFile(f.filePath, multi);
            if (!file->open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(f.filePath);
                delete multi;
                return nullptr;
            }
            const QString fileName = f.fileName.isEmpty() ? QFileInfo(f.filePath).fileName() : f.fileName;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"") + name + "\"; filename=\"" + fileName.toUtf8().replace('"', "%22") + '"');
            part.setHeader(QNetworkRequest::ContentTypeHeader, mimes.mimeTypeForFile(f.filePath).name().toLatin1());
            part.setBodyDevice(file);
        }
        multi->append(part);
    }
    return multi;
}

}  // namespace

namespace {

// The extra certificates as the transport on the calling thread needs them, and a number that
// changes whenever the setting does (its connection pool is then replaced).
struct ExtraTrust {
    int generation = 0;
    QList<QByteArray> der;
};

ExtraTrust& extraTrust() {
    static ExtraTrust trust;
    return trust;
}

}  // namespace

QSslConfiguration HttpClient::sslConfiguration() {
    static QByteArray loadedFrom;
    static QSslConfiguration built;
    static bool ready = false;
    const QByteArray setting = qgetenv("FERROLUX_EXTRA_CA_CERTS");
    if (!ready || setting != loadedFrom) {
        // Pooled connections were verified against the old trust: drop them.
        if (ready) manager()->clearConnectionCache();
        loadedFrom = setting;
        QList<QSslCertificate> extra;
        for (const QByteArray& path : setting.split(':')) {
            if (path.isEmpty()) continue;
            const auto certs = QSslCertificate::fromPath(QString::fromLocal8Bit(path), QSsl::Pem);
            if (certs.isEmpty()) platform::logLine(QStringLiteral("No certificate in %1").arg(QString::fromLocal8Bit(path)));
            extra += certs;
        }
        // Built once per setting: every request shares it.
        built = QSslConfiguration::defaultConfiguration();
        if (!extra.isEmpty()) built.addCaCertificates(extra);
        ExtraTrust& trust = extraTrust();
        trust.der.clear();
        for (const QSslCertificate& c : extra) trust.der << c.toDer();
        ++trust.generation;
        ready = true;
    }
    return built;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The transport on the calling thread: libcurl's multi interface driven by this thread's event
// loop. Every socket curl watches gets socket notifiers, curl's one time-out a single-shot
// timer; a finished transfer resumes the coroutine that waits for it. One pool (multi handle,
// with its connections, name cache and TLS sessions) per thread, kept for the process and
// replaced when the extra trust changes.
//
// libcurl is opened on first use rather than linked: it brings the TLS and crypto libraries
// with it, which nothing before the shell's first frame needs.

struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_version_info) versionInfo = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_setopt) multiSetopt = nullptr;
    decltype(&curl_multi_add_handle) multiAdd = nullptr;
    decltype(&curl_multi_remove_handle) multiRemove = nullptr;
    decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_assign) multiAssign = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_share_init) shareInit = nullptr;
    decltype(&curl_share_setopt) shareSetopt = nullptr;
    decltype(&curl_share_cleanup) shareCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    // The TLS library curl uses, for adding the extra certificates to a connection's trust.
    decltype(&SSL_CTX_get_cert_store) ctxCertStore = nullptr;
    decltype(&X509_STORE_add_cert) storeAddCert = nullptr;
    decltype(&d2i_X509) d2iX509 = nullptr;
    decltype(&X509_free) x509Free = nullptr;
    // The system's certificates are in a hashed folder as well as in one file (see prepare()).
    bool hashedCaFolder = false;
    QString error;  // empty when usable
};

// Loaded and initialised once per process; an unusable library leaves every request to the
// toolkit's transport.
const CurlLibrary& curlLibrary() {
    static const CurlLibrary loaded = [] {
        CurlLibrary c;
        void* curl = system_library::open("libcurl.so.4");
        void* ssl = curl ? system_library::open(FERROLUX_LIBSSL_NAME) : nullptr;
        void* crypto = ssl ? system_library::open(FERROLUX_LIBCRYPTO_NAME) : nullptr;
        if (!curl || !ssl || !crypto) {
            c.error = QStringLiteral("cannot load libcurl: %1").arg(QString::fromLocal8Bit(dlerror()));
            return c;
        }
        auto resolve = [&](void* lib, auto& fn, const char* name) {
            if (!system_library::resolve(lib, fn, name) && c.error.isEmpty()) c.error = QStringLiteral("libcurl has no %1").arg(QLatin1String(name));
        };
        resolve(curl, c.globalInit, "curl_global_init");
        resolve(curl, c.versionInfo, "curl_version_info");
        resolve(curl, c.easyInit, "curl_easy_init");
        resolve(curl, c.easySetopt, "curl_easy_setopt");
        resolve(curl, c.easyGetinfo, "curl_easy_getinfo");
        resolve(curl, c.easyCleanup, "curl_easy_cleanup");
        resolve(curl, c.easyStrerror, "curl_easy_strerror");
        resolve(curl, c.multiInit, "curl_multi_init");
        resolve(curl, c.multiSetopt, "curl_multi_setopt");
        resolve(curl, c.multiAdd, "curl_multi_add_handle");
        resolve(curl, c.multiRemove, "curl_multi_remove_handle");
        resolve(curl, c.multiSocketAction, "curl_multi_socket_action");
        resolve(curl, c.multiInfoRead, "curl_multi_info_read");
        resolve(curl, c.multiAssign, "curl_multi_assign");
        resolve(curl, c.multiCleanup, "curl_multi_cleanup");
        resolve(curl, c.shareInit, "curl_share_init");
        resolve(curl, c.shareSetopt, "curl_share_setopt");
        resolve(curl, c.shareCleanup, "curl_share_cleanup");
        resolve(curl, c.slistAppend, "curl_slist_append");
        resolve(curl, c.slistFreeAll, "curl_slist_free_all");
        resolve(ssl, c.ctxCertStore, "SSL_CTX_get_cert_store");
        resolve(crypto, c.storeAddCert, "X509_STORE_add_cert");
        resolve(crypto, c.d2iX509, "d2i_X509");
        resolve(crypto, c.x509Free, "X509_free");
        if (!c.error.isEmpty()) return c;
        const curl_version_info_data* info = c.versionInfo(CURLVERSION_NOW);
        // Connect time-outs in milliseconds covering the handshake, protocol lists by name and
        // asynchronous name lookups, with the TLS library whose trust store is extended above.
        if (!info || info->version_num < 0x075500 || !(info->features & CURL_VERSION_ASYNCHDNS) || !info->ssl_version ||
            !QByteArray(info->ssl_version).startsWith("OpenSSL/")) {
            c.error = QStringLiteral("libcurl %1 with %2 is not usable")
                          .arg(QLatin1String(info ? info->version : "?"), QLatin1String(info && info->ssl_version ? info->ssl_version : "no TLS"));
            return c;
        }
        if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            c.error = QStringLiteral("libcurl did not initialise");
            return c;
        }
        if (CURL* probe = c.easyInit()) {
            char* folder = nullptr;
            c.easyGetinfo(probe, CURLINFO_CAPATH, &folder);
            c.hashedCaFolder = folder && *folder;
            c.easyCleanup(probe);
        }
        return c;
    }();
    static const bool reported = [] {
        if (!loaded.error.isEmpty())
            platform::logLine(QStringLiteral("HTTP: %1; requests go through the toolkit's transport").arg(loaded.error));
        return true;
    }();
    Q_UNUSED(reported);
    return loaded;
}

class CurlPool;

// One request on the thread's pool. Lives in the frame of the coroutine that waits for it.
struct CurlTransfer {
    explicit CurlTransfer(const CurlLibrary& l) : lib(l), easy(l.easyInit()) {}
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Bytes went in or out: the receive time-out starts again.
    void progressed() { sinceProgress.restart(); }
    void finish() {
        done = true;
        if (receiveTimer) receiveTimer->stop();
        if (waiter) std::exchange(waiter, {}).resume();
    }

    const CurlLibrary& lib;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QByteArray url, method, payload;
    QByteArray body, location;
    char errorText[CURL_ERROR_SIZE] = {};
    CURLcode result = CURLE_OK;
    bool done = false, receiveTimedOut = false;
    int receiveTimeoutMs = 0;
    curl_off_t uploaded = 0;
    QElapsedTimer sinceProgress;
    QTimer* receiveTimer = nullptr;  // goes with deleteLater: its own timeout may end the transfer
    CurlPool* pool = nullptr;
    std::coroutine_handle<> waiter;
};

// co_await of a named instance: resumes once the transfer is done.
class TransferDone {
public:
    explicit TransferDone(CurlTransfer* transfer) : _transfer(transfer) {}
    bool await_ready() const noexcept { return _transfer->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { _transfer->waiter = h; }
    void await_resume() const noexcept {}

private:
    CurlTransfer* _transfer;
};

class CurlPool : public QObject {
public:
    CurlPool(const CurlLibrary& lib, const ExtraTrust& trust) : _lib(lib), _generation(trust.generation) {
        _multi = lib.multiInit();
        _share = lib.shareInit();
        // Connections are shared by the multi handle; TLS sessions and names through the share.
        lib.shareSetopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        lib.shareSetopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        lib.multiSetopt(_multi, CURLMOPT_SOCKETFUNCTION, &CurlPool::onSocket);
        lib.multiSetopt(_multi, CURLMOPT_SOCKETDATA, this);
        lib.multiSetopt(_multi, CURLMOPT_TIMERFUNCTION, &CurlPool::onTimer);
        lib.multiSetopt(_multi, CURLMOPT_TIMERDATA, this);
        lib.multiSetopt(_multi, CURLMOPT_MAXCONNECTS, 16L);
        for (const QByteArray& der : trust.der) {
            const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
            if (X509* cert = lib.d2iX509(nullptr, &p, long(der.size()))) _extra.push_back(cert);
        }
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    // A request still running when the pool goes (the thread ends) is left unanswered: its
    // handle is taken back here, and nothing of it runs any more.
    ~CurlPool() override {
        for (CurlTransfer* t : std::exchange(_transfers, {})) {
            _lib.multiRemove(_multi, t->easy);
            _lib.easyCleanup(t->easy);
            t->easy = nullptr;
            t->pool = nullptr;
            if (t->receiveTimer) t->receiveTimer->stop();
        }
        _timer.stop();
        _lib.multiCleanup(_multi);
        for (Watch* w : std::exchange(_watches, {})) delete w;
        _lib.shareCleanup(_share);
        for (X509* c : _extra) _lib.x509Free(c);
    }

    int generation() const { return _generation; }

    // A replaced pool finishes what it runs, then goes.
    void retire() {
        _retired = true;
        goIfDone();
    }

    // Sets up what every request on this pool shares; false when curl refuses an option.
    bool prepare(CurlTransfer* t) {
        auto& lib = _lib;
        CURL* e = t->easy;
        bool ok = true;
        auto set = [&](CURLoption option, auto value) { ok = ok && lib.easySetopt(e, option, value) == CURLE_OK; };
        set(CURLOPT_SHARE, _share);
        set(CURLOPT_PRIVATE, static_cast<void*>(t));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_PROXY, "");  // the toolkit's proxy settings decided: no proxy
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // With both the system's file and its hashed folder, curl parses the whole file (about
        // 150 certificates, 40-90 ms here) for every new connection, on this thread. From the
        // hashed folder only the certificates a handshake needs are read.
        if (lib.hashedCaFolder) set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        if (!_extra.empty()) {
            set(CURLOPT_SSL_CTX_FUNCTION, &CurlPool::onSslContext);
            set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
            // Each connection's own trust store (not one kept across connections), so that the
            // extra certificates go only to it.
            lib.easySetopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        }
        set(CURLOPT_ERRORBUFFER, t->errorText);
        set(CURLOPT_HEADERFUNCTION, &CurlPool::onHeader);
        set(CURLOPT_HEADERDATA, static_cast<void*>(t));
        set(CURLOPT_WRITEFUNCTION, &CurlPool::onBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(t));
        return ok;
    }

    void start(CurlTransfer* t) {
        t->pool = this;
        _transfers.insert(t);
        t->progressed();
        if (t->receiveTimeoutMs > 0) {
            t->receiveTimer = new QTimer;
            t->receiveTimer->setSingleShot(true);
            QObject::connect(t->receiveTimer, &QTimer::timeout, this, [this, t] { checkReceiveTimeOut(t); });
            t->receiveTimer->start(t->receiveTimeoutMs);
        }
        // curl starts the transfer from its timer, on the event loop: the caller's continuation
        // never runs inside send() itself (a click handler, say), even when the answer is there
        // at once.
        if (_lib.multiAdd(_multi, t->easy) != CURLM_OK) {
            _transfers.remove(t);
            t->pool = nullptr;
            t->result = CURLE_FAILED_INIT;
            QTimer::singleShot(0, [t] { t->finish(); });
            goIfDone();
        }
    }

    // The transfer goes before it finished (its coroutine frame ends).
    void abandon(CurlTransfer* t) {
        if (!_transfers.remove(t)) return;
        _lib.multiRemove(_multi, t->easy);
        t->pool = nullptr;
        goIfDone();
    }

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read, write;
    };

    void goIfDone() {
        if (_retired && _transfers.isEmpty()) deleteLater();
    }

    void checkReceiveTimeOut(CurlTransfer* t) {
        const qint64 quiet = t->sinceProgress.elapsed();
        if (quiet < t->receiveTimeoutMs) {
            t->receiveTimer->start(int(t->receiveTimeoutMs - quiet));
            return;
        }
        t->receiveTimedOut = true;
        abandon(t);
        t->finish();
    }

    void act(curl_socket_t socket, int events) {
        int running = 0;
        _lib.multiSocketAction(_multi, socket, events, &running);
        // Done transfers first leave the multi handle; then their coroutines go on.
        QList<CurlTransfer*> finished;
        int left = 0;
        while (CURLMsg* msg = _lib.multiInfoRead(_multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            _lib.easyGetinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            auto* t = static_cast<CurlTransfer*>(priv);
            const CURLcode result = msg->data.result;  // the message goes with the removal
            _lib.multiRemove(_multi, msg->easy_handle);
            if (t && _transfers.remove(t)) {
                t->result = result;
                t->pool = nullptr;
                finished << t;
            }
        }
        for (CurlTransfer* t : finished) t->finish();
        if (!finished.isEmpty()) goIfDone();
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void* socketp) {
        auto* self = static_cast<CurlPool*>(userp);
        auto* w = static_cast<Watch*>(socketp);
        if (what == CURL_POLL_REMOVE) {
            if (w) {
                self->_watches.remove(socket);
                // Its own notifier may be the one signalling now: let it go afterwards.
                for (auto* n : {w->read.release(), w->write.release()})
                    if (n) {
                        n->setEnabled(false);
                        n->deleteLater();
                    }
                delete w;
            }
            return 0;
        }
        if (!w) {
            w = new Watch;
            self->_watches.insert(socket, w);
            self->_lib.multiAssign(self->_multi, socket, w);
        }
        auto watch = [self, socket](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, bool on, int event) {
            if (!on) {
                if (n) n->setEnabled(false);
                return;
            }
            if (!n) {
                n = std::make_unique<QSocketNotifier>(socket, type);
                QObject::connect(n.get(), &QSocketNotifier::activated, self, [self, socket, event] { self->act(socket, event); });
            }
            n->setEnabled(true);
        };
        watch(w->read, QSocketNotifier::Read, what & CURL_POLL_IN, CURL_CSELECT_IN);
        watch(w->write, QSocketNotifier::Write, what & CURL_POLL_OUT, CURL_CSELECT_OUT);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* userp) {
        auto* self = static_cast<CurlPool*>(userp);
        if (timeoutMs < 0)
            self->_timer.stop();
        else
            self->_timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    static CURLcode onSslContext(CURL*, void* sslContext, void* userp) {
        auto* self = static_cast<CurlPool*>(userp);
        X509_STORE* store = self->_lib.ctxCertStore(static_cast<SSL_CTX*>(sslContext));
        for (X509* c : self->_extra) self->_lib.storeAddCert(store, c);
        return CURLE_OK;
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* userp) {
        auto* t = static_cast<CurlTransfer*>(userp);
        const size_t length = size * n;
        t->progressed();
        const QByteArrayView line(data, qsizetype(length));
        if (line.startsWith("HTTP/"))
            t->location.clear();  // a new answer (after an interim one) begins
        else if (length > 9 && qstrnicmp(data, "location:", 9) == 0)
            t->location = QByteArray(data + 9, qsizetype(length - 9)).trimmed();
        return length;
    }

    static size_t onBody(char* data, size_t size, size_t n, void* userp) {
        auto* t = static_cast<CurlTransfer*>(userp);
        t->body.append(data, qsizetype(size * n));
        t->progressed();
        return size * n;
    }

public:
    static int onUpload(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto* t = static_cast<CurlTransfer*>(userp);
        if (sent != t->uploaded) {
            t->uploaded = sent;
            t->progressed();
        }
        return 0;
    }

private:
    const CurlLibrary& _lib;
    const int _generation;
    CURLM* _multi = nullptr;
    CURLSH* _share = nullptr;
    QTimer _timer;
    QSet<CurlTransfer*> _transfers;
    QHash<curl_socket_t, Watch*> _watches;
    std::vector<X509*> _extra;
    bool _retired = false;
};

CurlTransfer::~CurlTransfer() {
    if (pool) pool->abandon(this);
    if (receiveTimer) {
        receiveTimer->stop();
        receiveTimer->deleteLater();
    }
    if (easy) lib.easyCleanup(easy);
    if (headers) lib.slistFreeAll(headers);
}

// The calling thread's pool for the present trust; a pool of an older trust is replaced (its
// connections were verified against the old trust).
CurlPool* curlPool(const CurlLibrary& lib) {
    struct Pools {
        QPointer<CurlPool> current;
        QList<QPointer<CurlPool>> retired;
        ~Pools() {
            delete current.data();
            for (const auto& p : retired) delete p.data();
        }
    };
    static QThreadStorage<Pools*> pools;
    if (!pools.hasLocalData()) pools.setLocalData(new Pools);
    Pools* p = pools.localData();
    const ExtraTrust& trust = extraTrust();
    if (p->current && p->current->generation() != trust.generation) {
        p->retired.removeIf([](const auto& r) { return r.isNull(); });
        p->retired << p->current;
        p->current->retire();
        p->current = nullptr;
    }
    if (!p->current) p->current = new CurlPool(lib, trust);
    return p->current;
}

// Whether the application's proxy settings send this address straight to the server.
bool goesDirect(const QUrl& url) {
    const QList<QNetworkProxy> proxies = manager()->proxyFactory()->queryProxy(QNetworkProxyQuery(url));
    if (proxies.isEmpty()) return true;
    switch (proxies.first().type()) {
    case QNetworkProxy::NoProxy:
        return true;
    case QNetworkProxy::DefaultProxy: {
        const QNetworkProxy::ProxyType app = QNetworkProxy::applicationProxy().type();
        return app == QNetworkProxy::NoProxy || app == QNetworkProxy::DefaultProxy;
    }
    default:
        return false;
    }
}

constexpr int kMaxRedirects = 20;

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QCoro::Task<HttpResponse> sendFollowingRedirects(HttpRequest request, int redirectsLeft);

// The request a redirect answer asks for, or nothing when it asks for none. Redirects are
// followed here rather than by the network layer, which would copy every header to the new
// address: the authorisation goes only to the origin it was meant for.
std::optional<HttpRequest> redirected(const HttpRequest& request, int status, const QVariant& location, QString* error) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    if (!location.isValid()) return std::nullopt;
    const QUrl target = request.url.resolved(location.toUrl());
    if (!target.isValid() || (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))) {
        *error = QStringLiteral("redirect to an unusable address");
        return std::nullopt;
    }
    if (request.url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        *error = QStringLiteral("redirect from https to http refused");
        return std::nullopt;
    }
    HttpRequest next = request;
    next.url = target;
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
        next.method = "GET";
        next.body = std::monostate();
        next.headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    }
    if (!sameOrigin(request.url, target))
        next.headers.removeIf([](const auto& h) {
            return h.first.compare("Authorization", Qt::CaseInsensitive) == 0 || h.first.compare("Cookie", Qt::CaseInsensitive) == 0;
        });
    return next;
}

// One request without following redirects: the answer, and where it redirects to.
struct Hop {
    HttpResponse out;
    QVariant location;        // the Location header, when there is one
    bool mayRedirect = false;  // a complete answer, whose redirect may be followed
};

QByteArray jsonPayload(const HttpRequest& request) {
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&request.body); json && !json->is_null())
        return QByteArray::fromStdString(json->dump());
    return {};
}

QCoro::Task<Hop> sendThroughToolkit(const HttpRequest& request) {
    Hop hop;
    HttpResponse& out = hop.out;
    QNetworkRequest req(request.url);
    req.setSslConfiguration(HttpClient::sslConfiguration());
    req.setTransferTimeout(request.receiveTimeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [k, v] : request.headers) req.setRawHeader(k, v);

    const QByteArray payload = jsonPayload(request);
    QHttpMultiPart* form = nullptr;
    if (!payload.isEmpty()) {
        if (request.header("Content-Type").isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    } else if (const auto* mf = std::get_if<MultipartForm>(&request.body)) {
        QString error;
        form = buildForm(*mf, &error);
        if (!form) {
            out.error = error;
            co_return hop;
        }
    }

    QNetworkReply* reply = form ? manager()->sendCustomRequest(req, request.method, form)
                                : manager()->sendCustomRequest(req, request.method, payload);
    if (form) form->setParent(reply);
    QPointer<QNetworkReply> guard(reply);

    // Connection time-out: the request must be on its way (connected, TLS done) in time.
    bool connectTimedOut = false;
    QTimer* connectTimer = nullptr;
    if (request.connectTimeoutMs > 0) {
        connectTimer = new QTimer(reply);
        connectTimer->setSingleShot(true);
        QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, &connectTimedOut] {
            connectTimedOut = true;
            reply->abort();
        });
        auto stop = [connectTimer] { connectTimer->stop(); };
        QObject::connect(reply, &QNetworkReply::encrypted, connectTimer, stop);
        QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, stop);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, stop);
        // A long upload is connected once its first bytes have gone out.
        QObject::connect(reply, &QNetworkReply::uploadProgress, connectTimer, [connectTimer](qint64 sent, qint64) {
            if (sent > 0) connectTimer->stop();
        });
        connectTimer->start(request.connectTimeoutMs);
    }

    if (!reply->isFinished()) co_await reply;
    if (!guard) {
        out.error = QStringLiteral("request cancelled");
        co_return hop;
    }
    if (connectTimer) connectTimer->stop();

    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    hop.mayRedirect = !connectTimedOut && reply->error() == QNetworkReply::NoError;
    hop.location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    out.body = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.finalUrl = reply->url();
    if (connectTimedOut)
        out.error = QStringLiteral("connection timed out after %1 ms").arg(request.connectTimeoutMs);
    else if (reply->error() == QNetworkReply::OperationCanceledError && out.status == 0)
        out.error = QStringLiteral("receive timed out after %1 ms").arg(request.receiveTimeoutMs);
    else if (reply->error() != QNetworkReply::NoError)
        out.error = reply->errorString();
    reply->deleteLater();
    co_return hop;
}

QCoro::Task<Hop> sendDirect(const HttpRequest& request, const CurlLibrary& lib) {
    Hop hop;
    HttpResponse& out = hop.out;
    out.finalUrl = request.url;
    CurlTransfer transfer(lib);
    if (!transfer.easy) {
        out.error = QStringLiteral("cannot start a request");
        co_return hop;
    }
    CurlPool* pool = curlPool(lib);
    bool ready = pool->prepare(&transfer);
    CURL* e = transfer.easy;
    auto set = [&](CURLoption option, auto value) { ready = ready && lib.easySetopt(e, option, value) == CURLE_OK; };

    transfer.url = request.url.toEncoded();
    set(CURLOPT_URL, transfer.url.constData());
    // What the toolkit's transport asks for, and decodes, as well.
    set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // 0: none. curl's own 0 would mean its default of 300 s.
    set(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs > 0 ? long(request.connectTimeoutMs) : long(INT_MAX));
    transfer.receiveTimeoutMs = request.receiveTimeoutMs;

    transfer.payload = jsonPayload(request);
    const bool json = !transfer.payload.isEmpty();
    curl_slist* headers = nullptr;
    auto addHeader = [&](const QByteArray& line) {
        if (curl_slist* more = lib.slistAppend(headers, line.constData()))
            headers = more;
        else
            ready = false;
    };
    for (const auto& [k, v] : request.headers) {
        if (v.isNull()) continue;
        // "Name;" is curl's way of sending a header with an empty value.
        addHeader(v.isEmpty() ? k + ';' : k + ": " + v);
    }
    if (json && request.header("Content-Type").isEmpty()) addHeader("Content-Type: application/json; charset=utf-8");
    addHeader("Expect:");  // no waiting for a "100 Continue" before a body
    transfer.headers = headers;
    set(CURLOPT_HTTPHEADER, headers);

    transfer.method = request.method;  // sent as given, as the toolkit's transport does
    const QByteArray& method = transfer.method;
    if (json || method == "POST" || method == "PUT" || method == "PATCH") {
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.payload.size()));
        set(CURLOPT_POSTFIELDS, transfer.payload.constData());
        if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.constData());
        if (json) {
            set(CURLOPT_NOPROGRESS, 0L);
            set(CURLOPT_XFERINFOFUNCTION, &CurlPool::onUpload);
            set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
        }
    } else if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (!ready) {
        out.error = QStringLiteral("cannot set up the request to %1").arg(request.url.toDisplayString());
        co_return hop;
    }

    pool->start(&transfer);
    TransferDone done(&transfer);
    co_await done;

    if (!transfer.easy) {
        out.error = QStringLiteral("request cancelled");
        co_return hop;
    }
    long status = 0;
    lib.easyGetinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* contentType = nullptr;
    lib.easyGetinfo(e, CURLINFO_CONTENT_TYPE, &contentType);
    out.status = int(status);
    out.body = std::move(transfer.body);
    if (contentType) out.contentType = QByteArray(contentType);
    if (!transfer.location.isEmpty()) hop.location = QUrl::fromEncoded(transfer.location);
    if (transfer.receiveTimedOut) {
        out.error = QStringLiteral("receive timed out after %1 ms").arg(request.receiveTimeoutMs);
    } else if (transfer.result == CURLE_OPERATION_TIMEDOUT) {
        // No whole-transfer limit is set: the time-out is the connection's.
        out.status = 0;
        out.error = QStringLiteral("connection timed out after %1 ms").arg(request.connectTimeoutMs);
    } else if (transfer.result == CURLE_COULDNT_CONNECT) {
        // In the system's words ("Connection refused"), as the toolkit's transport said it.
        long osError = 0;
        lib.easyGetinfo(e, CURLINFO_OS_ERRNO, &osError);
        out.error = QStringLiteral("cannot connect to %1 port %2: %3")
                        .arg(request.url.host())
                        .arg(request.url.port(request.url.scheme() == QLatin1String("https") ? 443 : 80))
                        .arg(osError ? qt_error_string(int(osError)) : QString::fromUtf8(lib.easyStrerror(transfer.result)));
    } else if (transfer.result != CURLE_OK) {
        out.error = QString::fromUtf8(transfer.errorText[0] ? transfer.errorText : lib.easyStrerror(transfer.result));
    } else {
        hop.mayRedirect = true;
    }
    co_return hop;
}

}  // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    co_return co_await sendFollowingRedirects(std::move(request), kMaxRedirects);
}

namespace {

QCoro::Task<HttpResponse> sendFollowingRedirects(HttpRequest request, int redirectsLeft) {
    // Forms and requests through a proxy take the toolkit's transport; the rest the thread's own.
    const CurlLibrary* direct = nullptr;
    if (!std::holds_alternative<MultipartForm>(request.body) && goesDirect(request.url)) {
        HttpClient::sslConfiguration();  // sees a changed trust setting before the pool is chosen
        const CurlLibrary& lib = curlLibrary();
        if (lib.error.isEmpty()) direct = &lib;
    }
    Hop hop;
    if (direct)
        hop = co_await sendDirect(request, *direct);
    else
        hop = co_await sendThroughToolkit(request);

    if (hop.mayRedirect) {
        QString redirectError;
        auto next = redirected(request, hop.out.status, hop.location, &redirectError);
        if (next || !redirectError.isEmpty()) {
            HttpResponse failed;
            if (!next) {
                failed.error = redirectError;
                failed.status = hop.out.status;
                co_return failed;
            }
            if (redirectsLeft <= 0) {
                failed.error = QStringLiteral("too many redirects");
                failed.status = hop.out.status;
                co_return failed;
            }
            co_return co_await sendFollowingRedirects(std::move(*next), redirectsLeft - 1);
        }
    }
    HttpResponse out = std::move(hop.out);
    if (out.error.isEmpty() && !out.ok()) out.error = QStringLiteral("status %1").arg(out.status);
    co_return out;
}

}  // namespace

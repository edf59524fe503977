/*
 * Runs the devserver program as a child process and steers it from tests through its HTTP admin
 * port. start() launches it and reads both port numbers from its standard output; the URLs and
 * every admin call are built from them. The methods for faults, refusal, reset and the request log
 * all go through adminCall(), which turns any failure into a JSON null. stop() sets the ports back
 * to 0, after which admin calls fail at once without touching the network. The trust functions
 * pass the server's certificate on through an environment variable.
 */
#include "support/devserver_instance.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <csignal>

#include "support/test_env.h"

namespace ferrolux_test {

namespace {
// Holds certificate file paths separated by colons.
constexpr const char* kTrustVariable = "FERROLUX_EXTRA_CA_CERTS";
}

// The name "api" alone gives the host base "api.localhost". The default is built from _name, as
// name has been moved from by then, so _name must be declared before _hostBase in the class.
DevserverInstance::DevserverInstance(QString name, QString hostBase)
    : _name(std::move(name)), _hostBase(hostBase.isEmpty() ? _name + QStringLiteral(".localhost") : std::move(hostBase)) {}

DevserverInstance::~DevserverInstance() { stop(); }

QString DevserverInstance::executablePath() { return BuildDir() + QStringLiteral("/bin/devserver"); }

// Restarts a running server. True means that both ports are known. After a timeout the child may
// still be running, until stop(), another start() or the destructor ends it.
bool DevserverInstance::start(int port, int timeoutMs) {
    stop();
    // Each start gets a fresh folder and deletes the previous one, so the certificate path changes
    // and trust has to be set up again after a restart.
    _dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/devserver-XXXXXX"));
    _certPath = _dir->filePath(QStringLiteral("ca.pem"));
    _process = std::make_unique<QProcess>();
    // Standard output stays readable here because it carries the port lines; the server's errors
    // go straight to the test's own error stream.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Text recognition runs one thread per request: many test programs share one machine, and
    // Tesseract's worker threads, spinning over busy cores, made a single answer take minutes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A limit already set in the environment wins.
    if (!env.contains(QStringLiteral("OMP_THREAD_LIMIT"))) env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    _process->setProcessEnvironment(env);
    // The server goes when the test process goes, even when it crashes.
    _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The environment and the child modifier apply only to a start that comes after them.
    _process->start(executablePath(), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--host-base"), _hostBase,
                                       QStringLiteral("--cert-out"), _certPath, QStringLiteral("--name"), _name});
    if (!_process->waitForStarted(timeoutMs)) return false;
    // A new allowance on top of the wait for the process to start, so the whole call can take up
    // to twice timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (!deadline.hasExpired()) {
        // A quiet 100 ms is normal and the loop goes on; only a process that has ended gives up
        // early.
        if (!_process->waitForReadyRead(100) && _process->state() != QProcess::Running) return false;
        out += _process->readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("ADMIN ")) _adminPort = line.mid(6).trimmed().toInt();
            if (line.startsWith("READY ")) {
                _port = line.mid(6).trimmed().toInt();
                // ADMIN must be printed before READY, because READY ends the wait. "ADMIN 9001"
                // then "READY 8443" succeeds, while READY alone leaves the admin port at 0 and
                // fails. Text that is not a number also becomes 0.
                return _port > 0 && _adminPort > 0;
            }
        }
    }
    return false;
}

// Asks politely first and kills after five seconds. It does nothing harmful when no server runs,
// so start() and the destructor call it freely. The folder and certificate path stay until the
// next start.
void DevserverInstance::stop() {
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(2000);
        }
    }
    _process.reset();
    _port = 0;
    _adminPort = 0;
}

bool DevserverInstance::isRunning() const { return _process && _process->state() == QProcess::Running; }

QString DevserverInstance::baseUrl() const { return QStringLiteral("https://%1:%2").arg(_hostBase).arg(_port); }

QString DevserverInstance::urlFor(const QString& label) const {
    return QStringLiteral("https://%1.%2:%3").arg(label, _hostBase).arg(_port);
}

// Adds to the paths already listed, and only once. It needs an earlier start(), which sets the
// certificate path.
void DevserverInstance::trustInThisProcess() const {
    QStringList paths = QString::fromUtf8(qgetenv(kTrustVariable)).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!paths.contains(_certPath)) paths << _certPath;
    qputenv(kTrustVariable, paths.join(QLatin1Char(':')).toUtf8());
}

// Replaces the whole list, so certificates trusted before drop out; an empty vector leaves none.
void TrustOnly(const std::vector<const DevserverInstance*>& instances) {
    QStringList paths;
    for (const auto* i : instances) paths << i->certPemPath();
    qputenv(kTrustVariable, paths.join(QLatin1Char(':')).toUtf8());
}

// Blocks until the answer or for ten seconds. Null stands for no running server, a timeout, a
// network or HTTP error, and a reply that is not JSON, so callers cannot tell these apart.
nlohmann::json DevserverInstance::adminCall(const QByteArray& verb, const QString& path, const nlohmann::json& body) const {
    if (_adminPort <= 0) return nullptr;
    // A private manager and event loop: the call must not depend on the app's network setup.
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_adminPort).arg(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A POST without a body still sends an empty JSON object; other verbs send nothing.
    const QByteArray payload = body.is_null() ? (verb == "POST" ? QByteArrayLiteral("{}") : QByteArray()) : QByteArray::fromStdString(body.dump());
    QNetworkReply* reply = nam.sendCustomRequest(req, verb, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Timers and slots of the test's own thread keep running during this wait, so state may change
    // across an admin call; only user input is held back.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    nlohmann::json out = nullptr;
    // After a timeout the error can still read NoError, hence the isFinished() check. Parsing with
    // false yields a discarded value instead of throwing, and the return turns that into null.
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        out = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    return out.is_discarded() ? nlohmann::json(nullptr) : out;
}

// True says only that the server answered with some JSON other than null; the content is not
// examined. The same holds for the other methods returning bool.
bool DevserverInstance::fail(const QString& pathRegex, int status, int times, const QString& hostLabel) {
    return !adminCall("POST", QStringLiteral("/__admin/fault"),
                      {{"path", pathRegex.toStdString()}, {"kind", "status"}, {"status", status}, {"times", times},
                       {"host", hostLabel.toStdString()}})
                .is_null();
}

bool DevserverInstance::failWithBody(const QString& pathRegex, int status, const nlohmann::json& body, int times) {
    return !adminCall("POST", QStringLiteral("/__admin/fault"),
                      {{"path", pathRegex.toStdString()}, {"kind", "status"}, {"status", status}, {"times", times}, {"body", body}})
                .is_null();
}

bool DevserverInstance::unauthorized(const QString& pathRegex, int times) {
    return !adminCall("POST", QStringLiteral("/__admin/fault"), {{"path", pathRegex.toStdString()}, {"kind", "unauthorized"}, {"times", times}})
                .is_null();
}

bool DevserverInstance::delay(const QString& pathRegex, int delayMs, int times) {
    return !adminCall("POST", QStringLiteral("/__admin/fault"),
                      {{"path", pathRegex.toStdString()}, {"kind", "delay"}, {"delayMs", delayMs}, {"times", times}})
                .is_null();
}

bool DevserverInstance::clearFaults() { return !adminCall("DELETE", QStringLiteral("/__admin/fault")).is_null(); }
bool DevserverInstance::refuse() { return !adminCall("POST", QStringLiteral("/__admin/refuse")).is_null(); }
bool DevserverInstance::accept() { return !adminCall("POST", QStringLiteral("/__admin/accept")).is_null(); }
bool DevserverInstance::reset() { return !adminCall("POST", QStringLiteral("/__admin/reset")).is_null(); }

std::vector<nlohmann::json> DevserverInstance::requests(long since) const {
    nlohmann::json j = adminCall("GET", QStringLiteral("/__admin/log?since=%1").arg(since));
    std::vector<nlohmann::json> out;
    // Looking up a missing "entries" in this non-const object inserts null, which is no array, so
    // the result is empty. A failed call gives an empty list too.
    if (j.is_object() && j["entries"].is_array())
        for (auto& e : j["entries"]) out.push_back(e);
    return out;
}

long DevserverInstance::lastSeq() const {
    // Only "last" is read from the answer, so the very high since value serves to ask for no
    // entries. A failed call or a missing field gives 0.
    nlohmann::json j = adminCall("GET", QStringLiteral("/__admin/log?since=999999999"));
    return j.is_object() ? j.value("last", 0L) : 0L;
}

}  // namespace ferrolux_test

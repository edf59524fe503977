#pragma once
// A devserver child process on a free loopback port, for tests: start it, point the app
// at it (base URL, trusted certificate), inject faults and read its request log.
//
//   ferrolux_test::DevserverInstance s1("s1");            // serves s1.localhost
//   ASSERT_TRUE(s1.start());
//   s1.trustInThisProcess();                               // the app now trusts its certificate
//   s1.baseUrl();     // "https://s1.localhost:PORT"  (an entry of the server list)
//   s1.fail("^/api/Users/", 500);  s1.unauthorized("/api/MyWorks");  s1.delay("/x", 300);
//   s1.refuse();      // connections to PORT are refused until accept()
//   auto reqs = s1.requests();                             // log entries (README of devserver/)
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace ferrolux_test {

class DevserverInstance {
public:
    // `name` names the instance and, unless `hostBase` is given, its host: name + ".localhost".
    explicit DevserverInstance(QString name = QStringLiteral("s1"), QString hostBase = {});
    ~DevserverInstance();
    DevserverInstance(const DevserverInstance&) = delete;
    DevserverInstance& operator=(const DevserverInstance&) = delete;

    // Starts the process and waits for it to listen (up to `timeoutMs`). `port` 0: any free port.
    bool start(int port = 0, int timeoutMs = 30000);
    void stop();
    bool isRunning() const;

    int port() const { return _port; }
    QString name() const { return _name; }
    QString hostBase() const { return _hostBase; }
    // "https://<hostBase>:<port>": a server base URL as the app's server list holds it.
    QString baseUrl() const;
    // "https://<label>.<hostBase>:<port>", e.g. urlFor("api").
    QString urlFor(const QString& label) const;
    // PEM of the certificate authority that signed this instance's certificate.
    QString certPemPath() const { return _certPath; }

    // Adds this instance's certificate to the extra trusted certificates of the app
    // (the FERROLUX_EXTRA_CA_CERTS setting) for this process.
    void trustInThisProcess() const;

    // Faults for requests whose path (as sent, percent-encoded) matches `pathRegex`
    // (ECMAScript, searched). `times` -1: every matching request.
    bool fail(const QString& pathRegex, int status, int times = -1, const QString& hostLabel = QStringLiteral("*"));
    // Answers `status` with `body` (JSON) in place of the route.
    bool failWithBody(const QString& pathRegex, int status, const nlohmann::json& body, int times = -1);
    bool unauthorized(const QString& pathRegex, int times = -1);
    bool delay(const QString& pathRegex, int delayMs, int times = -1);
    bool clearFaults();
    // Stops accepting connections (connects are refused) / accepts again on the same port.
    bool refuse();
    bool accept();
    // Clears the request log and the faults.
    bool reset();

    // The request log, oldest first; entries after sequence number `since` only.
    std::vector<nlohmann::json> requests(long since = 0) const;
    // Sequence number of the newest log entry (for `requests(since)`).
    long lastSeq() const;

    static QString executablePath();

private:
    nlohmann::json adminCall(const QByteArray& verb, const QString& path, const nlohmann::json& body = nullptr) const;

    QString _name, _hostBase, _certPath;
    int _port = 0, _adminPort = 0;
    std::unique_ptr<QProcess> _process;
    std::unique_ptr<QTemporaryDir> _dir;
};

// Sets FERROLUX_EXTRA_CA_CERTS to exactly the given instances' certificates.
void TrustOnly(const std::vector<const DevserverInstance*>& instances);

}  // namespace ferrolux_test

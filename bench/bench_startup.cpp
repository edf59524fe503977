// Time from process start to the first painted frame: ferrolux against a bare Qt window,
// both on the offscreen platform. Prints the medians and their ratio, for the host's first
// frame and for the first frame of the whole application shell.
//
//   bench_startup [runs]      (default 10 runs of each, alternating)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds from start until the program reports its first frame; -1 when it does not.
double TimeToFirstFrame(const QString& program, const char* marker = "first frame drawn") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ferrolux.host.debug=true\nferrolux.app.debug=true"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    QByteArray err;
    double result = -1;
    while (t.elapsed() < 20000) {
        if (!p.waitForReadyRead(20000 - int(t.elapsed()))) break;
        err += p.readAllStandardError();
        if (err.contains(marker)) {
            result = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    }
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
    }
    if (result < 0) std::fprintf(stderr, "%s reported no frame:\n%s\n", qPrintable(program), err.constData());
    return result;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QDir build(QStringLiteral(FERROLUX_BUILD_DIR));
    const QString ferrolux = build.filePath(QStringLiteral("ferrolux"));
    const QString bare = build.filePath(QStringLiteral("bench/bare_window"));

    // One unmeasured start of each warms the file cache.
    TimeToFirstFrame(ferrolux);
    TimeToFirstFrame(bare);
    std::vector<double> f, s, b;
    for (int i = 0; i < runs; ++i) {
        const double tf = TimeToFirstFrame(ferrolux);
        const double ts = TimeToFirstFrame(ferrolux, "shell first frame drawn");
        const double tb = TimeToFirstFrame(bare);
        if (tf < 0 || ts < 0 || tb < 0) return 1;
        f.push_back(tf);
        s.push_back(ts);
        b.push_back(tb);
    }
    const double mf = Median(f), ms = Median(s), mb = Median(b);
    std::printf("start to first frame, median of %d runs (offscreen)\n", runs);
    std::printf("  ferrolux     %8.1f ms\n", mf);
    std::printf("  bare window  %8.1f ms\n", mb);
    std::printf("  ratio        %8.2f  (target <= 1.50)\n", mf / mb);
    std::printf("  shell        %8.1f ms\n", ms);
    std::printf("  shell ratio  %8.2f  (target <= 2.00)\n", ms / mb);
    return 0;
}

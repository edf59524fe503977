// ferrolux as a process: a staged copy of the program with data/ beside it, holding the
// platform library and a stand-in application library (or none).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cctype>

#include "support/test_env.h"
#include "x_display.h"

namespace {

// The X display helper compares whole titles, so this must match the program's window title
// exactly.
constexpr const char* kTitle = "Miravel AI Study helper";

// Lays the program out in a temporary directory that disappears with this object, so the object
// has to outlive any process started from it.
class StagedProgram {
public:
    // `app`: the stand-in library to install as data/app.so, or empty for none.
    explicit StagedProgram(const QString& app) {
        const QDir build(ferrolux_test::BuildDir());
        QDir root(_dir.path());
        // Comes before the links, which cannot be made in a directory that does not exist.
        root.mkdir(QStringLiteral("data"));
        // The program is copied, not linked: Linux resolves a symbolic link to the running
        // program, and data/ would then be looked for in the build directory. The libraries can be
        // links, as they are found by their path under data/.
        ok = QFile::copy(build.filePath(QStringLiteral("ferrolux")), root.filePath(QStringLiteral("ferrolux"))) &&
             QFile::link(build.filePath(QStringLiteral("data/libferrolux_platform.so")),
                         root.filePath(QStringLiteral("data/libferrolux_platform.so")));
        if (!app.isEmpty())
            ok = ok && QFile::link(build.filePath(QStringLiteral("tests/fixtures/%1.so").arg(app)),
                                   root.filePath(QStringLiteral("data/app.so")));
    }
    QString program() const { return QDir(_dir.path()).filePath(QStringLiteral("ferrolux")); }
    // False until every file is in place; tests check it before they start the program.
    bool ok = false;

private:
    QTemporaryDir _dir;
};

// The defaults describe a run that did not end by itself, so a timeout cannot pass for an orderly
// exit.
struct RunResult {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList stderrLines;
};

// Starts the program and waits up to 20 seconds for its end. If it cannot be started or does not
// finish, the result keeps its defaults of -1 and CrashExit.
RunResult RunToEnd(const QString& program, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QDir::rootPath());  // data/ is found beside the program, not here
    p.start(program, {});
    RunResult r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        // Waits for the killed process to be gone, as a QProcess should not be destroyed while its
        // program runs.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    // Dropping empty parts removes the one after the last newline, which would otherwise count as
    // a line.
    r.stderrLines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

// Keeps the lines that begin with the program's own prefix, so that warnings from Qt or the system
// on the same stream are not counted as its error message.
QStringList OwnLines(const QStringList& lines) { return lines.filter(QRegularExpression(QStringLiteral("^ferrolux: "))); }

// One way for the start to fail. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct FailureCase {
    const char* name;
    const char* app;   // stand-in library, or "" for none
    // A piece of text that must appear in the program's one error line.
    const char* reason;
};

class StartFailureTest : public testing::TestWithParam<FailureCase> {};

// Runs the staged program to its end and expects an orderly exit with code 1, not a crash, and a
// single line of its own that names the reason.
TEST_P(StartFailureTest, ExitsWithOneAndOneClearLine) {
    StagedProgram staged(QString::fromLatin1(GetParam().app));
    ASSERT_TRUE(staged.ok);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display is needed this way, so a missing one cannot be the cause of the failure.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const RunResult r = RunToEnd(staged.program(), env);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    const QStringList own = OwnLines(r.stderrLines);
    ASSERT_EQ(own.size(), 1) << r.stderrLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(own.first().contains(QLatin1String(GetParam().reason))) << own.first().toStdString();
}

// The last argument names each test after its case, which gives for example
// Cases/StartFailureTest.ExitsWithOneAndOneClearLine/missingLibrary.
INSTANTIATE_TEST_SUITE_P(Cases, StartFailureTest,
                         testing::Values(FailureCase{"missingLibrary", "", "app.so"},
                                         FailureCase{"entryGivesNoView", "noview_app", "no view"}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The libraries the program loaded before it reported a frame (the host's first, or the
// application shell's first), from the dynamic loader's own report on the same stream; empty
// when no such frame came.
QStringList LibrariesLoadedBeforeFrame(const char* marker) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Turns on the debug categories whose output holds the frame messages that serve as markers.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ferrolux.host.debug=true\nferrolux.app.debug=true"));
    // Makes the dynamic loader report the files it opens on standard error. As the frame messages
    // use the same stream, their order there tells what was loaded before the frame.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    p.setProcessEnvironment(env);
    // waitForReadyRead() watches the current read channel, which is standard output unless changed
    // here.
    p.setReadChannel(QProcess::StandardError);
    p.start(QDir(ferrolux_test::BuildDir()).filePath(QStringLiteral("ferrolux")), {});
    QByteArray err;
    qsizetype end = -1;
    // Searches everything gathered so far on each round, so a marker split over two reads is still
    // found. It gives up when the program ends or stays silent for 20 seconds.
    while (end < 0 && p.waitForReadyRead(20000)) {
        err += p.readAllStandardError();
        end = err.indexOf(marker);
    }
    p.kill();
    p.waitForFinished(3000);
    QStringList libraries;
    if (end < 0) return libraries;
    // Takes the name up to the next blank: "file=libQt6Widgets.so.6 [0];" gives
    // libQt6Widgets.so.6.
    static const QRegularExpression loaded(QStringLiteral("\\bfile=(\\S+)"));
    // Only the text in front of the marker is searched, so libraries loaded after the frame are
    // left out.
    for (auto it = loaded.globalMatch(QString::fromLocal8Bit(err.left(end))); it.hasNext();)
        libraries << it.next().captured(1);
    // The loader mentions the same file at several stages of loading it.
    libraries.removeDuplicates();
    return libraries;
}

struct DeferredLibrary {
    const char* frame;    // the frame by which the library is not loaded yet
    const char* library;  // part of its file name
};

class StartsWithout : public testing::TestWithParam<DeferredLibrary> {};

// Sound, video, camera, speech, printing, text recognition and the cipher are loaded when first used, not to
// start; the keychain's library comes after the shell's first frame (the first request that
// needs the token asks the keychain).
TEST_P(StartsWithout, LibraryNotLoadedByTheFirstFrame) {
    const QStringList libraries = LibrariesLoadedBeforeFrame(GetParam().frame);
    ASSERT_FALSE(libraries.isEmpty()) << "no frame drawn";
    // The program surely uses this library, so finding it shows that the loader's report was read
    // properly. Without that, the absence checked next would prove nothing.
    ASSERT_FALSE(libraries.filter(QStringLiteral("libQt6Widgets")).isEmpty());
    EXPECT_TRUE(libraries.filter(QLatin1String(GetParam().library)).isEmpty())
        << GetParam().library << " loaded by \"" << GetParam().frame << "\"";
}

// The host's marker is also the tail of the shell's, so a search for "first frame drawn" stops at
// whichever message comes first.
INSTANTIATE_TEST_SUITE_P(Libraries, StartsWithout,
                         testing::Values(DeferredLibrary{"shell first frame drawn", "libferrolux_qtservices"},
                                         DeferredLibrary{"shell first frame drawn", "libQt6Multimedia"},
                                         DeferredLibrary{"shell first frame drawn", "libpulse"},
                                         DeferredLibrary{"shell first frame drawn", "libQt6TextToSpeech"},
                                         DeferredLibrary{"shell first frame drawn", "libQt6PrintSupport"},
                                         DeferredLibrary{"shell first frame drawn", "libpoppler"},
                                         DeferredLibrary{"shell first frame drawn", "libcrypto"},
                                         DeferredLibrary{"shell first frame drawn", "libtesseract"},
                                         DeferredLibrary{"first frame drawn", "libferrolux_textrecognition"},
                                         DeferredLibrary{"shell first frame drawn", "libsecret"}),
                         [](const testing::TestParamInfo<DeferredLibrary>& info) {
                             std::string name = QByteArray(info.param.frame).startsWith("shell") ? "Shell_" : "Host_";
                             // Test names allow no dots or dashes, so only letters and digits are
                             // kept: "first frame drawn" with "libferrolux_textrecognition" gives
                             // Host_libferroluxtextrecognition. The cast is needed because
                             // isalnum() is undefined for negative values.
                             for (const char* c = info.param.library; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// Runs the staged program on a private X display until its window is mapped.
class OnXDisplay : public testing::Test {
protected:
    // Skips the test when the private display does not come up, but fails it when the program
    // could not be staged.
    void SetUp() override {
        if (!_x.start()) GTEST_SKIP() << "Xvfb is not available";
        ASSERT_TRUE(_staged.ok);
    }
    // Starts the program on the private display. An ASSERT in here leaves only this function, so
    // the test itself goes on to WaitForWindow().
    void Launch(const QString& scaleFactor = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), _x.name());
        // Scaling settings of the user's own session would distort the measured sizes, so they are
        // removed before the test's own factor is set.
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
        if (!scaleFactor.isEmpty()) env.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
        _process.setProcessEnvironment(env);
        _process.setWorkingDirectory(QDir::rootPath());
        _process.start(_staged.program(), {});
        ASSERT_TRUE(_process.waitForStarted(5000));
    }
    // Looks every 50 ms for a visible window with the title and stops early once the process is
    // known to have ended. The result can be empty, so callers check it before using it.
    std::optional<uint32_t> WaitForWindow() {
        for (int i = 0; i < 600; ++i) {  // up to 30 s: a loaded machine starts the program slowly
            if (auto w = _x.findWindow(QString::fromLatin1(kTitle))) return w;
            if (_process.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        return std::nullopt;
    }
    // A failed test may leave the program running. It is ended here, while the display and the
    // staged files still exist.
    void TearDown() override {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }

    // The members are destroyed in reverse order: the process first, then its files, and the
    // display last.
    ferrolux_test::XDisplay _x;
    StagedProgram _staged{QStringLiteral("probe_app")};
    QProcess _process;
};

TEST_F(OnXDisplay, ClosingTheWindowEndsTheProcessWithZero) {
    Launch();
    const auto window = WaitForWindow();
    ASSERT_TRUE(window.has_value()) << _process.readAllStandardError().toStdString();
    // Asks the program to close its window, as a window manager would, so its normal way out is
    // tested.
    ASSERT_TRUE(_x.requestClose(*window));
    ASSERT_TRUE(_process.waitForFinished(10000));
    EXPECT_EQ(_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(_process.exitCode(), 0);
}

// A value for QT_SCALE_FACTOR, where "" leaves it unset, and the window size in device pixels that
// must follow from it.
struct ScaleCase {
    const char* factor;
    QSize device;
};

class ScaledOnXDisplay : public OnXDisplay, public testing::WithParamInterface<ScaleCase> {};

// With a factor of 1.25 the size must be 1280 x 1.25 = 1600 by 720 x 1.25 = 900. Scaling twice
// would give 2000 by 1125.
TEST_P(ScaledOnXDisplay, WindowIsLogical1280x720ScaledOnce) {
    Launch(QString::fromLatin1(GetParam().factor));
    const auto window = WaitForWindow();
    ASSERT_TRUE(window.has_value()) << _process.readAllStandardError().toStdString();
    const QRect g = _x.geometry(*window);
    EXPECT_EQ(g.size(), GetParam().device);
    // Origin (10, 10) logical, on the screen holding that point.
    const double scale = GetParam().device.width() / 1280.0;
    // Device coordinates are whole numbers: at 1.25 the origin would be 12.5, so one pixel of
    // difference is allowed either way.
    EXPECT_NEAR(g.x(), 10 * scale, 1.0);
    EXPECT_NEAR(g.y(), 10 * scale, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledOnXDisplay,
                         testing::Values(ScaleCase{"", QSize(1280, 720)}, ScaleCase{"1.25", QSize(1600, 900)},
                                         ScaleCase{"1.5", QSize(1920, 1080)}));

}  // namespace

// The six selectable font families, and the wallpaper request handed to the desktop.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include "platform/assets/assets.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "tools/font_tools.h"
#include "utils/font_loader.h"
#include "utils/utils.h"

namespace {

// Checks that each selectable font family is either really usable or reported missing, and that
// setting a wallpaper issues the right gsettings calls. The font tests share state that lasts for
// the whole process: the asset root, Qt's font database and the loader's list of missing families.
// Their order therefore matters, and two of them skip when a family was already asked for. The
// Wallpaper fixture puts a recording script in place of gsettings, and the tests compare the
// recorded calls or the returned result.
TEST(FontLoader, EveryFamilyIsARealFontOrReportedMissing) {
    platform::Assets::setRoot(ferrolux_test::BuildDir() + "/data");
    FontLoader::ensureLoaded();
    struct Family {
        const char* name;
        const char* installed;  // the family the text is drawn with
    };
    // The name offered and the installed family differ for one entry: "Noto Serif Simplified
    // Chinese" is drawn with "Noto Serif CJK SC".
    const Family families[] = {{"Long Cang", "Long Cang"},         {"Roboto", "Roboto"},
                               {"Ma Shan Zheng", "Ma Shan Zheng"}, {"Zhi Mang Xing", "Zhi Mang Xing"},
                               {"Noto Serif Simplified Chinese", "Noto Serif CJK SC"}, {"ZCOOL XiaoWei", "ZCOOL XiaoWei"}};
    for (const auto& f : families) {
        const QString name = QString::fromLatin1(f.name);
        const QString asset = FontLoader::assetFor(name);
        // An empty asset name means no file belongs to the family, so it counts as provided only
        // if the system has it installed; otherwise the file under the data root decides.
        const bool provided = asset.isEmpty() ? QFontDatabase::families().contains(QString::fromLatin1(f.installed))
                                              : platform::Assets::exists(asset);
        if (!provided) {
            EXPECT_TRUE(FontLoader::missingFamilies().contains(name)) << f.name;
            continue;
        }
        EXPECT_FALSE(FontLoader::missingFamilies().contains(name)) << f.name;
        QFont font;
        font.setFamilies({name});
        // QFontInfo reports the font actually matched, while QFont::family() would just repeat the
        // requested name and hide a fallback.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(f.installed)) << f.name;
    }
    // The fetched files hold the Chinese characters the font list shows.
    const QString longCang = platform::Assets::path(FontLoader::assetFor("Long Cang"));
    if (QFile::exists(longCang)) {
        QFont font;
        font.setFamilies({QStringLiteral("Long Cang")});
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x68E0)));  // 棠
    }
}

// Each fetched file is read whole when it is added, so a family is provided only when it is
// first asked for: by its own name, through the font tools, or with the whole font list.
TEST(FontLoader, AFamilyIsProvidedWhenFirstAskedFor) {
    platform::Assets::setRoot(ferrolux_test::BuildDir() + "/data");
    for (const char* family : {"Long Cang", "Ma Shan Zheng", "Zhi Mang Xing", "ZCOOL XiaoWei"}) {
        if (!platform::Assets::exists(FontLoader::assetFor(QString::fromLatin1(family))))
            GTEST_SKIP() << "no font file for " << family;
        // A font added to the database stays for later tests in the same process. After the test
        // above has loaded everything, loading on first use can no longer be observed.
        if (QFontDatabase::families().contains(QString::fromLatin1(family)))
            GTEST_SKIP() << family << " was provided before this test";
    }
    FontLoader::ensureLoaded(QStringLiteral("Long Cang"));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Long Cang")));
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Ma Shan Zheng"))) << "provided unasked";

    QFont style;
    style.setPixelSize(20);
    // The second way in: asking the font tools for a font must load its file without an earlier
    // ensureLoaded call.
    const std::optional<QFont> font = FontTools::instance()->getTextFont(QStringLiteral("Ma Shan Zheng"), style);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(QFontInfo(*font).family(), QStringLiteral("Ma Shan Zheng"));
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Zhi Mang Xing"))) << "provided unasked";

    // The third way in: listing all six families loads the two that nothing has asked for yet.
    EXPECT_EQ(FontTools::instance()->fontList().size(), 6);
    for (const char* family : {"Zhi Mang Xing", "ZCOOL XiaoWei"})
        EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(family))) << family;
    EXPECT_FALSE(FontLoader::missingFamilies().contains(QStringLiteral("Long Cang")));
}

TEST(FontLoader, AMissingFontFileFallsBackWithOneLogLine) {
    const QString family = QStringLiteral("Zhi Mang Xing");
    // Either condition means the family was already looked up, so the single log line might have
    // been written before the capture began.
    if (QFontDatabase::families().contains(family) || FontLoader::missingFamilies().contains(family))
        GTEST_SKIP() << "asked for before this test";
    QTemporaryDir emptyData;
    platform::Assets::setRoot(emptyData.path());
    ferrolux_test::LogCapture log;
    FontLoader::ensureLoaded(family);
    const std::optional<QFont> font = FontTools::instance()->getTextFont(family, QFont());  // asked again
    // The root is put back before the assertions, because a failing ASSERT_TRUE leaves the
    // function and later tests would look in a deleted temporary folder.
    platform::Assets::setRoot(ferrolux_test::BuildDir() + "/data");

    ASSERT_TRUE(font.has_value()) << "a selectable family is still offered";
    EXPECT_TRUE(FontLoader::missingFamilies().contains(family));
    // The family is asked for twice above, by ensureLoaded and by getTextFont, so a count of 1
    // shows that the second request does not log again.
    EXPECT_EQ(log.text().count(QStringLiteral("FontLoader: no font file for \"Zhi Mang Xing\"")), 1) << log.text().toStdString();
}

// Each test gets its own temporary folder for the script and its call log. PATH belongs to the
// whole process, so it is saved first and restored even when a test fails.
class Wallpaper : public ::testing::Test {
protected:
    void SetUp() override {
        savedPath = qgetenv("PATH");
        ASSERT_TRUE(bin.isValid());
        log = bin.path() + "/calls.txt";
    }
    void TearDown() override { qputenv("PATH", savedPath); }
    // A stand-in gsettings that records its arguments, one call per line.
    void fakeGsettings(const QString& schemas, int setExitCode) {
        QFile script(bin.path() + "/gsettings");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        QTextStream out(&script);
        // Brackets around each argument keep the boundaries visible: one argument "a b" is logged
        // as [a b], two as [a][b]. The schemas text is used as printf's format, so a written
        // backslash and n comes out as a line break.
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" << log << "'; done; echo >> '" << log << "'\n"
            << "case \"$1\" in\n"
            << "  list-schemas) printf '" << schemas << "' ;;\n"
            << "  list-keys) printf 'picture-uri\\npicture-uri-dark\\n' ;;\n"
            << "  set) exit " << setExitCode << " ;;\n"
            << "esac\n";
        // Closing also flushes the text stream, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // PATH is replaced, not extended, so the desktop's real gsettings cannot be found and
        // changed by a test.
        qputenv("PATH", bin.path().toLocal8Bit());
    }
    QStringList calls() const {
        QFile f(log);
        // No log file means the script was never run, which counts as no calls.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QByteArray savedPath;
    QTemporaryDir bin;
    QString log;
};

TEST_F(Wallpaper, SetThroughTheDesktopSettingsWithThePathAsOneArgument) {
    fakeGsettings("org.gnome.desktop.background\\norg.gnome.desktop.screensaver\\n", 0);
    // The space, quote, semicolon and $(x) would split or alter the command if the path went
    // through a shell. No picture is created here; only the arguments matter.
    const QString path = bin.path() + "/my wall'paper;$(x).png";
    EXPECT_TRUE(QCoro::waitFor(Utils::applyWallpaper(path)));
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const QStringList expected = {
        "[list-schemas]",
        "[set][org.gnome.desktop.background][picture-uri][" + uri + "]",
        "[list-keys][org.gnome.desktop.background]",
        "[set][org.gnome.desktop.background][picture-uri-dark][" + uri + "]",
        "[set][org.gnome.desktop.screensaver][picture-uri][" + uri + "]",
    };
    // The comparison covers order too: picture-uri is set first, and the dark key only after
    // list-keys has shown that it exists.
    EXPECT_EQ(calls(), expected);
}

TEST_F(Wallpaper, FailsWhereTheDesktopOffersNoWallpaper) {
    fakeGsettings("org.other.schema\\n", 0);
    EXPECT_FALSE(QCoro::waitFor(Utils::applyWallpaper(bin.path() + "/a.png")));
    // Without a known schema the work ends after list-schemas. The count is taken here because the
    // log is appended to and later runs would add to it.
    EXPECT_EQ(calls().size(), 1);
    // Writing the script again truncates the old one; now the schema is present but each set call
    // exits with 1.
    fakeGsettings("org.gnome.desktop.background\\n", 1);  // the desktop refuses
    EXPECT_FALSE(QCoro::waitFor(Utils::applyWallpaper(bin.path() + "/a.png")));
    qputenv("PATH", bin.path().toLocal8Bit() + "/none");  // no gsettings at all
    EXPECT_FALSE(QCoro::waitFor(Utils::applyWallpaper(bin.path() + "/a.png")));
}

}  // namespace

// The typed preference store: kinds survive a restart, unreadable files are set aside.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "platform/prefs/preferences.h"
#include "support/log_capture.h"

using ferrolux_test::LogCapture;
using platform::Preferences;
using platform::PreferenceTypeError;

namespace {
// A file that cannot be opened reads as empty, so a comparison with expected bytes that are not
// empty also proves that the file exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Files set aside carry a changing ending after this prefix, so tests find them by pattern and
// count them.
QStringList asideFiles(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList({QStringLiteral("prefs.json.unreadable-*")}, QDir::Files);
}
}  // namespace

TEST(PreferenceStore, KindsSurviveARestart) {
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write must create it.
    const QString path = dir.path() + QStringLiteral("/sub/prefs.json");
    {
        // The inner scope destroys this store before the second one opens the file, so what q
        // reads below can have come from the disk alone.
        Preferences p(path);
        EXPECT_TRUE(p.setInt(QStringLiteral("int"), 2147483640));
        EXPECT_TRUE(p.setInt(QStringLiteral("big"), 9007199254740993LL));  // not exact as a double
        EXPECT_TRUE(p.setInt(QStringLiteral("neg"), -5));
        // A whole number stored as a double has to come back as a double. The file must therefore
        // keep 2.0 apart from 2, and reading it as an int throws further down.
        EXPECT_TRUE(p.setDouble(QStringLiteral("whole"), 2.0));
        EXPECT_TRUE(p.setDouble(QStringLiteral("frac"), 0.1));
        EXPECT_TRUE(p.setBool(QStringLiteral("flag"), false));
        EXPECT_TRUE(p.setString(QStringLiteral("text"), QStringLiteral("棠溪 \"quoted\"\n")));
        EXPECT_TRUE(p.setString(QStringLiteral("numeric text"), QStringLiteral("12")));
        EXPECT_TRUE(p.setStringList(QStringLiteral("list"), {QStringLiteral("3"), QString(), QStringLiteral("语文")}));
        EXPECT_TRUE(p.setStringList(QStringLiteral("empty list"), {}));
        // JSON has no form for NaN. The setter refuses it and, as checked below, leaves no key
        // behind.
        EXPECT_FALSE(p.setDouble(QStringLiteral("nan"), std::nan("")));
    }
    Preferences q(path);
    EXPECT_EQ(q.getInt(QStringLiteral("int")), 2147483640);
    // Passing through a double would turn the last digit from 3 into 2.
    EXPECT_EQ(q.getInt(QStringLiteral("big")), 9007199254740993LL);
    EXPECT_EQ(q.getInt(QStringLiteral("neg")), -5);
    EXPECT_EQ(q.getDouble(QStringLiteral("whole")), 2.0);
    EXPECT_EQ(q.getDouble(QStringLiteral("frac")), 0.1);
    EXPECT_EQ(q.getBool(QStringLiteral("flag")), false);
    EXPECT_EQ(q.getString(QStringLiteral("text")), QStringLiteral("棠溪 \"quoted\"\n"));
    EXPECT_EQ(q.getString(QStringLiteral("numeric text")), QStringLiteral("12"));
    EXPECT_EQ(q.getStringList(QStringLiteral("list")), (QStringList{QStringLiteral("3"), QString(), QStringLiteral("语文")}));
    EXPECT_EQ(q.getStringList(QStringLiteral("empty list")), QStringList());
    EXPECT_FALSE(q.contains(QStringLiteral("nan")));
    // A key that is not there gives no value. An exception is kept for a key that holds another
    // kind.
    EXPECT_FALSE(q.getInt(QStringLiteral("absent")).has_value());

    // Reading as another kind is an error, never a silent conversion.
    EXPECT_THROW(q.getDouble(QStringLiteral("int")), PreferenceTypeError);
    EXPECT_THROW(q.getInt(QStringLiteral("whole")), PreferenceTypeError);
    EXPECT_THROW(q.getInt(QStringLiteral("numeric text")), PreferenceTypeError);
    EXPECT_THROW(q.getString(QStringLiteral("flag")), PreferenceTypeError);
    EXPECT_THROW(q.getStringList(QStringLiteral("text")), PreferenceTypeError);
    EXPECT_TRUE(asideFiles(dir).isEmpty());
}

TEST(PreferenceStore, RemoveAndClearPersist) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/prefs.json");
    {
        Preferences p(path);
        p.setInt(QStringLiteral("a"), 1);
        p.setInt(QStringLiteral("b"), 2);
        p.remove(QStringLiteral("a"));
    }
    Preferences q(path);
    EXPECT_EQ(q.keys(), QStringList{QStringLiteral("b")});
    q.clear();
    // A third store reads the file while q is still alive, so clear() must have written at once
    // and not when q is destroyed.
    EXPECT_TRUE(Preferences(path).keys().isEmpty());
}

TEST(PreferenceStore, FileThatIsNotJsonIsSetAsideAndDefaultsLoad) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/prefs.json");
    // The first and third are not valid JSON. The second and fourth are, but their top level is an
    // array and a string where the store needs an object.
    const QByteArray cases[] = {QByteArray("{\"a\": 1,"), QByteArray("[1, 2]"), QByteArray("\xff\xfe garbage"),
                                QByteArray("\"text\"")};
    int n = 0;
    for (const QByteArray& broken : cases) {
        writeFile(path, broken);
        // Installed before the store is made, because the file is read and the message written
        // during construction. Each round starts with an empty log.
        LogCapture log;
        Preferences p(path);
        ++n;
        EXPECT_TRUE(p.keys().isEmpty());
        const QStringList aside = asideFiles(dir);
        // The rounds share one folder, so the number of files grows by one each time. A reused
        // name would overwrite an earlier copy and keep the count too low.
        ASSERT_EQ(aside.size(), n) << broken.toStdString();
        EXPECT_EQ(readFile(p.setAsidePath()), broken);  // kept byte for byte
        // The broken file is moved away and not just copied, so the next start does not trip over
        // it again.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(log.contains(p.setAsidePath()));
        // Messages are joined with line breaks, so no break means one message at most; the check
        // above shows that there is one.
        EXPECT_EQ(log.text().count(QLatin1Char('\n')), 0) << "one log line";
        // The program goes on with a working store.
        EXPECT_TRUE(p.setString(QStringLiteral("k"), QStringLiteral("v")));
        EXPECT_EQ(Preferences(path).getString(QStringLiteral("k")), QStringLiteral("v"));
        QFile::remove(path);
    }
}

TEST(PreferenceStore, ValuesOfAnUnusableKindStartWithDefaultsAndTheRestIsKept) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/prefs.json");
    // Four values have no usable kind: an object, a list that mixes text and a number, a null, and
    // a number above the largest signed 64-bit value. The other two are sound and must survive.
    const QByteArray original =
        R"({"count": 3, "object": {"x": 1}, "mixed": ["a", 2], "nothing": null, "name": "棠溪", "huge": 18446744073709551615})";
    writeFile(path, original);
    LogCapture log;
    {
        Preferences p(path);
        EXPECT_EQ(p.getInt(QStringLiteral("count")), 3);
        EXPECT_EQ(p.getString(QStringLiteral("name")), QStringLiteral("棠溪"));
        for (const char* bad : {"object", "mixed", "nothing", "huge"}) EXPECT_FALSE(p.contains(QString::fromLatin1(bad))) << bad;
        // The copy holds the whole file with the good values too, so nothing of the dropped ones
        // is lost.
        EXPECT_EQ(readFile(p.setAsidePath()), original);
    }
    // The four bad values together give a single message, which names them.
    EXPECT_EQ(log.text().count(QLatin1Char('\n')), 0) << log.text().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("object")));
    // The good values were written back: the next start reads them without setting anything aside.
    Preferences again(path);
    EXPECT_EQ(again.getInt(QStringLiteral("count")), 3);
    // Still one file: the second start found nothing left to set aside.
    EXPECT_EQ(asideFiles(dir).size(), 1);
}

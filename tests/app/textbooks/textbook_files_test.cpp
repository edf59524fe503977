// Where textbooks are found, the page a book opens at, and which downloads are kept.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "support/devserver_instance.h"
#include "support/loopback_server.h"
#include "support/test_env.h"
#include "utils/pdf_search_util.h"
#include "utils/textbook_files.h"

using ferrolux_test::BuildDir;

namespace {

// Checks the textbook helpers from plain rules up to real transfers. The page and name rules are
// called directly with no setup, while the fixture's tests first install a PDF engine and need the
// book files under the build directory. Downloads are awaited with QCoro::waitFor against a server
// run by the test itself, then judged by the returned result, the temporary folder and, where the
// request matters, what the server saw.
QString bookPath(const QString& name) { return BuildDir() + QStringLiteral("/devserver-media/textbooks/") + name; }

// A book that can't be opened gives an empty array, just as an empty file would, so a test that
// builds on the content has to check for that first.
QByteArray bookBytes(const QString& name) {
    QFile f(bookPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A negative `announced` makes Content-Length match the body. A larger value makes the answer end
// early: half a book announced at its full size leaves the client waiting for bytes that never
// come.
QByteArray httpAnswer(int status, const QByteArray& body, qsizetype announced = -1) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/pdf\r\nContent-Length: " +
           QByteArray::number(announced < 0 ? body.size() : announced) + "\r\n\r\n" + body;
}

class TextbookFilesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so an absent book folder shows up as
    // such and not as a download or parsing error. Only this one book is looked for.
    void SetUp() override {
        platform::Services::provide<platform::PdfEngine>(std::make_shared<platform::QtPdfEngine>());
        ASSERT_TRUE(QFile::exists(bookPath(QStringLiteral("一年级语文上册.pdf"))));
    }
};

TEST(TextbookStartPage, AskedPageWithinTheBookElseOneOrEightByLength) {
    struct Case {
        std::optional<int> asked;
        int pages;
        int expected;
    };
    // An asked page counts from 1 up to and including the last page; zero, negative and larger
    // values are treated as no page asked. The fallback changes between 50 and 51 pages: 51 asked
    // of 50 gives 1, 52 asked of 51 gives 8.
    const Case cases[] = {
        {std::nullopt, 50, 1}, {0, 50, 1}, {-1, 50, 1}, {50, 50, 50}, {51, 50, 1},
        {std::nullopt, 51, 8}, {0, 51, 8}, {-1, 51, 8}, {51, 51, 51}, {52, 51, 8},
        {3, 51, 3},            {1, 1, 1},
    };
    // -99 marks "no page asked" in the failure text; no case asks for it.
    for (const Case& c : cases)
        EXPECT_EQ(TextbookFiles::startPageFor(c.asked, c.pages), c.expected)
            << "asked " << c.asked.value_or(-99) << " of " << c.pages;
}

TEST(TextbookNames, PictureTypesAndDisplayNames) {
    // Only the last extension decides, in either case, so a picture named book.pdf.png passes and
    // book.png.pdf does not. A bare "png" has no extension at all.
    EXPECT_TRUE(TextbookFiles::isImageFileName(QStringLiteral("/x/PAGE.PNG")));
    EXPECT_TRUE(TextbookFiles::isImageFileName(QStringLiteral("book.pdf.png")));
    EXPECT_TRUE(TextbookFiles::isImageFileName(QStringLiteral("a.webp")));
    EXPECT_FALSE(TextbookFiles::isImageFileName(QStringLiteral("book.png.pdf")));
    EXPECT_FALSE(TextbookFiles::isImageFileName(QStringLiteral("png")));
    EXPECT_EQ(TextbookFiles::displayNameOf(QStringLiteral("/home/a/语文.pdf")), QStringLiteral("语文.pdf"));
    // Only a forward slash separates folders here, so a path with backslashes comes back whole.
    EXPECT_EQ(TextbookFiles::displayNameOf(QStringLiteral("C:\\b\\语文.pdf")), QStringLiteral("C:\\b\\语文.pdf"));
    // Stricter than the display name: both kinds of slash, a leading dot and the empty name are
    // refused.
    for (const char* bad : {"", "..", ".hidden.pdf", "a/b.pdf", "..\\b.pdf", "../b.pdf"})
        EXPECT_FALSE(TextbookFiles::isPlainFileName(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(TextbookFiles::isPlainFileName(QStringLiteral("五年级 数学#上册.pdf")));
}

TEST_F(TextbookFilesTest, DownloadKeepsOnlyWhatOpensAsAPdf) {
    const QByteArray good = bookBytes(QStringLiteral("一年级语文上册.pdf"));
    ASSERT_FALSE(good.isEmpty());
    struct Case {
        const char* what;
        QString name;
        QByteArray answer;
        bool kept;
        QByteArray expectedPath;
    };
    // The server's recorded path is compared in its percent-encoded form. This matters for a name
    // with '#': sent raw, it would start a URL fragment and cut off the rest of the name.
    const QByteArray encodedFolder = "/tarnwickApp/%E4%B8%AD%E5%9B%BD%E6%95%99%E6%9D%90%E7%94%B5%E5%AD%90%E7%89%88/";
    // The refused answers fail in different ways: a success status with the wrong content, the
    // right content cut off, and an error status. Their expected path stays empty because it is
    // read only for kept books.
    const Case cases[] = {
        {"a good PDF", QStringLiteral("book.pdf"), httpAnswer(200, good), true, encodedFolder + "book.pdf"},
        {"an HTML error page", QStringLiteral("book.pdf"),
         httpAnswer(200, "<html><body>Service unavailable</body></html>"), false, {}},
        {"a body cut short", QStringLiteral("book.pdf"), httpAnswer(200, good.left(good.size() / 2), good.size()),
         false, {}},
        {"a 404", QStringLiteral("book.pdf"), httpAnswer(404, "not found"), false, {}},
        {"a name needing encoding", QStringLiteral("五年级 数学#上册.pdf"), httpAnswer(200, good), true,
         encodedFolder + "%E4%BA%94%E5%B9%B4%E7%BA%A7%20%E6%95%B0%E5%AD%A6%23%E4%B8%8A%E5%86%8C.pdf"},
    };
    for (const Case& c : cases) {
        // A new folder and server for each case, so the file count and the number of requests
        // below belong to this case alone.
        QTemporaryDir folder;
        ferrolux_test::LoopbackServer server;
        server.answer = [&](const auto&) { return c.answer; };
        ASSERT_TRUE(server.start());
        const auto result = QCoro::waitFor(TextbookFiles::download(server.base(), c.name, folder.path()));
        // `kept` has to hold for the returned path, the file under its own name and the folder's
        // file count together. Hidden files are counted too, since a temporary file may start with
        // a dot.
        EXPECT_EQ(result.path.has_value(), c.kept) << c.what;
        const QString target = folder.path() + QLatin1Char('/') + c.name;
        EXPECT_EQ(QFile::exists(target), c.kept) << c.what;
        // Nothing else stays behind: no partial or temporary file.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), c.kept ? 1 : 0) << c.what;
        if (c.kept) {
            // A kept book takes exactly one request; a probe or a retry would add an entry.
            ASSERT_EQ(server.seen.size(), 1u);
            EXPECT_EQ(server.seen.front().path, c.expectedPath) << c.what;
        }
    }
}

TEST_F(TextbookFilesTest, ABookFromTheAppServerIsFetchedOverItsTrustedConnection) {
    // The app server speaks TLS with a certificate only this run trusts, as in the program.
    ferrolux_test::DevserverInstance server;
    ASSERT_TRUE(server.start());
    ferrolux_test::TrustOnly({&server});
    QTemporaryDir folder;
    const QString name = QStringLiteral("三年级英语上册.pdf");
    const auto result = QCoro::waitFor(TextbookFiles::download(server.baseUrl(), name, folder.path()));
    ASSERT_TRUE(result.path.has_value()) << "status " << result.status;
    QFile kept(*result.path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Comparing bytes asks more than that the file opens: the stored copy has to equal the served
    // book.
    EXPECT_EQ(kept.readAll(), bookBytes(name));
}

TEST_F(TextbookFilesTest, NamesThatCouldLeaveTheFolderAreNeverRequested) {
    QTemporaryDir folder;
    ferrolux_test::LoopbackServer server;
    ASSERT_TRUE(server.start());
    // The server is running, so an empty request list at the end shows the names were refused
    // beforehand and not that a connection failed.
    for (const char* bad : {"../evil.pdf", "..", ".profile", "a/b.pdf"}) {
        const auto result = QCoro::waitFor(TextbookFiles::download(server.base(), QString::fromUtf8(bad), folder.path()));
        EXPECT_FALSE(result.path) << bad;
        EXPECT_EQ(result.error, TextbookFiles::DownloadError::BadName) << bad;
    }
    EXPECT_TRUE(server.seen.empty());
}

TEST_F(TextbookFilesTest, PageTextWithinTheBookOnly) {
    const QString book = bookPath(QStringLiteral("四年级科学上册.pdf"));
    // Pages count from 1 and the book has 30, so 0 and 31 lie just outside and give no value.
    EXPECT_FALSE(QCoro::waitFor(extractTextFromPage(book, 0)));
    EXPECT_FALSE(QCoro::waitFor(extractTextFromPage(book, 31)));
    const auto third = QCoro::waitFor(extractTextFromPage(book, 3));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->contains(QStringLiteral("光合作用")));
    // The neighbouring page must lack the word, which catches a slip between this count from 1 and
    // the engine's count from 0.
    const auto fourth = QCoro::waitFor(extractTextFromPage(book, 4));
    ASSERT_TRUE(fourth);
    EXPECT_FALSE(fourth->contains(QStringLiteral("光合作用")));
    // The last page holds only a picture: its text is there, without words.
    const auto last = QCoro::waitFor(extractTextFromPage(book, 30));
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->contains(QStringLiteral("apple")));
    // A file that can't be opened gives no value, the same answer as a page outside the book.
    EXPECT_FALSE(QCoro::waitFor(extractTextFromPage(QStringLiteral("没有这本书.pdf"), 1)));
}

TEST_F(TextbookFilesTest, LinksAreGoToAndWebOnly) {
    // The engine is a temporary that is gone after this statement, so the document has to work
    // without it.
    auto doc = platform::QtPdfEngine().open(bookPath(QStringLiteral("链接练习.pdf")));
    ASSERT_TRUE(doc);
    const auto links = doc->links(0);
    ASSERT_EQ(links.size(), 2);  // the launch link is left out
    EXPECT_EQ(links[0].kind, platform::PdfLink::Kind::GoTo);
    EXPECT_EQ(links[0].page, 3);
    EXPECT_EQ(links[1].kind, platform::PdfLink::Kind::Web);
    EXPECT_EQ(links[1].url, QStringLiteral("https://example.com/textbook"));
}

}  // namespace

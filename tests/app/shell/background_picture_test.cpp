// The background picture is decoded on a worker, once per file and size, for every view
// that shows it; a paint only draws what is ready and is repeated when the picture comes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include "support/test_env.h"
#include "view/background_image.h"

namespace {

class CountingView : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// 400 × 200: the left half red, the right half blue.
QString twoColourPicture(const QTemporaryDir& dir) {
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(200, 0, 200, 200, Qt::blue);
    const QString path = dir.filePath(QStringLiteral("wallpaper.png"));
    image.save(path);
    return path;
}

QPixmap waitForPicture(const QString& path, QSize size, bool cover, QWidget* view) {
    QPixmap picture;
    ferrolux_test::WaitUntil([&] {
        picture = backgroundPicture(path, size, cover, view);
        return !picture.isNull();
    });
    return picture;
}

TEST(BackgroundPicture, DecodedOffThePaintThenTheViewIsRepainted) {
    QTemporaryDir dir;
    const QString path = twoColourPicture(dir);
    CountingView view;
    view.resize(100, 100);
    view.show();
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return view.paints > 0; }));
    const int paintsBefore = view.paints;

    EXPECT_TRUE(backgroundPicture(path, QSize(100, 100), true, &view).isNull()) << "decoded inside the caller";
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return view.paints > paintsBefore; })) << "the view was not repainted";
    EXPECT_FALSE(backgroundPicture(path, QSize(100, 100), true, &view).isNull());
}

TEST(BackgroundPicture, CoversOrFitsTheTargetSize) {
    QTemporaryDir dir;
    const QString path = twoColourPicture(dir);
    // Covering a square: scaled to 200 × 100, its middle shown (red left, blue right).
    const QImage cover = waitForPicture(path, QSize(100, 100), true, nullptr).toImage();
    ASSERT_EQ(cover.size(), QSize(100, 100));
    EXPECT_EQ(QColor(cover.pixel(10, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(cover.pixel(90, 95)), QColor(Qt::blue));
    // Fitting a square: scaled down to 100 × 50 and centred, transparent above and below.
    const QImage fit = waitForPicture(path, QSize(100, 100), false, nullptr).toImage();
    ASSERT_EQ(fit.size(), QSize(100, 100));
    EXPECT_EQ(qAlpha(fit.pixel(50, 10)), 0);
    EXPECT_EQ(qAlpha(fit.pixel(50, 90)), 0);
    EXPECT_EQ(QColor(fit.pixel(10, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(fit.pixel(90, 50)), QColor(Qt::blue));
    // A picture smaller than the target is not enlarged when fitting.
    const QImage small = waitForPicture(path, QSize(800, 800), false, nullptr).toImage();
    EXPECT_EQ(qAlpha(small.pixel(199, 299)), 0);
    EXPECT_EQ(QColor(small.pixel(250, 350)), QColor(Qt::red));
}

TEST(BackgroundPicture, EachSizeIsDecodedOnceForEveryViewThatShowsIt) {
    QTemporaryDir dir;
    const QString path = twoColourPicture(dir);
    QWidget shell;
    QWidget themePage;
    const int before = backgroundPictureDecodes();
    waitForPicture(path, QSize(120, 80), true, &shell);
    for (int paint = 0; paint < 5; ++paint) {
        EXPECT_FALSE(backgroundPicture(path, QSize(120, 80), true, &shell).isNull());
        EXPECT_FALSE(backgroundPicture(path, QSize(120, 80), true, &themePage).isNull());
    }
    EXPECT_EQ(backgroundPictureDecodes(), before + 1);
    waitForPicture(path, QSize(130, 80), true, &shell);  // the window was resized
    EXPECT_EQ(backgroundPictureDecodes(), before + 2);
}

TEST(BackgroundPicture, AnUnreadableFileGivesNoPicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not-a-picture.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    backgroundPicture(path, QSize(50, 50), true, nullptr);
    ferrolux_test::WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(backgroundPicture(path, QSize(50, 50), true, nullptr).isNull());
}

}  // namespace

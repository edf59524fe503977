// Makes the demo textbooks the devserver serves, with a real text layer (TrueType CJK font):
//   ferrolux-textbooks <out folder>            the demo set
//   ferrolux-textbooks <out folder> --pages N  one book of N pages ("大书.pdf", for benchmarks)
// Known words sit on known pages, so that searches and page texts can be checked.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <functional>

namespace {

QFont bookFont(int pointSize) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSize(pointSize);
    return font;
}

// One A4 page per call of `page` (index from 1), drawn with a painter in points.
bool writeBook(const QString& path, int pages, const std::function<void(QPainter&, int)>& page) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dpi one device unit is one point, so drawing coordinates are points and an A4 page is
    // about 595 by 842. Size, resolution and margins are set before the painter begins, so that
    // they hold from page 1.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QFileInfo(path).completeBaseName());
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    for (int i = 1; i <= pages; ++i) {
        // Beginning the painter already opens page 1, so a book of 3 pages calls newPage twice.
        if (i > 1) writer.newPage();
        page(painter, i);
    }
    return painter.end();
}

// Draws the title at the top left and the page number centred at the foot. The boxes run from x 60
// to 535, which leaves 60 points on both sides of the page. The 10 point font stays set on return,
// so callers choose their own before drawing more.
void header(QPainter& p, const QString& title, int pageNo) {
    p.setFont(bookFont(20));
    p.drawText(QRectF(60, 50, 475, 40), Qt::AlignLeft, title);
    p.setFont(bookFont(10));
    p.drawText(QRectF(60, 800, 475, 20), Qt::AlignHCenter, QStringLiteral("第 %1 页").arg(pageNo));
}

// Draws a whole text page. arg replaces both %1 marks with the page number, so page 7 reads "第7课"
// and "Lesson 7", and a page can be told from the others in its book by its text.
void lesson(QPainter& p, const QString& title, int pageNo) {
    header(p, title, pageNo);
    p.setFont(bookFont(14));
    const QString body = QStringLiteral("第%1课  春天来了，小草绿了，花儿红了。\n"
                                        "小朋友们在草地上做游戏。\n"
                                        "Lesson %1: spring is here, the grass is green.")
                             .arg(pageNo);
    p.drawText(QRectF(60, 120, 475, 300), Qt::TextWordWrap, body);
}

// A small PDF written by hand: page 1 links to page 3 inside the book, to a web page, and
// carries a link that would launch a program (never followed).
bool writeLinkBook(const QString& path) {
    // The file is built in memory because the table at its end needs the byte offset of every
    // object.
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Numbers objects from 1 in the order of the calls. References such as "6 0 R" below are
    // written by hand against that order, so adding or moving a call means renumbering them. The
    // offset is taken before the object is appended: the first is 9, the length of the header
    // line.
    auto obj = [&](const QByteArray& body) {
        offsets.append(out.size());
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray text1 = "BT /F1 24 Tf 72 720 Td (Links) Tj ET "
                             "BT /F1 16 Tf 72 650 Td (Go to page three) Tj ET "
                             "BT /F1 16 Tf 72 600 Td (Open the web page) Tj ET "
                             "BT /F1 16 Tf 72 550 Td (Launch a program) Tj ET";
    const QByteArray text2 = "BT /F1 24 Tf 72 720 Td (Page two) Tj ET";
    const QByteArray text3 = "BT /F1 24 Tf 72 720 Td (Page three target) Tj ET";
    obj("<< /Type /Catalog /Pages 2 0 R >>");                                   // 1
    obj("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");              // 2
    // Page 1 is the only page with annotations; its three links are objects 10 to 12.
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R "
        "/Resources << /Font << /F1 9 0 R >> >> /Annots [10 0 R 11 0 R 12 0 R] >>");  // 3
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R "
        "/Resources << /Font << /F1 9 0 R >> >> >>");                                // 4
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 8 0 R "
        "/Resources << /Font << /F1 9 0 R >> >> >>");                                // 5
    // The length counts the stream's own bytes, without the line breaks next to the stream
    // keywords.
    obj("<< /Length " + QByteArray::number(text1.size()) + " >>\nstream\n" + text1 + "\nendstream");  // 6
    obj("<< /Length " + QByteArray::number(text2.size()) + " >>\nstream\n" + text2 + "\nendstream");  // 7
    obj("<< /Length " + QByteArray::number(text3.size()) + " >>\nstream\n" + text3 + "\nendstream");  // 8
    obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");            // 9
    // PDF coordinates start at the bottom left, so this rectangle from y 640 to 670 surrounds the
    // text with its baseline at 650. The target is object 5, the third page, at its top left
    // corner; the final 0 leaves the zoom unchanged.
    obj("<< /Type /Annot /Subtype /Link /Rect [70 640 300 670] /Border [0 0 0] /Dest [5 0 R /XYZ 0 842 0] >>");  // 10
    obj("<< /Type /Annot /Subtype /Link /Rect [70 590 300 620] /Border [0 0 0] "
        "/A << /S /URI /URI (https://example.com/textbook) >> >>");          // 11
    obj("<< /Type /Annot /Subtype /Link /Rect [70 540 300 570] /Border [0 0 0] "
        "/A << /S /Launch /F (/bin/sh) >> >>");                               // 12
    // Taken before the table is appended, since startxref must give the table's own position.
    const qsizetype xref = out.size();
    // The count includes the free entry 0, so twelve objects give 13, here and in the trailer's
    // Size.
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, because readers find entries by multiplication. Offset
    // 9 becomes 0000000009, and the space before the line break makes up the full length.
    for (qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer << /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Writes the demo books one after another. The &= operator does not short-circuit, so a book that
// fails leaves the later ones to be written and still turns the result false.
bool demoSet(const QString& dir) {
    bool ok = true;
    ok &= writeBook(dir + QStringLiteral("/一年级语文上册.pdf"), 50,
                    [](QPainter& p, int n) { lesson(p, QStringLiteral("一年级语文上册"), n); });
    ok &= writeBook(dir + QStringLiteral("/三年级英语上册.pdf"), 51,
                    [](QPainter& p, int n) { lesson(p, QStringLiteral("三年级英语上册"), n); });
    // Known words: "光合作用" on pages 3 and 7, "forest" on page 5; "apple" 150 times over pages
    // 10 to 24 (ten a page); page 30 is a picture only, without text.
    ok &= writeBook(dir + QStringLiteral("/四年级科学上册.pdf"), 30, [](QPainter& p, int n) {
        header(p, QStringLiteral("四年级科学上册"), n);
        p.setFont(bookFont(14));
        if (n == 3 || n == 7) p.drawText(QPointF(60, 160), QStringLiteral("植物的光合作用需要阳光。"));
        if (n == 5) p.drawText(QPointF(60, 160), QStringLiteral("The forest is home to many animals."));
        if (n >= 10 && n <= 24)
            for (int line = 0; line < 10; ++line)
                p.drawText(QPointF(60, 160 + 30 * line), QStringLiteral("Line %1: an apple a day.").arg(line + 1));
        if (n == 30) {
            QImage picture(400, 300, QImage::Format_RGB32);
            picture.fill(QColor(70, 130, 180));
            QPainter ip(&picture);
            ip.fillRect(50, 50, 300, 200, QColor(250, 210, 90));
            // Finishes painting on the picture before it is placed on the page.
            ip.end();
            p.drawImage(QRectF(100, 200, 400, 300), picture);
        }
    });
    ok &= writeLinkBook(dir + QStringLiteral("/链接练习.pdf"));
    // A name that needs encoding in an address.
    ok &= writeBook(dir + QStringLiteral("/五年级 数学#上册.pdf"), 3,
                    [](QPainter& p, int n) { lesson(p, QStringLiteral("五年级 数学#上册"), n); });
    // The first half of a book only.
    QFile whole(dir + QStringLiteral("/一年级语文上册.pdf"));
    // Reads the first book back from disk, so this step must stay after the one that writes it.
    // Cutting at half the size, 500 bytes of 1001, drops the cross-reference table and trailer at
    // the end.
    if (whole.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = whole.readAll();
        QFile cut(dir + QStringLiteral("/残缺课本.pdf"));
        ok &= cut.open(QIODevice::WriteOnly) && cut.write(bytes.left(bytes.size() / 2)) > 0;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is made, so this comes first; the tool
    // then runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ferrolux-textbooks <out folder> [--pages N]\n");
        return 2;
    }
    const QString dir = args.at(1);
    QDir().mkpath(dir);
    bool ok = false;
    if (args.size() >= 4 && args.at(2) == QLatin1String("--pages")) {
        // toInt gives 0 for text that is not a number, which the check for a positive count turns
        // into exit code 1.
        const int pages = args.at(3).toInt();
        ok = pages > 0 && writeBook(dir + QStringLiteral("/大书.pdf"), pages, [](QPainter& p, int n) {
                 lesson(p, QStringLiteral("大书"), n);
                 // The known word falls on every third page: a book of 10 pages has it on 3, 6 and
                 // 9. It is drawn in the 14 point font that lesson leaves set.
                 if (n % 3 == 0) p.drawText(QPointF(60, 500), QStringLiteral("Remember the apple tree on this page."));
             });
    } else {
        ok = demoSet(dir);
    }
    return ok ? 0 : 1;
}

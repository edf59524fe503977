// The page-layout model: line breaking, pagination, split boxes, failures, headers and
// footers, and what a PDF reader gets back from the written file.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <poppler-qt6.h>

#include "platform/pdf/page_layout.h"

using namespace platform::pdf;

namespace {

// The texts mix Chinese and Latin. Line heights and widths depend on the fonts found, so the tests
// check lower bounds and relations rather than exact page counts.
const QStringList kFamilies{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")};

TextStyle style(double size = 12) {
    TextStyle s;
    s.size = size;
    s.families = kFamilies;
    return s;
}

// The insets are left, top, right and bottom. On an A4 page of 595.28 x 841.89 points they leave a
// body 515.28 wide and 801.89 high, the numbers used by the checks below.
Section a4Section(std::vector<ItemPtr> body) {
    Section s;
    s.format = PageFormat::a4(Insets::only(40, 20, 40, 20));
    s.body = std::move(body);
    return s;
}

// A page count of N, the page header and footer of our documents' shape.
Section withHeaderAndFooter(Section s) {
    s.header = [](const PageContext&) { return text(QStringLiteral("页眉"), style(10)); };
    // The total is known only when the whole body has been split into pages, so the footer is a
    // function that gets the count from its context instead of a ready item.
    s.footer = [](const PageContext& ctx) {
        return text(QStringLiteral("第 %1 页 / 共 %2 页").arg(ctx.pageNumber).arg(ctx.pagesCount), style(9));
    };
    return s;
}

// Numbers start at 1 and no newline follows the last line, so the text has exactly count lines: 2
// gives 第1行, newline, 第2行.
QString numberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << QStringLiteral("第%1行").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Joins the lines in page order, so a line lost or repeated at a page break changes the total.
std::vector<PlacedText> allLines(const std::vector<PageSummary>& pages) {
    std::vector<PlacedText> out;
    for (const PageSummary& p : pages) out.insert(out.end(), p.lines.begin(), p.lines.end());
    return out;
}

// Checks top and bottom only, with 0.01 of slack for floating-point rounding.
bool insideBody(const QRectF& r) { return r.top() >= 20 - 0.01 && r.bottom() <= 841.89 - 20 + 0.01; }

TEST(PageLayout, LongTextBreaksBetweenLinesOntoFollowingPages) {
    Document doc;
    doc.addSection(a4Section({text(numberedLines(120), style())}));
    const auto pages = doc.layoutPages();
    // Even with no extra spacing, 120 lines of 12 points come to 1440, well over the 801.89 of one
    // body. The ASSERT also guards the access to pages[1] below.
    ASSERT_GE(pages.size(), 2u);
    const auto lines = allLines(pages);
    ASSERT_EQ(lines.size(), 120u);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(lines[i].text, QStringLiteral("第%1行").arg(i + 1));
    for (const PageSummary& p : pages)
        for (const PlacedText& l : p.lines) EXPECT_TRUE(insideBody(l.rect)) << l.text.toStdString();
    // The second page starts at the top of the body, not where the text would have been.
    EXPECT_NEAR(pages[1].lines.front().rect.top(), 20, 0.5);
}

TEST(PageLayout, WrapsAtTheWidthAndKeepsEveryCharacter) {
    const QString sentence = QStringLiteral("汉字与 English words 混排的一段文字，");
    QString longText;
    for (int i = 0; i < 12; ++i) longText += sentence;
    Document doc;
    doc.addSection(a4Section({text(longText, style())}));
    const auto pages = doc.layoutPages();
    ASSERT_EQ(pages.size(), 1u);
    // Without at least three lines the check would say little about wrapping.
    ASSERT_GT(pages[0].lines.size(), 2u);
    QString joined;
    for (const PlacedText& l : pages[0].lines) {
        EXPECT_LE(l.rect.right(), 595.28 - 40 + 0.5);
        joined += l.text;
    }
    // An exact match means that spaces at a line's end stay in that line's text and that wrapping
    // adds no newline or hyphen.
    EXPECT_EQ(joined, longText);
}

TEST(PageLayout, TablesBreakBetweenRowsAndRepeatTheirFrame) {
    auto table = std::make_shared<Table>();
    table->columnFlex = {1, 1};
    table->border = BorderSide{1, QColor(0xBD, 0xBD, 0xBD)};
    // Each row has one line in its first cell and two in its second, so 80 rows give 80 × 3 = 240
    // lines and are too tall for one page. The empty QColor leaves a row without a fill.
    for (int i = 0; i < 80; ++i)
        table->rows.push_back(TableRow{{text(QStringLiteral("行%1").arg(i), style()),
                                        text(QStringLiteral("二行%1\n第二行").arg(i), style())},
                                       QColor()});
    Document doc;
    doc.addSection(a4Section({table}));
    const auto pages = doc.layoutPages();
    ASSERT_GE(pages.size(), 2u);
    for (size_t p = 0; p < pages.size(); ++p) {
        // Both lines of a row's second cell stand on the same page as its first cell.
        const QStringList texts = pages[p].texts();
        for (const QString& t : texts) {
            // The anchors keep the second cell's 二行5 from matching, since it ends the same way as
            // the first cell's 行5. The captured number then leads to the partner cell.
            static const QRegularExpression first(QStringLiteral("^行(\\d+)$"));
            const auto m = first.match(t);
            if (!m.hasMatch()) continue;
            const int index = texts.indexOf(QStringLiteral("二行%1").arg(m.captured(1)));
            ASSERT_GE(index, 0) << "page " << p << " row " << m.captured(1).toStdString();
            // value() gives an empty string past the end of the list, so a second line pushed to
            // the next page fails the comparison instead of reading out of range.
            EXPECT_EQ(texts.value(index + 1), QStringLiteral("第二行"));
        }
        // The outer frame is drawn on every page the table touches.
        const bool framed = std::any_of(pages[p].decorations.begin(), pages[p].decorations.end(),
                                        [](const PlacedDecoration& d) { return d.top.visible() && d.bottom.visible(); });
        EXPECT_TRUE(framed) << "page " << p;
    }
    // Rows that moved to the next page must appear there once, neither dropped nor drawn on both.
    EXPECT_EQ(allLines(pages).size(), 240u);
}

TEST(PageLayout, AnOverTallBoxSplitsBetweenLinesAndRepeatsItsDecoration) {
    auto box = std::make_shared<Box>();
    box->child = text(numberedLines(90), style());
    box->fill = QColor(0xF5, 0xF5, 0xF5);
    box->setBorder(BorderSide{1, QColor(0xE0, 0xE0, 0xE0)});
    box->padding = Insets::all(12);
    // Makes the box take the full body width, which is why each part measures 595.28 - 80 = 515.28
    // however short its lines are.
    box->expand = true;
    Document doc;
    doc.addSection(a4Section({box}));
    const auto pages = doc.layoutPages();
    ASSERT_GE(pages.size(), 2u);
    for (const PageSummary& p : pages) {
        // One decoration per page: the box's part there is drawn as a single closed rectangle, not
        // one per line.
        ASSERT_EQ(p.decorations.size(), 1u);
        const PlacedDecoration& d = p.decorations.front();
        EXPECT_EQ(d.fill, QColor(0xF5, 0xF5, 0xF5));
        EXPECT_NEAR(d.rect.width(), 515.28, 0.01);
        // Every line of the page lies inside the page's part of the box.
        for (const PlacedText& l : p.lines) EXPECT_TRUE(d.rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(l.rect));
    }
    EXPECT_EQ(allLines(pages).size(), 90u);
}

struct Unplaceable {
    const char* name;
    // A factory, so the item is built inside the running test and not when the cases are
    // registered.
    std::function<ItemPtr()> make;
};

class UnplaceableItems : public testing::TestWithParam<Unplaceable> {};

TEST_P(UnplaceableItems, FailTheDocumentWithAMessage) {
    Document doc;
    doc.addSection(a4Section({text(QStringLiteral("前文"), style()), GetParam().make()}));
    try {
        (void)doc.save();
        // Reached only if save() returned. FAIL records the failure and leaves the test, so the
        // handler below sees just a real LayoutError.
        FAIL() << "no failure";
    } catch (const LayoutError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // The same document is laid out again after the failed save, and it has to fail again rather
    // than hand out partial pages.
    EXPECT_THROW(doc.layoutPages(), LayoutError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnplaceableItems,
    testing::Values(Unplaceable{"fixedHeightBox",
                                [] {
                                    auto b = std::make_shared<Box>();
                                    // 900 is more than the 801.89 of an empty page, so moving the
                                    // box to the next page cannot help.
                                    b->height = 900;
                                    b->fill = Qt::red;
                                    return ItemPtr(b);
                                }},
                    Unplaceable{"rowOfMisalignedTexts", [] {
                                    // Two columns of lines whose breaks never meet.
                                    auto r = std::make_shared<Row>();
                                    // Even the smaller column needs 80 × 12 = 960 points, more
                                    // than a page body, so the row would have to break, and a
                                    // break must fall between lines in both columns at once.
                                    r->children = {text(numberedLines(80), style(12)), text(numberedLines(80), style(17))};
                                    r->flex = {1, 1};
                                    return ItemPtr(r);
                                }}),
    [](const testing::TestParamInfo<Unplaceable>& info) { return std::string(info.param.name); });

TEST(PageLayout, ShrinkToFitBoxesScaleDownInsteadOfFailing) {
    auto wide = std::make_shared<Box>();
    auto inner = std::make_shared<Box>();
    // The width needs a factor of 515.28 / 900 = 0.573 and the height 801.89 / 1200 = 0.668. The
    // smaller one has to apply to both sides to keep the shape, giving about 515 x 687.
    inner->width = 900;
    inner->height = 1200;
    inner->fill = Qt::blue;
    wide->child = inner;
    wide->shrinkToFit = true;
    Document doc;
    doc.addSection(a4Section({wide}));
    const auto pages = doc.layoutPages();
    ASSERT_EQ(pages.size(), 1u);
    // Only the inner box has a fill, so the outer one adds no decoration of its own.
    ASSERT_EQ(pages[0].decorations.size(), 1u);
    const QRectF r = pages[0].decorations.front().rect;
    EXPECT_LE(r.width(), 515.28 + 0.01);
    EXPECT_LE(r.bottom(), 841.89 - 20 + 0.01);
    EXPECT_NEAR(r.width() / r.height(), 900.0 / 1200.0, 0.01) << r.width() << " x " << r.height();
}

TEST(PageLayout, HeaderAndFooterOnEveryPageKnowTheCount) {
    Document doc;
    // 150 lines of 12 points come to 1800, more than two full bodies of 801.89, so there is at
    // least one page that is neither first nor last.
    doc.addSection(withHeaderAndFooter(a4Section({text(numberedLines(150), style())})));
    const auto pages = doc.layoutPages();
    ASSERT_GE(pages.size(), 3u);
    const int n = int(pages.size());
    for (int i = 0; i < n; ++i) {
        const QStringList texts = pages[i].texts();
        // The checks here rely on the order of a page's lines: header first, then the body, footer
        // last.
        EXPECT_EQ(texts.front(), QStringLiteral("页眉"));
        EXPECT_EQ(texts.back(), QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(n));
        // The body stays between the header and the footer.
        for (size_t l = 1; l + 1 < pages[i].lines.size(); ++l) {
            EXPECT_GE(pages[i].lines[l].rect.top(), pages[i].lines.front().rect.bottom() - 0.01);
            EXPECT_LE(pages[i].lines[l].rect.bottom(), pages[i].lines.back().rect.top() + 0.01);
        }
    }
}

TEST(PageLayout, RowsPlaceFlexChildrenAndSpreadTheEnds) {
    auto row = std::make_shared<Row>();
    row->children = {text(QStringLiteral("左"), style()), text(QStringLiteral("右边"), style())};
    // The free width goes between the children, so the first starts at the left margin, 40, and
    // the last ends at 595.28 - 40 = 555.28.
    row->main = MainAlign::SpaceBetween;
    auto labelled = std::make_shared<Row>();
    labelled->children = {text(QStringLiteral("3."), style()), hgap(8), text(QStringLiteral("内容"), style())};
    // One entry per child, the gap included. A 0 keeps the child's own width and the 1 takes what
    // is left.
    labelled->flex = {0, 0, 1};
    Document doc;
    doc.addSection(a4Section({row, labelled}));
    const auto lines = doc.layoutPages().at(0).lines;
    // The gap produces no text, so the two rows give 2 + 2 lines, and lines[2] and lines[3] belong
    // to the second row.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NEAR(lines[0].rect.left(), 40, 0.01);
    EXPECT_NEAR(lines[1].rect.right(), 595.28 - 40, 0.5);
    EXPECT_NEAR(lines[3].rect.left(), lines[2].rect.right() + 8, 0.5);
}

// What a reader extracts from the written file.
struct Extracted {
    int pages = 0;
    QStringList pageTexts;
    QStringList links;
};

Extracted readBack(const QByteArray& pdf) {
    Extracted out;
    std::unique_ptr<Poppler::Document> d = Poppler::Document::loadFromData(pdf);
    // A file that cannot be loaded comes back with 0 pages, which the callers' check for one page
    // turns into a failure before they touch the texts.
    if (!d) return out;
    out.pages = d->numPages();
    for (int i = 0; i < out.pages; ++i) {
        std::unique_ptr<Poppler::Page> page = d->page(i);
        // An empty rectangle asks Poppler for the text of the whole page.
        out.pageTexts << page->text(QRectF());
        // Only links of type Browse carry a URL, and the cast to LinkBrowse is valid because of
        // that check.
        for (const auto& link : page->links())
            if (link->linkType() == Poppler::Link::Browse)
                out.links << static_cast<Poppler::LinkBrowse*>(link.get())->url();
    }
    return out;
}

// Readers place spaces and line breaks by position, so comparisons that care only about characters
// drop all white space first.
QString squeeze(QString s) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return s.remove(space);
}

TEST(PdfOutput, TheTextOfTheFileIsTheSourceText) {
    const QStringList paragraphs{QStringLiteral("学而时习之，不亦说乎？"), QStringLiteral("The quick brown fox jumps over 13 lazy dogs."),
                                 QStringLiteral("混合 mixed 文本 with 数字 2024-03-05。")};
    std::vector<ItemPtr> body;
    for (const QString& p : paragraphs) {
        body.push_back(text(p, style()));
        body.push_back(gap(8));
    }
    // Bold text uses another font face in the file, so its mapping back to characters is tested
    // separately.
    auto bold = style();
    bold.bold = true;
    body.push_back(text(QStringLiteral("加粗的标题"), bold));
    Document doc;
    doc.addSection(a4Section(body));
    const Extracted e = readBack(doc.save());
    ASSERT_EQ(e.pages, 1);
    const QStringList lines = e.pageTexts.front().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three paragraphs and the title, each short enough for one line. A wrapped or merged line
    // would change the count and shift the comparisons below.
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].trimmed(), paragraphs[i]);
    EXPECT_EQ(lines[3].trimmed(), QStringLiteral("加粗的标题"));
}

TEST(PdfOutput, LinksOpenTheirEncodedTargetAndOnlyWebAndMailLinksAreMade) {
    auto rt = std::make_shared<RichText>();
    auto linkStyle = style();
    linkStyle.underline = true;
    rt->spans = {Span{QStringLiteral("文档"), linkStyle, QStringLiteral("https://example.com/a(b/路径\\x?q=中文"), nullptr},
                 Span{QStringLiteral(" 和 "), style(), QString(), nullptr},
                 Span{QStringLiteral("邮件"), linkStyle, QStringLiteral("mailto:pupil@example.com"), nullptr},
                 Span{QStringLiteral(" 与 "), style(), QString(), nullptr},
                 Span{QStringLiteral("脚本"), linkStyle, QStringLiteral("javascript:alert(1)"), nullptr},
                 Span{QStringLiteral("文件"), linkStyle, QStringLiteral("file:///etc/passwd"), nullptr}};
    Document doc;
    doc.addSection(a4Section({rt}));
    const Extracted e = readBack(doc.save());
    ASSERT_EQ(e.pages, 1);
    // The two refused targets still show their words; they just do not become links.
    EXPECT_EQ(squeeze(e.pageTexts.front()), QStringLiteral("文档和邮件与脚本文件"));
    // Of the four spans with a target, only the https and mailto ones may come back.
    ASSERT_EQ(e.links.size(), 2) << e.links.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(e.links[0],
              QStringLiteral("https://example.com/a%28b/%E8%B7%AF%E5%BE%84%5Cx?q=%E4%B8%AD%E6%96%87"));
    EXPECT_EQ(e.links[1], QStringLiteral("mailto:pupil@example.com"));
}

TEST(PdfOutput, InlineBoxesSitInTheLineAndKeepTheirText) {
    auto inner = std::make_shared<Box>();
    inner->child = text(QStringLiteral("x²"), style());
    inner->fill = QColor(0xEE, 0xEE, 0xEE);
    inner->padding = Insets::symmetric(3, 1);
    auto rt = std::make_shared<RichText>();
    // The last field of a Span holds an inline item. The middle span has no text of its own and
    // brings in the box, while the others pass null.
    rt->spans = {Span{QStringLiteral("求"), style(), QString(), nullptr}, Span{QString(), style(), QString(), inner},
                 Span{QStringLiteral("的值"), style(), QString(), nullptr}};
    Document doc;
    doc.addSection(a4Section({rt}));
    const auto pages = doc.layoutPages();
    ASSERT_EQ(pages[0].lines.size(), 1u);
    // The layout reports the box's text as part of the line around it, in reading order.
    EXPECT_EQ(pages[0].lines[0].text, QStringLiteral("求x²的值"));
    // A reader orders the box's text by its own baseline; every character is there once.
    QString extracted = squeeze(readBack(doc.save()).pageTexts.value(0));
    QString expected = QStringLiteral("求x²的值");
    // Sorting both strings compares which characters occur and how often, whatever their order, so
    // a missing or doubled one still fails.
    std::sort(extracted.begin(), extracted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extracted, expected);
}

}  // namespace

// Exporting a work's text to the documents folder and printing it; printing an AI answer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

#include "pdf_support.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "support/test_env.h"
#include "utils/print_util.h"
#include "view/home/detail_page.h"
#include "widgets/pdf_exporter.h"
#include "widgets/pdf_renderer.h"

using namespace platform::pdf;

namespace {

class PdfExport : public testing::Test {
protected:
    static void SetUpTestSuite() { pdf_test::useProgramFonts(); }
    void SetUp() override {
        printing = std::make_shared<pdf_test::RecordingPrinting>();
        platform::Services::provide<platform::Printing>(printing);
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }
    void TearDown() override { platform::Services::remove<platform::Printing>(); }
    std::shared_ptr<pdf_test::RecordingPrinting> printing;
};

QString squeezed(const pdf_test::Extracted& e) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return e.pageTexts.join(QString()).remove(space);
}

TEST_F(PdfExport, ExportWritesTheFileAndPrintsItsBytesOnA4) {
    ASSERT_EQ(pdf_test::failureOf(PDFExporter::exportAndPrintMarkdown(QStringLiteral("# 第一课\n学而时习之。"))), QString());
    const QString path = PDFExporter::exportPath();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("米澜AI棠溪.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    ASSERT_EQ(printing->jobs, 1);
    EXPECT_EQ(printing->pdf, written);
    EXPECT_EQ(printing->jobName, QStringLiteral("Document"));
    EXPECT_EQ(printing->pageSize.id(), QPageSize::A4);
    EXPECT_TRUE(squeezed(pdf_test::readBack(written)).contains(QStringLiteral("第一课学而时习之。")));
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

TEST_F(PdfExport, TheSecondExportReplacesTheFirst) {
    QCoro::waitFor(PDFExporter::exportMarkdownToPDF(QStringLiteral("甲文")));
    const QString path = QCoro::waitFor(PDFExporter::exportMarkdownToPDF(QStringLiteral("乙文")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = squeezed(pdf_test::readBack(file.readAll()));
    EXPECT_TRUE(text.contains(QStringLiteral("乙文")));
    EXPECT_FALSE(text.contains(QStringLiteral("甲文")));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);
}

TEST_F(PdfExport, OneExportRunsAtATime) {
    QCoro::Task<QString> first = PDFExporter::exportMarkdownToPDF(QStringLiteral("甲文"));
    const QString second = pdf_test::failureOf(PDFExporter::exportAndPrintMarkdown(QStringLiteral("乙文")));
    EXPECT_TRUE(second.startsWith(QStringLiteral("PDF导出失败: "))) << second.toStdString();
    EXPECT_EQ(printing->jobs, 0);
    const QString path = QCoro::waitFor(std::move(first));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(squeezed(pdf_test::readBack(file.readAll())).contains(QStringLiteral("甲文")));
}

TEST_F(PdfExport, AnUnwritableFolderFailsTheExportAndOpensNoDialog) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFile::remove(PDFExporter::exportPath());
    QDir(docs).mkpath(QStringLiteral("米澜AI棠溪.pdf"));  // a folder where the file should go
    const QString failure = pdf_test::failureOf(PDFExporter::exportAndPrintMarkdown(QStringLiteral("正文")));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("PDF导出失败: "))) << failure.toStdString();
    QDir(docs).rmdir(QStringLiteral("米澜AI棠溪.pdf"));
    EXPECT_EQ(printing->jobs, 0);
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

TEST_F(PdfExport, AFailedPrintIsAnErrorAndTheFileStays) {
    printing->answer = platform::Printing::Result::Failed;
    const QString failure = pdf_test::failureOf(PDFExporter::exportAndPrintMarkdown(QStringLiteral("正文")));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("打印失败: "))) << failure.toStdString();
    EXPECT_TRUE(QFileInfo::exists(PDFExporter::exportPath()));
    // A cancelled dialog is no failure.
    printing->answer = platform::Printing::Result::Cancelled;
    EXPECT_EQ(pdf_test::failureOf(PDFExporter::printPDF(PDFExporter::exportPath())), QString());
}

// ---- answer printing ----

std::vector<PageSummary> answerPages(const QString& answer) {
    return printutil::buildDocument(answer, PDFRenderer::regularFont())->layoutPages();
}

QStringList bodyTexts(const QString& answer) {
    QStringList all;
    for (const PageSummary& p : answerPages(answer)) {
        QStringList t = p.texts();
        all += t.mid(2, t.size() - 4);  // without the header's and the footer's two texts
    }
    return all;
}

struct AnswerCase {
    const char* answer;
    std::vector<const char*> body;
};

class AnswerPrinting : public PdfExport, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerPrinting, PrintsTheBlocks) {
    QStringList want;
    for (const char* s : GetParam().body) want << QString::fromUtf8(s);
    EXPECT_EQ(bodyTexts(QString::fromUtf8(GetParam().answer)), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerPrinting,
    testing::Values(
        AnswerCase{"a &lt; b ✅ 😀☀", {"a < b [✓] ☀"}},
        AnswerCase{"求$x^2$的值", {"求", "x^2", "的值"}},
        // Formulas at the edges of their line and beside spaces keep their box.
        AnswerCase{"$x$ 是未知数\n\n结果为 $y$", {"x", " 是未知数", "结果为 ", "y"}},
        AnswerCase{"## 解 $x+1$\n> 注意 $\\alpha$\n- 项 $\\beta$", {"解 x+1", "注意 α", "•", "项 β"}},
        AnswerCase{"**步骤**\n1. 先求导\n1.先求导", {"步骤", "1.", "先求导", "1.先求导"}},
        AnswerCase{"**步骤**\n1) 先求导\n3) 再代入", {"步骤", "1.", "先求导", "2.", "再代入"}},
        AnswerCase{"2. 求 $x$ 的值", {"2.", "求 ", "x", " 的值"}},
        AnswerCase{"#### 小结\n---", {"小结"}},
        AnswerCase{"```\n  code $x$ **y**\n```", {"code $x$ **y**"}},
        AnswerCase{"a = \\(\\frac{1}{2}\\) + b", {"a = ", "1", "2", " + b"}}));

TEST_F(PdfExport, AnswerHeadersAndFootersCountThePages) {
    QString longAnswer;
    for (int i = 0; i < 120; ++i) longAnswer += QStringLiteral("第%1段：这是一段用于分页的文字。\n").arg(i);
    longAnswer += QStringLiteral("# 结束");
    const auto pages = answerPages(longAnswer);
    ASSERT_GE(pages.size(), 2u);
    for (size_t i = 0; i < pages.size(); ++i) {
        const QStringList t = pages[i].texts();
        EXPECT_EQ(t[0], QStringLiteral("米澜 AI 棠溪"));
        EXPECT_EQ(t.back(), QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(pages.size()));
    }
}

struct SymbolCase {
    const char* tex;
    const char16_t* text;
};

class PrintSymbols : public testing::TestWithParam<SymbolCase> {};

TEST_P(PrintSymbols, Replace) {
    EXPECT_EQ(printutil::_processMathSymbols(QString::fromUtf8(GetParam().tex)), QString::fromUtf16(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintSymbols,
                         testing::Values(SymbolCase{"x \\leq 3", u"x ≤ 3"}, SymbolCase{"\\int_0^1 x dx", u"∫_0^1 x dx"},
                                         SymbolCase{"\\infty", u"∞"}, SymbolCase{"\\inf", u"\\inf"},
                                         SymbolCase{"\\in A", u"∈ A"}, SymbolCase{"\\notin A", u"∉ A"},
                                         SymbolCase{"\\Leftrightarrow", u"⇔"}, SymbolCase{"\\leftarrow", u"←"}));

TEST_F(PdfExport, FormulaBoxesStackTheFirstFraction) {
    const QString font = PDFRenderer::regularFont();
    EXPECT_EQ(pdf_test::texts(printutil::_renderMathFormula(QStringLiteral("\\frac{a}{b}\\frac{c}{d}"), font)),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("\\frac{c}{d}")}));
    EXPECT_EQ(pdf_test::texts(printutil::_renderMathFormula(QStringLiteral("\\frac{x^{2}}{y}"), font)),
              QStringList{QStringLiteral("frac{x^{2}}{y}")});
    for (const char* empty : {"", "  ", "MATH_FORMULA"})
        EXPECT_TRUE(pdf_test::texts(printutil::_renderMathFormula(QString::fromUtf8(empty), font)).isEmpty());
    const auto half = printutil::_renderMathFormula(QStringLiteral("\\frac{1}{2}"), font);  // the bars point into it
    const auto bars = pdf_test::bars(half);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(*bars[0]->width, 20);
    EXPECT_EQ(*bars[0]->height, 1);
}

TEST_F(PdfExport, AnAnswerPrintsOnA4AndAFailedPrintShowsAToast) {
    QWidget host;
    host.resize(400, 300);
    host.show();
    platform::DialogService::instance().install(&host);
    ASSERT_EQ(pdf_test::failureOf(printutil().doPrint(QStringLiteral("求$x^2$的值"))), QString());
    ASSERT_EQ(printing->jobs, 1);
    EXPECT_EQ(printing->pageSize.id(), QPageSize::A4);
    const QString text = squeezed(pdf_test::readBack(printing->pdf));
    EXPECT_TRUE(text.contains(QStringLiteral("求x^2的值"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("MATH_FORMULA")));
    printing->answer = platform::Printing::Result::Failed;
    EXPECT_EQ(pdf_test::failureOf(printutil().doPrint(QStringLiteral("答案"))), QString());
    EXPECT_TRUE(ferrolux_test::WaitUntil(
        [] { return platform::DialogService::instance().currentToast().startsWith(QStringLiteral("打印失败: ")); }));
    platform::DialogService::instance().install(nullptr);
}

// The reader's print entry prints the side of the work on screen; a failed print says so.
TEST_F(PdfExport, TheReaderPrintsTheSideOnScreen) {
    QWidget host;
    host.resize(400, 300);
    host.show();
    platform::DialogService::instance().install(&host);
    AllWork work;
    work.wenAn = QStringLiteral("床前明月光");
    work.wenAnTran = QStringLiteral("月光照在床前");
    DetailPage page(0, {work});
    for (const QString& printed : {QStringLiteral("床前明月光"), QStringLiteral("月光照在床前")}) {
        const int before = printing->jobs;
        ASSERT_EQ(pdf_test::failureOf(page.onPrint()), QString());
        ASSERT_EQ(printing->jobs, before + 1);
        const QString text = squeezed(pdf_test::readBack(printing->pdf));
        EXPECT_TRUE(text.contains(printed)) << text.toStdString();
        page.onSwitchSide();  // the translation side next
    }
    printing->answer = platform::Printing::Result::Failed;
    EXPECT_EQ(pdf_test::failureOf(page.onPrint()), QString()) << "nothing escapes the page";
    EXPECT_TRUE(ferrolux_test::WaitUntil(
        [] { return platform::DialogService::instance().currentToast().startsWith(QStringLiteral("打印失败: ")); }));
    platform::DialogService::instance().install(nullptr);
}

}  // namespace

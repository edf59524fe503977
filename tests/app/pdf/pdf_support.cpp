/*
 * Runs coroutine tasks to their end from ordinary test code, records print jobs, and looks at
 * documents in two ways: as finished PDF bytes read through Poppler, and as the item tree before
 * layout. The tree helpers share one recursive walk and differ in what they pick from the visited
 * items. Loading the fonts changes process-wide state, and the asset root has to be set before it.
 */
#include "pdf_support.h"

#include <poppler-qt6.h>
#include <qcoro/qcorotask.h>

#include "platform/assets/assets.h"
#include "support/test_env.h"
#include "widgets/pdf_renderer.h"

using namespace platform::pdf;

namespace pdf_test {

QString failureOf(QCoro::Task<> task) {
    // Awaited inside a coroutine: a failing void task does not end a plain wait.
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        // The task is a parameter of the wrapper, so the coroutine frame owns it while it is
        // awaited.
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

void useProgramFonts() {
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
    QCoro::waitFor(PDFRenderer::_loadFonts());
}

QCoro::Task<platform::Printing::Result> RecordingPrinting::printPdf(QByteArray bytes, QString name, QPageSize size) {
    ++jobs;
    pdf = bytes;
    jobName = name;
    pageSize = size;
    co_return answer;
}

Extracted readBack(const QByteArray& pdf) {
    Extracted out;
    std::unique_ptr<Poppler::Document> d = Poppler::Document::loadFromData(pdf);
    // Bytes that cannot be read as a PDF give zero pages and no texts.
    if (!d) return out;
    out.pages = d->numPages();
    for (int i = 0; i < out.pages; ++i) out.pageTexts << d->page(i)->text(QRectF());
    return out;
}

void walk(const ItemPtr& item, const std::function<void(const Item&)>& visit) {
    // Empty children and spans without an inline box end here, so the calls below need no checks.
    if (!item) return;
    visit(*item);
    // Children are reached only through the types listed here; a new container type needs its own
    // branch.
    if (auto* b = dynamic_cast<const Box*>(item.get())) walk(b->child, visit);
    else if (auto* a = dynamic_cast<const Align*>(item.get())) walk(a->child, visit);
    else if (auto* r = dynamic_cast<const Row*>(item.get())) for (const auto& c : r->children) walk(c, visit);
    else if (auto* c = dynamic_cast<const Column*>(item.get())) for (const auto& ch : c->children) walk(ch, visit);
    else if (auto* w = dynamic_cast<const Wrap*>(item.get())) for (const auto& ch : w->children) walk(ch, visit);
    else if (auto* t = dynamic_cast<const Table*>(item.get()))
        for (const auto& row : t->rows) for (const auto& cell : row.cells) walk(cell, visit);
    else if (auto* rt = dynamic_cast<const RichText*>(item.get()))
        for (const auto& s : rt->spans) walk(s.inlineBox, visit);
}

std::vector<const Box*> bars(const ItemPtr& item) {
    std::vector<const Box*> out;
    walk(item, [&](const Item& i) {
        auto* b = dynamic_cast<const Box*>(&i);
        if (b && !b->child && b->fill.isValid() && b->height) out.push_back(b);
    });
    return out;
}

QStringList texts(const ItemPtr& item) {
    QStringList out;
    walk(item, [&](const Item& i) {
        if (auto* rt = dynamic_cast<const RichText*>(&i)) {
            QString s;
            // Text inside an inline box is not joined in; the walk reaches it later as a separate
            // entry.
            for (const auto& span : rt->spans) s += span.text;
            if (!s.isEmpty()) out << s;
        }
    });
    return out;
}

}  // namespace pdf_test

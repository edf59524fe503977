// The PDF engine on poppler. Each document is opened from its path; poppler reads the file as
// it needs it.
#include <poppler-qt6.h>

#include <QUrl>

#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {
namespace {

// Wraps one poppler document, which it owns alone. The page methods fetch their page anew through
// pageAt() and answer an index out of range with an empty value.
class PopplerDocument : public PdfDocument {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> doc) : _doc(std::move(doc)) {
        _doc->setRenderHint(Poppler::Document::Antialiasing);
        _doc->setRenderHint(Poppler::Document::TextAntialiasing);
    }
    int pageCount() const override { return _doc->numPages(); }
    QSizeF pageSize(int index) const override {
        auto page = pageAt(index);
        return page ? page->pageSizeF() : QSizeF();
    }
    QImage render(int index, double dpi) const override {
        auto page = pageAt(index);
        // The same dpi on both axes keeps the proportions: a page of 595x842 points at 144 dpi
        // gives 1190x1684 pixels.
        return page ? page->renderToImage(dpi, dpi) : QImage();
    }
    QString text(int index) const override {
        auto page = pageAt(index);
        // An empty rectangle asks poppler for the text of the whole page.
        return page ? page->text(QRectF()) : QString();
    }
    QList<QRectF> find(int index, const QString& query) const override {
        auto page = pageAt(index);
        if (!page || query.isEmpty()) return {};
        return page->search(query, Poppler::Page::IgnoreCase);
    }
    QList<PdfLink> links(int index) const override {
        QList<PdfLink> out;
        auto page = pageAt(index);
        if (!page) return out;
        for (const auto& link : page->links()) {
            PdfLink entry;
            // normalized() swaps edges where needed, so that width and height are not negative.
            entry.area = link->linkArea().normalized();
            if (link->linkType() == Poppler::Link::Goto) {
                const auto* go = static_cast<const Poppler::LinkGoto*>(link.get());
                // An external target lies in another file, so its page number says nothing about
                // this document.
                if (go->isExternal()) continue;
                entry.kind = PdfLink::Kind::GoTo;
                entry.page = go->destination().pageNumber();
                // Destination pages count from 1, unlike `index`: in a document of 10 pages,
                // target 10 stays and target 11 is dropped.
                if (entry.page < 1 || entry.page > pageCount()) continue;
            } else if (link->linkType() == Poppler::Link::Browse) {
                const auto* browse = static_cast<const Poppler::LinkBrowse*>(link.get());
                const QUrl url(browse->url());
                const QString scheme = url.scheme().toLower();
                // A mailto: address, for example, is a valid URL but is dropped here.
                if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) continue;
                entry.kind = PdfLink::Kind::Web;
                entry.url = url.toString();
            } else {
                continue;  // launch, script, media, form actions: never followed
            }
            out.append(entry);
        }
        return out;
    }

private:
    std::unique_ptr<Poppler::Page> pageAt(int index) const {
        // The page methods share this one range rule. They still test for null, which also covers
        // a page in range that poppler cannot load.
        if (index < 0 || index >= _doc->numPages()) return nullptr;
        return _doc->page(index);
    }
    std::unique_ptr<Poppler::Document> _doc;
};

}  // namespace

std::unique_ptr<PdfDocument> QtPdfEngine::open(const QString& path) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    // The null test has to come first, as the other two use the document. A locked one still needs
    // a password, and open() takes none.
    if (!doc || doc->isLocked() || doc->numPages() < 1) return nullptr;
    return std::make_unique<PopplerDocument>(std::move(doc));
}

}  // namespace platform

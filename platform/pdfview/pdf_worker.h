#pragma once
// One worker thread with its own opened document: every call on the document runs there, so
// a document is only ever used by the thread that opened it.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "platform/export.h"
#include "platform/plugins/pdf_engine.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT PdfWorker : public QObject {
    Q_OBJECT
public:
    explicit PdfWorker(QObject* parent = nullptr);
    ~PdfWorker() override;

    // Opens `path` on the worker with the registered engine (the engine's library is loaded
    // on this first use) and hands `done` the page sizes, in points (empty when it failed).
    void open(const QString& path, std::function<void(QList<QSizeF>)> done);

    // Runs `work` on the worker with the document (nullptr when none is open) and hands its
    // result to `done` on this object's thread, unless this object is gone by then. Work not
    // yet started when `cancelQueued` is called is dropped.
    template <typename R>
    void run(std::function<R(const PdfDocument*)> work, std::function<void(R)> done) {
        auto state = _state;
        QPointer<PdfWorker> self(this);
        _pool->start([state, self, work = std::move(work), done = std::move(done)] {
            R result = work(state->doc.get());
            QMetaObject::invokeMethod(
                self.data() ? static_cast<QObject*>(self.data()) : QCoreApplication::instance(),
                [self, done, result = std::move(result)]() mutable {
                    if (self) done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }
    void cancelQueued() { _pool->clear(); }

private:
    struct State {
        std::unique_ptr<PdfDocument> doc;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
    QThreadPool* _pool;
};

}  // namespace platform

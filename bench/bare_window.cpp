// The yardstick for start-up time: a bare Qt window of the same size that reports its
// first painted frame the way ferrolux does (a debug line of "ferrolux.host").
#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

namespace {
Q_LOGGING_CATEGORY(lcHost, "ferrolux.host", QtWarningMsg)

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!_reported) {
            _reported = true;
            qCDebug(lcHost) << "first frame drawn";
        }
    }

private:
    bool _reported = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.move(10, 10);
    w.resize(1280, 720);
    w.show();
    return app.exec();
}

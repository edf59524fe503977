#pragma once
// The first page of the first-run onboarding: the program's main features as swipeable
// intro pages made from the demo list, each with its demo video when it has one, then on
// to the learning goals. It stores nothing.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/demo_video.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
namespace platform {
class PageView;
}

enum class IntroIconType { asset, material };
APP_EXPORT QString introIconTypeToString(IntroIconType type);  // "IntroIconType.asset", …

// One intro page, made from one demo.
struct APP_EXPORT IntroItem {
    DemoVideo demo;
    IntroIconType iconType = IntroIconType::material;
    QString iconValue;
    QString title;
    QString description;
    static IntroItem fromDemo(const DemoVideo& demo);
};

class APP_EXPORT WelcomeIntroPage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeIntroPage(QWidget* parent = nullptr);

    int currentPage() const { return _currentPage; }
    const QList<IntroItem>& items() const { return _items; }
    bool isLoading() const { return _loading; }
    std::optional<QString> errorText() const { return _error; }
    // The glyph shown for a material icon name (the play-circle outline for any other name).
    static QString materialGlyph(const QString& name);

    // Parts, for tests.
    QLabel* counter() const { return _counter; }
    QList<QWidget*> segments() const { return _segments; }
    QPushButton* nextButton() const { return _next; }
    QPushButton* skipButton() const { return _skip; }
    platform::PageView* pageView() const { return _pageView; }

    QCoro::Task<> _loadIntroItems();

private:
    void _navigateToNext();
    void _showDemo(const DemoVideo& demo);
    void _rebuild();
    void _refreshChrome();
    QWidget* _buildPage(const IntroItem& item);

    QList<IntroItem> _items;
    int _currentPage = 0;
    bool _loading = true;
    std::optional<QString> _error;
    QLabel* _counter = nullptr;
    QHBoxLayout* _segmentRow = nullptr;
    QList<QWidget*> _segments;
    QStackedWidget* _area = nullptr;
    platform::PageView* _pageView = nullptr;
    QPushButton* _next = nullptr;
    QPushButton* _skip = nullptr;
};

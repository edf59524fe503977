#pragma once
// The Study tab: a grade picker, the chosen grade's subjects as tabs, the units of the
// chosen subject as a grid of coloured tiles, a row of links (latest materials, the AI
// tutor on a chosen channel) and a round quick-start button with its menu. On its first
// loads it opens the grade picker or the quick-start menu by itself, by the launch count.
#include <QDateTime>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/chat_channel.h"
#include "models/id_name.h"

class HomeStore;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QScrollArea;
namespace platform {
class RefreshList;
class StaggeredGrid;
}  // namespace platform

class APP_EXPORT HomePage : public QWidget {
    Q_OBJECT
public:
    using SwitchTab = std::function<void(ChatChannel)>;
    explicit HomePage(SwitchTab onSwitchTab, QWidget* parent = nullptr);
    ~HomePage() override;

    // Tile colours by grid position (ARGB); transparent above position 10.
    static QColor tileColor(int position);
    // The tile's background asset by grid position.
    static QString tileBackground(int position);
    // The AI channel links in the order shown (from Deepseek in the mainland time zone).
    static QList<ChatChannel> linkChannels();
    // The time the quick-start menu's date rule reads (the system clock unless replaced).
    static std::function<QDateTime()>& clock();
    // The audio list's text for the ninth tile: grade,subject,unit per unit, joined by ";",
    // units whose name holds "单词" left out.
    static QString audioKeys(const QString& grade, const QString& subject, const QList<IdNameModel>& units);

    // Asks the store's refresh controller to refresh (reloads the units).
    void refresh();
    // The chosen AI channel and the switch to the tutor.
    void onInterAdsFail();
    ChatChannel chosenChannel() const { return _channel; }

    HomeStore* store() const { return _store; }
    // Parts of the page, for tests.
    QWidget* gradeButton() const { return _gradeButton; }
    QWidget* subjectRow() const { return _subjectRow; }
    QList<QPushButton*> subjectTabs() const { return _tabs; }
    QWidget* expandButton() const { return _expandButton; }
    QWidget* addButton() const { return _addButton; }
    platform::StaggeredGrid* grid() const { return _grid; }
    platform::RefreshList* list() const { return _list; }
    QList<QPushButton*> links() const { return _links; }
    QPushButton* quickStartButton() const { return _quickStart; }
    QMenu* quickStartMenu() const { return _menu; }
    // How many subject tab controllers were made so far (each reload of the tabs makes one).
    int tabControllersMade() const { return _tabControllers; }

    bool _shouldHideTextbookMenuItem() const;
    QCoro::Task<> _showFloatMenu();
    void _showGrade();
    void _showExpandCate();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _start();
    void _startLoading();
    void _afterGrades(std::optional<bool> result);
    void _onEvent(const QVariant& event);
    QCoro::Task<> _onPublishSuccess();
    QCoro::Task<> _onGradeSelectionCompleted();
    QCoro::Task<> _chooseGrade(int index);
    QCoro::Task<> _subjectsChanged();
    QCoro::Task<> _latestMaterials();
    QCoro::Task<> _pickImage();
    QCoro::Task<> _pickPdfFile();
    static QCoro::Task<> _unitsOf(QPointer<HomePage> page);
    void _loadSound();
    void _showAdAndNavigate(ChatChannel channel);
    void _switchToPage();
    void _newTabController();
    void _selectTab(int index);
    void _openSubjectManager();
    void _showUnits();
    QWidget* _initCell(int position);
    void _onTile(int position);
    void _restyle();
    void _placeQuickStart();

    SwitchTab _onSwitchTab;
    HomeStore* _store = nullptr;
    ChatChannel _channel = ChatChannel::gemini;
    QWidget* _gradeButton = nullptr;
    QLabel* _gradeName = nullptr;
    QLabel* _title = nullptr;
    QWidget* _subjectRow = nullptr;
    QScrollArea* _tabScroll = nullptr;
    QWidget* _tabBar = nullptr;
    QHBoxLayout* _tabLayout = nullptr;
    QList<QPushButton*> _tabs;
    int _tabControllers = 0;
    bool _hasTabController = false;
    QPushButton* _expandButton = nullptr;
    QPushButton* _addButton = nullptr;
    platform::RefreshList* _list = nullptr;
    platform::StaggeredGrid* _grid = nullptr;
    bool _unitsEmpty = true;
    QList<QPushButton*> _links;
    QPushButton* _quickStart = nullptr;
    QPointer<QMenu> _menu;
    bool _started = false;
};

// The page's state is the page itself.
using HomePageState = HomePage;

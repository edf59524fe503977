#pragma once
// The works of one category (or the pupil's latest works) as a staggered grid of work
// cells, loaded page by page, filtered by a search text, with the count of learnt works in
// the app bar and a floating button that adds content to the category.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

class QLabel;
class QLineEdit;
class QPushButton;
class WorkListStore;
namespace platform {
class RefreshList;
class StaggeredGrid;
}  // namespace platform

class APP_EXPORT WorkListPage : public QWidget {
    Q_OBJECT
public:
    // The AI photo category: its floating button opens the AI image page.
    static constexpr qint64 kAiPhotoId = 123;

    WorkListPage(QString title, QStringList tags, std::optional<qint64> lastCateId, QWidget* parent = nullptr);
    ~WorkListPage() override;

    QString title() const { return _title; }
    QStringList tags() const { return _tags; }
    WorkListStore* store() const { return _store; }
    platform::StaggeredGrid* grid() const { return _grid; }
    platform::RefreshList* list() const { return _list; }
    QLineEdit* searchField() const { return _search; }
    QLabel* counter() const { return _counter; }
    QPushButton* floatButton() const { return _float; }

    // The image types the capture flow takes (compared without regard to case).
    static bool acceptedPicture(const QString& fileName);
    // Runs the capture flow for a picked file (empty: nothing picked).
    void takePicked(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _initCell(int index);
    void _showList();
    static QCoro::Task<> _firstPageOf(QPointer<WorkListPage> page);
    static QCoro::Task<> _nextPageOf(QPointer<WorkListPage> page);
    QCoro::Task<> _pickImage();
    void _scanPressed();
    void _aiAction();
    void _placeFloat();

    QString _title;
    QStringList _tags;
    std::optional<qint64> _lastCateId;
    WorkListStore* _store = nullptr;
    platform::RefreshList* _list = nullptr;
    platform::StaggeredGrid* _grid = nullptr;
    QLineEdit* _search = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _float = nullptr;
    QList<qint64> _shownIds;
    QList<AllWork> _shownWorks;
    bool _emptyShown = false;
};

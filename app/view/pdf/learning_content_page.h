#pragma once
// The textbook library: grades, subjects, publishers and their books from the program's
// textbook tree, with a badge on the books already on this machine, and an offer to go on
// with the textbook and page read last.
#include <QHash>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QVBoxLayout;
class QLabel;

class APP_EXPORT LearningContentPage : public QWidget {
    Q_OBJECT
public:
    explicit LearningContentPage(QWidget* parent = nullptr);

    // The remembered file and page when "last_pdf" holds both.
    static std::optional<std::pair<QString, int>> lastRead();

    bool isLoaded() const { return _tree.has_value(); }
    const QHash<QString, bool>& downloaded() const { return _downloaded; }
    // Opens the viewer on `fileName` (at `page` when given) and refreshes the badges after it.
    QCoro::Task<> openBook(QString fileName, std::optional<int> page);

    QCoro::Task<> _initAndCheckResume();
    bool loadJson();
    void _updateDownloadStatus();
    static bool _isPdfDownloaded(const QString& name);

private:
    void buildHierarchy();
    void _showResumeDialog(const QString& fileName, int page);

    std::optional<nlohmann::ordered_json> _tree;
    QHash<QString, bool> _downloaded;
    QWidget* _body;
    QVBoxLayout* _list;
    QLabel* _progress;
};

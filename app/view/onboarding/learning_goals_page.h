#pragma once
// The second onboarding page, in two steps: the pupil's learning goals, then the subjects
// they are interested in. Both are stored on "完成设置", then the grade page takes over.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/id_name.h"

class QLabel;
class QPushButton;
class QProgressBar;
class QStackedWidget;

struct APP_EXPORT LearningGoal {
    QString key;
    QString title;
    QString description;
    // The six goals, in their fixed order.
    static QList<LearningGoal> all();
};

class APP_EXPORT LearningGoalsPage : public QWidget {
    Q_OBJECT
public:
    explicit LearningGoalsPage(QWidget* parent = nullptr);

    // The emoji of a subject by its exact name ("📚" for any other name).
    static QString subjectEmoji(const QString& name);

    int step() const { return _step; }
    const QStringList& chosenGoals() const { return _goals; }
    const QList<qint64>& chosenSubjects() const { return _subjectIds; }
    const QList<IdNameModel>& subjects() const { return _subjects; }
    bool isLoading() const { return _loading; }
    bool _canProceed() const;

    // The controls, for tests and the screen.
    void toggleGoal(const QString& key);
    void toggleSubject(qint64 id);
    void _handleNext();
    void later();
    void back();
    QPushButton* primaryButton() const { return _primary; }
    QPushButton* laterButton() const { return _later; }
    QLabel* stepCounter() const { return _counter; }
    QLabel* titleLabel() const { return _title; }

    QCoro::Task<> _loadSubjectsFromAPI();

private:
    QCoro::Task<> _savePreferencesAndContinue();
    void _navigateToGradeSelection();
    void _rebuild();

    QList<LearningGoal> _allGoals;
    QList<IdNameModel> _subjects;
    bool _loading = false;
    QStringList _goals;
    QList<qint64> _subjectIds;
    int _step = 0;
    QLabel* _counter = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QProgressBar* _progress = nullptr;
    QWidget* _content = nullptr;
    QPushButton* _primary = nullptr;
    QPushButton* _later = nullptr;
};

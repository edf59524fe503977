#pragma once
// The subject manager of one grade: which subjects appear as tabs on the study home (the
// choice is stored per grade at every change and reported through `onChanged`), and the
// pupil's own subjects, which can be added and deleted on the server.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/id_name.h"
#include "view/home/widget/subject_add.h"

class HomeStore;
class QVBoxLayout;
class QLabel;

class APP_EXPORT SubjectManagerPage : public QWidget {
    Q_OBJECT
public:
    SubjectManagerPage(QList<IdNameModel> subjects, IdNameModel grade, std::function<void()> onChanged,
                       QWidget* parent = nullptr);

    const QList<IdNameModel>& pageList() const { return _list; }
    const QList<IdNameModel>& chosenList() const { return _chosen; }
    // Why a typed name cannot be a subject ("" when it can): empty, or holding "," or ";",
    // which separate the parts of category paths.
    static QString nameProblem(const QString& trimmedName);

    // The actions behind the chips and buttons.
    void choose(const IdNameModel& subject);
    void unchoose(const IdNameModel& subject);
    void _addCustom();
    QCoro::Task<> _submitName(QString name);
    QCoro::Task<> _confirmedDelete(IdNameModel subject);
    void _deleteSubject(const IdNameModel& subject);
    SubjectAddDialog* addDialog() const { return _dialog; }

private:
    void _updateLocalCategory();
    void _rebuild();
    bool _isChosen(const IdNameModel& subject) const;
    QString _gradeKey() const;

    QList<IdNameModel> _list;
    QList<IdNameModel> _chosen;
    IdNameModel _grade;
    std::function<void()> _onChanged;
    HomeStore* _store = nullptr;
    QVBoxLayout* _sections = nullptr;
    QWidget* _content = nullptr;
    QPointer<SubjectAddDialog> _dialog;
};

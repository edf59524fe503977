#pragma once
// The study home's observable store: grades, the chosen grade's subjects, the subjects
// shown as tabs, the chosen tab and the units of the chosen subject. Each page that needs
// one makes its own.
#include <QBindable>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/id_name.h"
#include "store/home/refresh_controller.h"

// A list held by an observable field. Every assignment makes a new list (a new serial), so
// each one is announced; the records themselves are not compared.
struct APP_EXPORT IdNameList {
    QList<IdNameModel> items;
    quint64 serial = 0;
    static IdNameList make(const QList<IdNameModel>& items);
    bool operator==(const IdNameList& other) const { return serial == other.serial; }
};

class APP_EXPORT HomeStore : public QObject {
    Q_OBJECT
public:
    explicit HomeStore(QObject* parent = nullptr);

    QList<IdNameModel> gradeList() const { return _gradeList.value().items; }
    void setGradeList(const QList<IdNameModel>& v) { _gradeList = IdNameList::make(v); }
    QBindable<IdNameList> bindableGradeList() { return &_gradeList; }

    int selectGradeIndex() const { return _selectGradeIndex.value(); }
    void setSelectGradeIndex(int v) { _selectGradeIndex = v; }
    QBindable<int> bindableSelectGradeIndex() { return &_selectGradeIndex; }

    QList<IdNameModel> allSubjectList() const { return _allSubjectList.value().items; }
    void setAllSubjectList(const QList<IdNameModel>& v) { _allSubjectList = IdNameList::make(v); }
    QBindable<IdNameList> bindableAllSubjectList() { return &_allSubjectList; }

    QList<IdNameModel> selectSubjectList() const { return _selectSubjectList.value().items; }
    void setSelectSubjectList(const QList<IdNameModel>& v) { _selectSubjectList = IdNameList::make(v); }
    QBindable<IdNameList> bindableSelectSubjectList() { return &_selectSubjectList; }

    int currentSubjectIndex() const { return _currentSubjectIndex.value(); }
    void setCurrentSubjectIndex(int v) { _currentSubjectIndex = v; }
    QBindable<int> bindableCurrentSubjectIndex() { return &_currentSubjectIndex; }

    QList<IdNameModel> detailList() const { return _detailList.value().items; }
    void setDetailList(const QList<IdNameModel>& v) { _detailList = IdNameList::make(v); }
    QBindable<IdNameList> bindableDetailList() { return &_detailList; }

    // Computed: the chosen grade / tab, or an empty record (every field null) when the
    // list is empty or the index lies outside it.
    IdNameModel selectGrade() const { return _selectGrade.value(); }
    QBindable<IdNameModel> bindableSelectGrade() const { return &_selectGrade; }
    IdNameModel selectSubject() const { return _selectSubject.value(); }
    QBindable<IdNameModel> bindableSelectSubject() const { return &_selectSubject; }

    RefreshController* refreshController() const { return _refreshController; }

    // Loads the grades, then the chosen grade's subjects: true when the subjects loaded,
    // false when they did not, nothing when the grades failed or were empty.
    QCoro::Task<std::optional<bool>> getGrades();
    // Loads a grade's subjects and settles the tabs; the full list, or nothing on failure.
    QCoro::Task<std::optional<QList<IdNameModel>>> getSubject(qint64 gradeId);
    // Sets the tabs from comma-joined subject ids (in the order of allSubjectList); the
    // first three subjects when the text is empty or nothing matches. Throws
    // std::invalid_argument for a piece that is not an integer.
    void updateSubjectList(const QString& ids);
    // Loads the chosen subject's units; true only for the subject "首页" (no request).
    QCoro::Task<std::optional<bool>> getDetailBySubject();
    QCoro::Task<std::optional<bool>> addSubject(qint64 gradeId, QString name);
    QCoro::Task<std::optional<bool>> deleteSubject(qint64 id);
    // The envelope of the last reply to addSubject or deleteSubject (null before one came).
    const nlohmann::ordered_json& lastReply() const { return _lastReply; }

    QString toString() const;

Q_SIGNALS:
    void gradeListChanged();
    void selectGradeIndexChanged();
    void allSubjectListChanged();
    void selectSubjectListChanged();
    void currentSubjectIndexChanged();
    void detailListChanged();
    void selectGradeChanged();
    void selectSubjectChanged();

private:
    QCoro::Task<> _loadSound();

    Q_OBJECT_BINDABLE_PROPERTY(HomeStore, IdNameList, _gradeList, &HomeStore::gradeListChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(HomeStore, int, _selectGradeIndex, 0, &HomeStore::selectGradeIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY(HomeStore, IdNameList, _allSubjectList, &HomeStore::allSubjectListChanged)
    Q_OBJECT_BINDABLE_PROPERTY(HomeStore, IdNameList, _selectSubjectList, &HomeStore::selectSubjectListChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(HomeStore, int, _currentSubjectIndex, 0, &HomeStore::currentSubjectIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY(HomeStore, IdNameList, _detailList, &HomeStore::detailListChanged)
    Q_OBJECT_BINDABLE_PROPERTY(HomeStore, IdNameModel, _selectGrade, &HomeStore::selectGradeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(HomeStore, IdNameModel, _selectSubject, &HomeStore::selectSubjectChanged)
    RefreshController* _refreshController;
    nlohmann::ordered_json _lastReply;
    quint64 _detailLoads = 0;  // numbers the unit loads; only the newest one's reply is kept
};

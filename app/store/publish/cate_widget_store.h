#pragma once
// The category sheet's state: the grade chosen from the app-wide grade list, the subjects of
// that grade, the detail categories of the subject, and the voice list with its selection.
// A tap clears the rows that depend on it; a reply for a selection that has changed since is
// dropped.
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "config/app_config.h"
#include "models/id_name.h"
#include "store/home/home.h"

class APP_EXPORT CateWidgetStore : public QObject {
    Q_OBJECT
public:
    // `detailName` preselects a detail by name; `wenAn` decides the default voice.
    CateWidgetStore(std::optional<QString> detailName, std::optional<QString> wenAn, QObject* parent = nullptr);

    int currentGradeIndex() const { return _currentGradeIndex; }
    QList<IdNameModel> subjectList() const { return _subjectList.value().items; }
    int currentSubjectIndex() const { return _currentSubjectIndex; }
    QList<IdNameModel> detailList() const { return _detailList.value().items; }
    int currentDetailIndex() const { return _currentDetailIndex; }
    QList<VoiceEntry> soundList() const { return _soundList; }
    int soundCheckIndex() const { return _soundCheckIndex; }
    int soundIndex() const { return _soundIndex; }
    bool soundLoading() const { return _soundLoading; }

    QBindable<int> bindableCurrentGradeIndex() { return &_currentGradeIndex; }
    QBindable<IdNameList> bindableSubjectList() { return &_subjectList; }
    QBindable<int> bindableCurrentSubjectIndex() { return &_currentSubjectIndex; }
    QBindable<IdNameList> bindableDetailList() { return &_detailList; }
    QBindable<int> bindableCurrentDetailIndex() { return &_currentDetailIndex; }
    QBindable<int> bindableSoundCheckIndex() { return &_soundCheckIndex; }
    QBindable<bool> bindableSoundLoading() { return &_soundLoading; }

    // The grades that get a chip: the app-wide list without "Demo" (with their list indices).
    static QList<QPair<int, IdNameModel>> gradeChips();
    IdNameModel selecGrade() const;
    IdNameModel selectSubject() const;
    IdNameModel selectDetail() const;

    // Taps.
    void selectGrade(int index);
    void selectSubject(int index);
    void setCurrentDetailIndex(int index) { _currentDetailIndex = index; }
    void setSoundCheckIndex(int index) { _soundCheckIndex = index; }

    QCoro::Task<> getSubject(qint64 gradeId, bool isInit = false);
    QCoro::Task<> getDetailBySubject();
    void playSample(int index);

    // How the sheet's requests are made (tests delay them).
    struct Loaders {
        std::function<QCoro::Task<nlohmann::ordered_json>(qint64)> subjects;
        std::function<QCoro::Task<nlohmann::ordered_json>(qint64)> details;
    };
    static Loaders& loaders();

Q_SIGNALS:
    void currentGradeIndexChanged();
    void subjectListChanged();
    void currentSubjectIndexChanged();
    void detailListChanged();
    void currentDetailIndexChanged();
    void soundCheckIndexChanged();
    void soundLoadingChanged();
    void soundListChanged();

private:
    QCoro::Task<> _loadSound();
    QCoro::Task<> _initDefaultVoice(QString text);

    std::optional<QString> _detailName;
    int _subjectSeq = 0;
    int _detailSeq = 0;
    QList<VoiceEntry> _soundList;
    int _soundIndex = 0;

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(CateWidgetStore, int, _currentGradeIndex, -1,
                                         &CateWidgetStore::currentGradeIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY(CateWidgetStore, IdNameList, _subjectList, &CateWidgetStore::subjectListChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(CateWidgetStore, int, _currentSubjectIndex, 0,
                                         &CateWidgetStore::currentSubjectIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY(CateWidgetStore, IdNameList, _detailList, &CateWidgetStore::detailListChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(CateWidgetStore, int, _currentDetailIndex, 0,
                                         &CateWidgetStore::currentDetailIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(CateWidgetStore, int, _soundCheckIndex, 0, &CateWidgetStore::soundCheckIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(CateWidgetStore, bool, _soundLoading, false, &CateWidgetStore::soundLoadingChanged)
};

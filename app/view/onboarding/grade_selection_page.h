#pragma once
// The last onboarding page: the pupil's grade. Confirming stores it as the grade the study
// home starts with, turns the subjects chosen during onboarding into that grade's subject
// choice, marks onboarding completed and tells the home page.
#include <QList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/id_name.h"

class QPushButton;

class APP_EXPORT GradeSelectionPage : public QWidget {
    Q_OBJECT
public:
    explicit GradeSelectionPage(QWidget* parent = nullptr);

    const QList<IdNameModel>& grades() const { return _grades; }
    bool isLoading() const { return _loading; }
    std::optional<IdNameModel> chosenGrade() const { return _chosen; }
    void choose(int index);
    QPushButton* confirmButton() const { return _confirm; }

    QCoro::Task<> _loadGrades();
    QCoro::Task<> _onConfirmPressed();

private:
    void _rebuild();

    QList<IdNameModel> _grades;
    bool _loading = true;
    std::optional<IdNameModel> _chosen;
    QWidget* _area = nullptr;
    QPushButton* _confirm = nullptr;
};

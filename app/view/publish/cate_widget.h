#pragma once
// The sheet "设置作品类别": the pupil files a work under a grade, a subject of that grade and a
// detail category of the subject, and, where the caller asks, picks an AI voice. Save checks
// the choice, remembers it as the publish selection, closes this sheet and hands the category
// path, the detail's name and the voice to `onSave`. Shown through the dialog service.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app_export.h"
#include "config/app_config.h"

class CateWidgetStore;
class QCheckBox;
class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class APP_EXPORT CateWidget : public QWidget {
    Q_OBJECT
public:
    using OnSave = std::function<void(const QString& categoryPath, const QString& detailName, std::optional<VoiceEntry> voice)>;

    struct Options {
        bool isKeySentence = false;
        std::optional<QString> detailName;
        bool showVoice = false;
        std::optional<QString> wenAn;
        QString type;
    };

    CateWidget(Options options, OnSave onSave, QWidget* parent = nullptr);
    ~CateWidget() override;

    // Builds the sheet and shows it through the dialog service (at the bottom when `bottom`).
    static CateWidget* open(Options options, OnSave onSave, bool bottom);

    CateWidgetStore* store() const { return _store; }
    bool showVoice() const { return _options.showVoice; }
    bool noVoice() const { return _noVoice; }
    void setNoVoice(bool value);
    // The save button's action.
    void _save();
    void _close();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _buildView();
    void _fillChips(QGridLayout* grid, QWidget* block, const QStringList& names, int current, std::function<void(int)> tap);
    void _refreshGrades();
    void _refreshSubjects();
    void _refreshDetails();
    void _refreshVoices();

    Options _options;
    OnSave _onSave;
    CateWidgetStore* _store = nullptr;
    bool _noVoice = false;
    QVBoxLayout* _column = nullptr;
    QWidget* _gradeBlock = nullptr;
    QGridLayout* _gradeGrid = nullptr;
    QWidget* _subjectBlock = nullptr;
    QGridLayout* _subjectGrid = nullptr;
    QWidget* _detailBlock = nullptr;
    QGridLayout* _detailGrid = nullptr;
    QWidget* _voiceBlock = nullptr;
    QVBoxLayout* _voiceRows = nullptr;
    QScrollArea* _voiceScroll = nullptr;
    QCheckBox* _noVoiceBox = nullptr;
};

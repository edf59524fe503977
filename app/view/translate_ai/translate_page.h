#pragma once
// The Translate tab: the pupil types (or scans) a text, has it translated between Chinese
// and English, hears either side with the system voice and saves both into a category of
// works, by default one derived from the chosen grade and the text itself.
#include <QString>
#include <QVariant>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SvgIconButton;
class ToWork;

class APP_EXPORT TranslatePage : public QWidget {
    Q_OBJECT
public:
    explicit TranslatePage(QWidget* parent = nullptr);
    ~TranslatePage() override;

    // The category path "grade,subject,kind" for `source`: subject "语文" or "英文" by
    // whether the text is Chinese, kind "重点句子" for a longer text (more than two
    // characters, or more than two pieces split at single blanks), else "单词本". A grade
    // without a name puts "null" in its place.
    static QString defaultPathFor(const QString& source, const std::optional<QString>& gradeName);

    QString sourceText() const { return _sourceText; }
    QString translation() const { return _translation; }
    QString defaultPath() const { return _defaultPath; }
    bool saveToDefault() const { return _saveToDefault; }
    QPlainTextEdit* sourceField() const { return _sourceField; }
    QPlainTextEdit* resultField() const { return _resultField; }
    QWidget* resultPanel() const { return _resultPanel; }
    QLabel* checkboxLabel() const { return _checkLabel; }

    // The buttons' actions.
    QCoro::Task<> _translate();
    QCoro::Task<> _save();
    void _readSource();
    void _readTranslation();
    void _clearSource();
    void _clearResult();
    void _scan();
    void _setSaveToDefault(bool on);

private:
    void _buildView();
    // A rounded panel with a growing text field and an empty row of buttons under it.
    QWidget* _buildPanel(const QString& name, const QString& hint, int fontPx, QWidget* parent, QPlainTextEdit*& field,
                         QHBoxLayout*& buttons);
    void _restyle();
    void _refresh();
    void _onSourceEdited();
    void _onEvent(const QVariant& event);
    void _computeDefaultPath();
    // The translation of `text`, or nothing when the request failed (the failure was shown).
    QCoro::Task<std::optional<QString>> _instantTranslate(QString text);
    QCoro::Task<> _store(ToWork toWork);
    // Where the pupil picks a category, and where a camera shot's text is recognised: both
    // come with the capture pages.
    void _openCateSheet();
    // The text and the translation shown for it, as a work of the current user.
    ToWork _currentWork() const;
    void _openOcrPage();

    QPlainTextEdit* _sourceField = nullptr;
    QPlainTextEdit* _resultField = nullptr;
    QWidget* _resultPanel = nullptr;
    SvgIconButton* _clearSourceButton = nullptr;
    SvgIconButton* _clearResultButton = nullptr;
    QPushButton* _translateButton = nullptr;
    QPushButton* _saveButton = nullptr;
    QCheckBox* _checkBox = nullptr;
    QLabel* _checkLabel = nullptr;
    QLabel* _tip = nullptr;
    QLabel* _title = nullptr;
    QList<QWidget*> _panels;

    QString _sourceText;
    QString _translation;
    // The source text `_translation` belongs to: a change of the source drops the translation.
    QString _translatedSource;
    QString _defaultPath;
    bool _saveToDefault = true;
    bool _settingSource = false;
    int _translateSeq = 0;
};

using TranslatePageState = TranslatePage;

#pragma once
// "选择音效": the pupil picks a cloud voice. Two default voices (shown as chosen while no
// voice is stored) and 23 service voices; the choice is kept with UserTools.setVoice.
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "app_export.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

class APP_EXPORT VoiceSetting : public QWidget {
    Q_OBJECT
public:
    explicit VoiceSetting(QWidget* parent = nullptr);

    // {name shown, value stored}, in the page's order.
    static const QList<QPair<QString, QString>>& voiceList();

    // Taps, as the pupil makes them (tests and keyboard use the same paths).
    void tapVoice(const QString& value);
    void tapReset();

    // Reads the stored voice again and redraws the marks.
    void refresh();

private:
    QString _storedVoice() const;
    void _store(const QString& value);
    QWidget* _row(const QString& name, const QString& value, bool tappable, QWidget* parent);
    void _styleRow(QWidget* row, bool chosen);
    void _applyTheme();

    QPushButton* _reset = nullptr;
    QList<QWidget*> _defaultRows;
    QList<QWidget*> _voiceRows;
    QList<QLabel*> _headings;
    QWidget* _card = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subHeading = nullptr;
    QPushButton* _back = nullptr;
};

#pragma once
// The ask-AI dialog: a question, a thinking animation until the answer is there, the answer,
// and buttons to hear it with the cloud or the system voice. It asks nothing itself: its
// opener puts the answer into the shared TTSRequestStore and starts the reading; the dialog
// shows what that store holds as it changes.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app_export.h"

class QLabel;
class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;
class TTSRequestStore;

class APP_EXPORT AIDialog : public QWidget {
    Q_OBJECT
public:
    // Called with (answer, msgId): the opener starts the cloud-voice reading, or stops it.
    using PlayMsg = std::function<void(const QString& answer, const QString& msgId)>;

    AIDialog(QString question, QString msgId, PlayMsg onPlayMsg, QWidget* parent = nullptr);
    ~AIDialog() override;

    static inline const QString kTag = QStringLiteral("AIDialog");
    // Shows a new dialog centred through the dialog service under the tag "AIDialog".
    static AIDialog* open(const QString& question, const QString& msgId, PlayMsg onPlayMsg);

    // The buttons of the row now, by object name, in order (tests).
    QStringList buttonRow() const;
    bool thinking() const;

private:
    void _buildAnswer();
    void _buildButtons();
    void _close();

    QString _question;
    QString _msgId;
    PlayMsg _onPlayMsg;
    TTSRequestStore* _store = nullptr;
    QVariantAnimation* _thinkingAnimationController = nullptr;
    QVBoxLayout* _answerArea = nullptr;
    QWidget* _answerView = nullptr;
    QHBoxLayout* _buttons = nullptr;
    QWidget* _buttonBox = nullptr;
};

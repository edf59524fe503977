#pragma once
// The empty conversation: a hint and three sample questions that send themselves when tapped.
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <functional>

#include "app_export.h"

class APP_EXPORT EmptyChat : public QScrollArea {
    Q_OBJECT
public:
    explicit EmptyChat(std::function<void(const QString&)> onSend, QWidget* parent = nullptr);

    // The three sample questions in the current language, as shown.
    static QStringList sampleQuestions();
    // A tap on sample `index` (0..2): sends its text, built again now.
    void tapSample(int index);

private:
    void _emptyState();
    std::function<void(const QString&)> _onSend;
};

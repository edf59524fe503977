#pragma once
// The photo choose page: what the AI can do with a picked photo. The pupil picks a model and an
// option; the option's answer (kept per option, model and title while the page lives) opens the
// publish-confirm page.
#include <QHash>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/chat_channel.h"
#include "utils/utils2.h"

class QComboBox;
class QVBoxLayout;

class APP_EXPORT ChoosePage : public QWidget {
    Q_OBJECT
public:
    ChoosePage(QString photo, QString imageBase64, QString categoryName, qint64 categoryId, QWidget* parent = nullptr);

    const QList<VisionOption>& options() const { return _options; }
    ChatChannel channel() const { return _channel; }
    void setChannel(ChatChannel channel);
    // Runs the option at `position`; true when the publish-confirm page opened.
    QCoro::Task<bool> choose(int position);

private:
    // The answer of the AI for `prompt` with `model`, or none when it failed.
    QCoro::Task<std::optional<QString>> _aliVision(QString prompt, QString model);
    void _toPublish(const QString& text, int mode, const QString& type);
    void _buildCells();

    QString _photo;
    QString _imageBase64;
    QString _categoryName;
    qint64 _categoryId;
    ChatChannel _channel = ChatChannel::ali;
    QList<VisionOption> _options;
    QHash<QString, QString> _recognitionCache;
    QComboBox* _models = nullptr;
    QVBoxLayout* _cells = nullptr;
};

#pragma once
// The application-wide choice of the AI provider channel. One instance sits above the
// whole application; the chat page reads `aiChannel` as the source of its requests.
#include <QObject>
#include <QProperty>
#include <QString>

#include "app_export.h"
#include "models/chat_channel.h"

class APP_EXPORT TranslateAIStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(ChatChannel aiChannel READ aiChannel WRITE setAiChannel NOTIFY aiChannelChanged BINDABLE
                   bindableAiChannel)

public:
    explicit TranslateAIStore(QObject* parent = nullptr);

    ChatChannel aiChannel() const { return _aiChannel.value(); }
    void setAiChannel(ChatChannel channel) { _aiChannel = channel; }
    QBindable<ChatChannel> bindableAiChannel() { return &_aiChannel; }

    // True once a channel was chosen explicitly or by the chat page's first random pick.
    bool channelChosen = false;

    // "aiChannel: ChatChannel.<name>\n    "
    QString toString() const;

Q_SIGNALS:
    void aiChannelChanged();

private:
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranslateAIStore, ChatChannel, _aiChannel, ChatChannel::gemini,
                                         &TranslateAIStore::aiChannelChanged)
};

#pragma once
// One message of the tutor chat: a pupil's question, a tutor's answer, the placeholder of
// the answer being fetched, or a built-in greeting.
#include <QString>
#include <QVariantMap>
#include <optional>

enum class MessageStatus { sending, seen };

struct ChatAuthor {
    QString id;  // "user" (the pupil) or "client" (the tutor)
    std::optional<QString> firstName;
};

struct ChatMessage {
    QString id;  // a UUID, or "local_…" for a greeting
    ChatAuthor author;
    std::optional<qint64> createdAt;  // ms since the epoch
    QString text;
    std::optional<MessageStatus> status;
    QVariantMap metadata;  // answers: "Question"

    bool isGreeting() const { return id.contains(QStringLiteral("local")); }
    bool isPupil() const { return author.id == QStringLiteral("user"); }
    bool isPlaceholder() const { return status == MessageStatus::sending; }
    bool operator==(const ChatMessage& o) const {
        return id == o.id && author.id == o.author.id && text == o.text && status == o.status && metadata == o.metadata;
    }
};

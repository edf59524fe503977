#pragma once
// The application's typed preference store: one JSON file in the user's configuration
// folder. Values keep their kind exactly (integer, real number, flag, text, text list);
// every change is written at once and atomically (a reader never sees a half-written file).
//
// A file that is not valid JSON, or that holds a value of a kind the store does not keep,
// is renamed aside (never deleted); whatever could be read stays, the rest reads as absent,
// and one log line says what happened.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

// A stored value read as another kind than it has.
class FERROLUX_PLATFORM_EXPORT PreferenceTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FERROLUX_PLATFORM_EXPORT Preferences : public QObject {
    Q_OBJECT
public:
    using Value = std::variant<qint64, double, bool, QString, QStringList>;
    // The kinds, in the order of Value's alternatives.
    enum class Kind { Int, Double, Bool, Text, TextList };
    static Kind kindOf(const Value& v) { return static_cast<Kind>(v.index()); }

    // Opens (reads) the file at `filePath`; a missing file is an empty store.
    explicit Preferences(const QString& filePath, QObject* parent = nullptr);
    ~Preferences() override;

    // <user configuration folder>/preferences.json
    static QString defaultPath();
    // The process-wide store over defaultPath(), opened on first use. Throws
    // std::runtime_error when the configuration folder cannot be created.
    static Preferences* shared();
    // shared(), as an awaitable (the tools open their handle this way).
    static QCoro::Task<Preferences*> getInstance();

    QString filePath() const { return _path; }
    // Where the last unreadable file was put aside ("" when none was).
    QString setAsidePath() const { return _asidePath; }

    bool contains(const QString& key) const;
    QStringList keys() const;
    std::optional<Value> value(const QString& key) const;

    // Absent -> nullopt. A value of another kind throws PreferenceTypeError.
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Change the copy in memory at once and write the file; false when the file could not
    // be written (the value in memory is kept for this run).
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);  // non-finite numbers are refused
    bool setBool(const QString& key, bool value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    bool set(const QString& key, const Value& value);
    bool remove(const QString& key);
    bool remove(const QStringList& keys);  // one write for all
    bool clear();

    // Re-reads the file (as at start).
    void reload();

    // Names of secrets (a key, or a field of a JSON record stored as text) whose text values
    // are blanked in the copies of unreadable files that are set aside. Set-aside copies are
    // readable by the user only.
    static void setSecretNames(const QStringList& names);
    // `bytes` with the text value after each secret name blanked (also inside JSON held as
    // text, and in a file that is not valid JSON); unchanged when it holds none.
    static QByteArray withoutSecrets(const QByteArray& bytes);

    // Drops every value whose kind differs from the kind `expected` gives for its key (nullopt:
    // any kind). When something is dropped the file is first set aside, and one log line names
    // the keys. Returns the dropped keys.
    QStringList dropUnexpected(const std::function<std::optional<Kind>(const QString& key)>& expected);

private:
    void _load();
    bool _save();
    QString _setAside();

    QString _path;
    QString _asidePath;
    QMap<QString, Value> _values;
};

}  // namespace platform

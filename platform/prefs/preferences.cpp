/*
 * Keeps named, typed values in memory and mirrors them in one JSON file. Construction loads the
 * file through fromJson; getters read only the map, while a change updates the map and then
 * rewrites the whole file through _save. When a file cannot be read or parsed, or holds unusable
 * values, _setAside tries to keep it under another name, with secrets emptied if it can be read.
 * No lock is taken, so calls on one instance must not overlap between threads.
 */
#include "platform/prefs/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/log/log.h"

namespace platform {

namespace {

using json = nlohmann::ordered_json;

// The numbers follow the order of the alternatives in Value, as in toJson; a reordering there must
// be carried into both.
const char* kindName(const Preferences::Value& v) {
    switch (v.index()) {
        case 0: return "integer";
        case 1: return "real number";
        case 2: return "flag";
        case 3: return "text";
        default: return "text list";
    }
}

// Gives nothing for what Value cannot hold: null, objects, integers that are too large and lists
// with anything but strings.
std::optional<Preferences::Value> fromJson(const json& j) {
    if (j.is_boolean()) return Preferences::Value(j.get<bool>());
    // The library calls unsigned numbers integers too, and its parser stores non-negative ones as
    // unsigned. So -5 is taken here, while 5 goes on to the range check below.
    if (j.is_number_integer() && !j.is_number_unsigned()) return Preferences::Value(qint64(j.get<std::int64_t>()));
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        // 9223372036854775807 is the largest value accepted; one more would not fit a qint64.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return Preferences::Value(qint64(u));
    }
    if (j.is_number_float()) return Preferences::Value(j.get<double>());
    if (j.is_string()) return Preferences::Value(QString::fromStdString(j.get<std::string>()));
    if (j.is_array()) {
        QStringList list;
        for (const auto& e : j) {
            // A single element of another type rejects the whole list; an empty array is a valid
            // empty list.
            if (!e.is_string()) return std::nullopt;
            list.append(QString::fromStdString(e.get<std::string>()));
        }
        return Preferences::Value(list);
    }
    return std::nullopt;
}

json toJson(const Preferences::Value& v) {
    switch (v.index()) {
        case 0: return json(std::int64_t(std::get<qint64>(v)));
        // A whole double keeps its kind through the file, because the library writes 2.0 as "2.0"
        // and not as "2".
        case 1: return json(std::get<double>(v));
        case 2: return json(std::get<bool>(v));
        case 3: return json(std::get<QString>(v).toStdString());
        default: {
            json a = json::array();
            for (const QString& s : std::get<QStringList>(v)) a.push_back(s.toStdString());
            return a;
        }
    }
}

// A missing key gives nothing, but a value of another kind throws. There is no conversion: a
// stored integer 5 makes getDouble throw.
template <typename T>
std::optional<T> typed(const QMap<QString, Preferences::Value>& values, const QString& key, const char* wanted) {
    auto it = values.constFind(key);
    if (it == values.constEnd()) return std::nullopt;
    if (const T* p = std::get_if<T>(&*it)) return *p;
    throw PreferenceTypeError(QStringLiteral("preference \"%1\" holds a %2, not a %3")
                                  .arg(key, QString::fromLatin1(kindName(*it)), QString::fromLatin1(wanted))
                                  .toStdString());
}

Preferences* g_shared = nullptr;

QStringList& secretNames() {
    static QStringList names;
    return names;
}

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

// Makes the folder of `path`, this program's own, readable by the user only.
void makePrivateFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                 QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Permissions are changed only when group or others have some right, so an already private
    // folder is left as it is.
    if (QFile::permissions(folder) & kOthers) QFile::setPermissions(folder, kPrivateFolder);
}

}  // namespace

Preferences::Preferences(const QString& filePath, QObject* parent) : QObject(parent), _path(filePath) { _load(); }

Preferences::~Preferences() {
    // If the shared instance is deleted, the next shared() builds a new one and does not return a
    // dangling pointer.
    if (g_shared == this) g_shared = nullptr;
}

QString Preferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

Preferences* Preferences::shared() {
    if (!g_shared) {
        const QString path = defaultPath();
        makePrivateFolder(path);
        // makePrivateFolder reports no failure, so the folder is checked here before an instance
        // is built on it.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw std::runtime_error("the configuration folder cannot be created");
        g_shared = new Preferences(path);
    }
    return g_shared;
}

// Nothing is waited for inside; an exception from shared() reaches whoever awaits the task.
QCoro::Task<Preferences*> Preferences::getInstance() { co_return shared(); }

bool Preferences::contains(const QString& key) const { return _values.contains(key); }
QStringList Preferences::keys() const { return _values.keys(); }

std::optional<Preferences::Value> Preferences::value(const QString& key) const {
    auto it = _values.constFind(key);
    if (it == _values.constEnd()) return std::nullopt;
    return *it;
}

std::optional<qint64> Preferences::getInt(const QString& key) const { return typed<qint64>(_values, key, "integer"); }
std::optional<double> Preferences::getDouble(const QString& key) const { return typed<double>(_values, key, "real number"); }
std::optional<bool> Preferences::getBool(const QString& key) const { return typed<bool>(_values, key, "flag"); }
std::optional<QString> Preferences::getString(const QString& key) const { return typed<QString>(_values, key, "text"); }
std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    return typed<QStringList>(_values, key, "text list");
}

bool Preferences::set(const QString& key, const Value& value) {
    // JSON has no NaN or infinity: the library would write null, which fromJson rejects at the
    // next load. For other values the map changes before the save, so after a failed write the new
    // value still holds in memory.
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d)) return false;
    _values.insert(key, value);
    return _save();
}
bool Preferences::setInt(const QString& key, qint64 value) { return set(key, Value(value)); }
bool Preferences::setDouble(const QString& key, double value) { return set(key, Value(value)); }
bool Preferences::setBool(const QString& key, bool value) { return set(key, Value(value)); }
bool Preferences::setString(const QString& key, const QString& value) { return set(key, Value(value)); }
bool Preferences::setStringList(const QString& key, const QStringList& value) { return set(key, Value(value)); }

bool Preferences::remove(const QString& key) {
    // An absent key is already the wanted state, so this succeeds without a write.
    if (!_values.remove(key)) return true;
    return _save();
}

bool Preferences::remove(const QStringList& keys) {
    bool changed = false;
    // The removal stands first in the expression; with `changed` first, short-circuiting would
    // skip every key after the first one removed.
    for (const QString& key : keys) changed = _values.remove(key) > 0 || changed;
    return changed ? _save() : true;
}

bool Preferences::clear() {
    _values.clear();
    return _save();
}

// Drops the map first, so keys no longer in the file disappear, and so do values whose save
// failed.
void Preferences::reload() {
    _values.clear();
    _load();
}

QStringList Preferences::dropUnexpected(const std::function<std::optional<Kind>(const QString& key)>& expected) {
    QStringList bad;
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) {
        const auto want = expected(it.key());
        // A key for which `expected` gives nothing is left alone. Bad keys are only collected
        // here, since removing them would disturb the iteration.
        if (want && *want != kindOf(*it)) bad.append(it.key());
    }
    if (bad.isEmpty()) return bad;
    // Must come before the save below, which writes the remaining values to the same path.
    const QString aside = QFile::exists(_path) ? _setAside() : QString();
    for (const QString& key : bad) _values.remove(key);
    _save();
    logLine(QStringLiteral("Preferences: %1 held values of the wrong kind (%2); kept the file as %3, "
                           "those keys start with defaults, the others were kept")
                .arg(_path, bad.join(QStringLiteral(", ")),
                     aside.isEmpty() ? QStringLiteral("(could not set it aside)") : aside));
    return bad;
}

// Replaces the list for the whole process. Call it before the first instance is made: the
// constructor may already set a file aside, and only names known by then are emptied.
void Preferences::setSecretNames(const QStringList& names) { secretNames() = names; }

// Empties the text values stored under the secret names and keeps the keys: with the name "token",
// {"token": "abc"} becomes {"token": ""}. It works on raw bytes because the files set aside may
// not parse.
QByteArray Preferences::withoutSecrets(const QByteArray& bytes) {
    QByteArray out = bytes;
    for (const QString& name : secretNames()) {
        const QByteArray plain = '"' + name.toUtf8() + '"';
        const QByteArray escaped = "\\\"" + name.toUtf8() + "\\\"";
        for (const bool inText : {false, true}) {  // as a key of the file, or inside a record held as text
            const QByteArray& needle = inText ? escaped : plain;
            for (qsizetype at = out.indexOf(needle); at >= 0; at = out.indexOf(needle, at + 1)) {
                qsizetype i = at + needle.size();
                while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) ++i;
                // Without a colon after it, the name is itself a value or a list element, not a
                // key.
                if (i >= out.size() || out[i] != ':') continue;
                ++i;
                while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) ++i;
                if (inText) {
                    if (!out.mid(i).startsWith("\\\"")) continue;
                    i += 2;
                } else {
                    if (i >= out.size() || out[i] != '"') continue;
                    ++i;
                }
                // The value ends at the quote that closes it: one preceded by an even number of
                // backslashes (in a record held as text, by 1, 5, 9, ...: its own escape after
                // escaped backslashes); a quote inside the value has another number.
                qsizetype end = i;
                // In plain JSON, a\"b" ends at the last quote: the first has one backslash before
                // it, the last none. In a record held as text, a quote inside the value has three
                // backslashes (3 % 4 = 3, so the scan goes on), while the closing one has one, or
                // five after a value ending in a backslash.
                for (; end < out.size(); ++end) {
                    if (out[end] != '"') continue;
                    qsizetype slashes = 0;
                    while (end - slashes - 1 >= i && out[end - slashes - 1] == '\\') ++slashes;
                    if (inText ? slashes % 4 == 1 : slashes % 2 == 0) break;
                }
                // In a record held as text, the last backslash belongs to the closing quote and
                // must stay.
                const qsizetype valueEnd = inText ? end - 1 : end;  // a cut-off file: to its end
                out.remove(i, std::max<qsizetype>(0, std::min(valueEnd, out.size()) - i));
            }
        }
    }
    return out;
}

// Returns the new path, or an empty string on failure. The original is removed only after the copy
// is completely written, so a failed copy leaves it in place.
QString Preferences::_setAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = _path + QStringLiteral(".unreadable-") + stamp;
    // A second file set aside within the same second gets "-2", the next "-3".
    for (int n = 2; QFile::exists(aside); ++n) aside = _path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    QFile original(_path);
    if (original.open(QIODevice::ReadOnly)) {
        // The copy is private and keeps no secret; the original then goes.
        const QByteArray kept = withoutSecrets(original.readAll());
        original.close();
        QFile copy(aside);
        // NewOnly makes the open fail if the name was taken since the check above, where a plain
        // open would overwrite that file.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QString();
        // Narrowed before the first byte is written, so the contents are not exposed even briefly.
        copy.setPermissions(kPrivateFile);
        if (copy.write(kept) != kept.size() || !copy.flush()) {
            copy.remove();
            return QString();
        }
        copy.close();
        QFile::remove(_path);
    } else {
        // Unreadable to us, so it cannot be cleaned: kept aside as it is, private.
        if (!QFile::rename(_path, aside)) return QString();
        QFile::setPermissions(aside, kPrivateFile);
    }
    _asidePath = aside;
    return aside;
}

void Preferences::_load() {
    QFile file(_path);
    // No file is the normal first start: the map stays empty and nothing is logged.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Set it aside so that the next write does not replace what could not be read.
        const QString why = file.errorString();
        const QString aside = _setAside();
        logLine(QStringLiteral("Preferences: cannot read %1 (%2); kept it as %3 and started with defaults")
                    .arg(_path, why, aside.isEmpty() ? QStringLiteral("(could not set it aside)") : aside));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // The last argument turns exceptions off; broken text, or an empty file, gives a discarded
    // value that is tested next.
    const json doc = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        const QString aside = _setAside();
        logLine(QStringLiteral("Preferences: %1 is not a valid preferences file; kept it as %2 and started with defaults")
                    .arg(_path, aside.isEmpty() ? QStringLiteral("(could not set it aside)") : aside));
        return;
    }
    QStringList bad;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (auto v = fromJson(it.value()))
            _values.insert(key, *v);
        else
            bad.append(key);
    }
    if (!bad.isEmpty()) {
        const QString aside = _setAside();
        // The usable values are written back at once, since the file they came from has been moved
        // away and the next change may never come.
        _save();
        logLine(QStringLiteral("Preferences: %1 held values of an unusable kind (%2); kept the file as %3, "
                               "those keys start with defaults, the others were kept")
                    .arg(_path, bad.join(QStringLiteral(", ")),
                         aside.isEmpty() ? QStringLiteral("(could not set it aside)") : aside));
    }
}

bool Preferences::_save() {
    json doc = json::object();
    // The map is walked in key order and ordered_json keeps insertion order, so the file is sorted
    // by key.
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) doc[it.key().toStdString()] = toJson(*it);
    const std::string text = doc.dump(2);
    // This narrows the folder of any path given to the constructor, so the file belongs in a
    // folder of the program's own.
    makePrivateFolder(_path);
    // Writes to a temporary file that commit() moves over the old one, so an interrupted save
    // leaves the previous preferences whole.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(QStringLiteral("Preferences: cannot write %1 (%2)").arg(_path, file.errorString()));
        return false;
    }
    file.setPermissions(kPrivateFile);
    // The result needs no check here: QSaveFile remembers a write error and commit() then fails.
    file.write(text.data(), qint64(text.size()));
    if (!file.commit()) {
        logLine(QStringLiteral("Preferences: cannot write %1 (%2)").arg(_path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace platform

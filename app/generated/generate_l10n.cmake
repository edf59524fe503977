# Generates the localisation class S, the table registry and the three message tables
# from messages.tsv. Run as: cmake -DSOURCE=<messages.tsv> -DOUT_DIR=<dir> -P generate_l10n.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${SOURCE}" content)
string(REPLACE ";" "@SEMICOLON@" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(locales zh zh_TW en)
set(keys)
set(accessor_keys)
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${line}")
  list(LENGTH fields n)
  if(NOT n EQUAL 5)
    message(FATAL_ERROR "messages.tsv: expected 5 fields in: ${line}")
  endif()
  list(GET fields 0 key)
  list(GET fields 1 use)
  if(NOT key MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "messages.tsv: bad key '${key}'")
  endif()
  if(DEFINED "text_zh_${key}")
    message(FATAL_ERROR "messages.tsv: key '${key}' given twice")
  endif()
  set(i 2)
  foreach(locale IN LISTS locales)
    list(GET fields ${i} text)
    if(text STREQUAL "")
      message(FATAL_ERROR "messages.tsv: '${key}' has no ${locale} text")
    endif()
    # A C++ string literal: quotes and backslashes other than the \n escape are escaped.
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\\\\n" "\\n" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set("text_${locale}_${key}" "${text}")
    math(EXPR i "${i} + 1")
  endforeach()
  list(APPEND keys "${key}")
  if(use STREQUAL "S")
    list(APPEND accessor_keys "${key}")
  elseif(NOT use STREQUAL "-")
    message(FATAL_ERROR "messages.tsv: use of '${key}' must be S or -")
  endif()
endforeach()
list(SORT keys)
list(LENGTH keys key_count)
list(LENGTH accessor_keys accessor_count)

set(banner "// Generated from app/generated/messages.tsv by generate_l10n.cmake. Do not edit.\n")

# --- the tables ---------------------------------------------------------------------------
foreach(locale IN LISTS locales)
  set(out "${banner}#include \"generated/intl/messages_all.h\"\n\nnamespace messages_${locale} {\nnamespace {\n")
  string(APPEND out "class Lookup final : public intl::MessageLookup {\npublic:\n    Lookup() : intl::MessageLookup(QStringLiteral(\"${locale}\")) {}\n\nprotected:\n")
  string(APPEND out "    QHash<QString, QString> _notInlinedMessages() const override {\n        QHash<QString, QString> m;\n        m.reserve(${key_count});\n")
  foreach(key IN LISTS keys)
    string(APPEND out "        m.insert(QStringLiteral(\"${key}\"), QStringLiteral(\"${text_${locale}_${key}}\"));\n")
  endforeach()
  string(APPEND out "        return m;\n    }\n};\n}  // namespace\n\nconst intl::MessageLookup& messages() {\n    static const Lookup lookup;\n    return lookup;\n}\n\n}  // namespace messages_${locale}\n")
  set(table_${locale} "${out}")
endforeach()

# --- the registry -------------------------------------------------------------------------
set(all_h "${banner}#pragma once\n#include <QString>\n#include <QStringList>\n\n#include \"app_export.h\"\n#include \"generated/intl/intl.h\"\n\n")
foreach(locale IN LISTS locales)
  string(APPEND all_h "namespace messages_${locale} {\nAPP_EXPORT const intl::MessageLookup& messages();\n}\n")
endforeach()
string(APPEND all_h [=[

// The locale names that have a table ("en", "zh", "zh_TW").
APP_EXPORT QStringList deferredLibraryNames();
// Registers the table for `localeName` (after the locale-name fallback); false when no
// table serves it.
APP_EXPORT bool initializeMessages(const QString& localeName);
// The table of exactly "en", "zh" or "zh_TW"; null otherwise.
APP_EXPORT const intl::MessageLookup* _findExact(const QString& localeName);
APP_EXPORT bool _messagesExistFor(const QString& localeName);
APP_EXPORT const intl::MessageLookup* _findGeneratedMessagesFor(const QString& localeName);
]=])

set(all_cpp "${banner}")
string(APPEND all_cpp [=[#include "generated/intl/messages_all.h"

#include <QMap>
#include <functional>

namespace {
// Every table is part of the application: the loaders complete at once.
const QMap<QString, std::function<void()>>& _deferredLibraries() {
    static const QMap<QString, std::function<void()>> libraries{
        {QStringLiteral("en"), [] {}},
        {QStringLiteral("zh"), [] {}},
        {QStringLiteral("zh_TW"), [] {}},
    };
    return libraries;
}
}  // namespace

QStringList deferredLibraryNames() { return _deferredLibraries().keys(); }

const intl::MessageLookup* _findExact(const QString& localeName) {
    if (localeName == QLatin1String("en")) return &messages_en::messages();
    if (localeName == QLatin1String("zh")) return &messages_zh::messages();
    if (localeName == QLatin1String("zh_TW")) return &messages_zh_TW::messages();
    return nullptr;
}

bool _messagesExistFor(const QString& localeName) {
    try {
        return _findExact(localeName) != nullptr;
    } catch (...) {
        return false;
    }
}

const intl::MessageLookup* _findGeneratedMessagesFor(const QString& localeName) {
    const QString actual = intl::verifiedLocale(localeName, _messagesExistFor);
    return actual.isEmpty() ? nullptr : _findExact(actual);
}

bool initializeMessages(const QString& localeName) {
    const QString available = intl::verifiedLocale(
        localeName, [](const QString& name) { return _deferredLibraries().contains(name); });
    if (available.isEmpty()) return false;
    _deferredLibraries().value(available)();
    intl::ensureMessageLookup();
    if (!intl::isRegistered(available)) {
        if (const intl::MessageLookup* table = _findGeneratedMessagesFor(intl::canonicalizedLocale(available))) {
            intl::registerTable(available, table);
            intl::registerTable(intl::canonicalizedLocale(available), table);
        }
    }
    return true;
}
]=])

# --- S ------------------------------------------------------------------------------------
set(s_h "${banner}")
string(APPEND s_h [=[#pragma once
// The interface texts in the current locale: one accessor per key.
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

#include "app_export.h"

class QWidget;

class APP_EXPORT S {
public:
    // The texts for a view. Every S answers in the locale loaded last; throws
    // std::logic_error before the first load.
    static S of(const QWidget* context);
    static std::optional<S> maybeOf(const QWidget* context);
    // The S of the last load, for code without a view; throws std::logic_error before it.
    static S current();
    static bool hasCurrent();

    // Loads the texts of `locale` ("zh_CN" -> the zh table, "zh_TW", "en_US" -> en) and makes
    // it the process-wide default locale.
    static S load(const QLocale& locale);
    static S loadName(const QString& localeName);

    struct Accessor {
        const char* key;
        QString (S::*get)() const;
        const char16_t* fallback;
    };
    // Every accessor with its key and English fallback, in key order.
    static const std::vector<Accessor>& accessors();

]=])
set(s_cpp "${banner}")
string(APPEND s_cpp [=[#include "generated/l10n.h"

#include <QWidget>
#include <optional>
#include <stdexcept>

#include "generated/intl/intl.h"
#include "generated/intl/messages_all.h"

namespace {
bool& loadedOnce() {
    static bool loaded = false;
    return loaded;
}
}  // namespace

S S::of(const QWidget*) { return current(); }

std::optional<S> S::maybeOf(const QWidget*) {
    if (!hasCurrent()) return std::nullopt;
    return S();
}

S S::current() {
    if (!loadedOnce()) throw std::logic_error("No instance of S was loaded");
    return S();
}

bool S::hasCurrent() { return loadedOnce(); }

S S::load(const QLocale& locale) {
    // language[_Script][_REGION], as far as present
    QString name = QLocale::languageToCode(locale.language());
    if (locale.territory() != QLocale::AnyTerritory) name += QLatin1Char('_') + QLocale::territoryToCode(locale.territory());
    return loadName(name);
}

S S::loadName(const QString& localeName) {
    const QString canonical = intl::canonicalizedLocale(localeName);
    initializeMessages(canonical);
    intl::setDefaultLocale(canonical);
    loadedOnce() = true;
    return S();
}

]=])
set(accessor_table "")
foreach(key IN LISTS keys)
  list(FIND accessor_keys "${key}" found)
  if(found EQUAL -1)
    continue()
  endif()
  string(APPEND s_h "    QString ${key}() const;\n")
  string(APPEND s_cpp "QString S::${key}() const { return intl::lookup(QStringLiteral(\"${key}\"), QStringLiteral(\"${text_en_${key}}\")); }\n")
  string(APPEND accessor_table "        {\"${key}\", &S::${key}, u\"${text_en_${key}}\"},\n")
endforeach()
string(APPEND s_h [=[};

// The application's localisation delegate.
class APP_EXPORT AppLocalizationDelegate {
public:
    // en, zh, zh_TW, in this order.
    static QList<QLocale> supportedLocales();
    // True for every locale whose language is one of the supported languages.
    static bool isSupported(const QLocale& locale);
    static S load(const QLocale& locale) { return S::load(locale); }
    bool shouldReload(const AppLocalizationDelegate&) const { return false; }
};
]=])
string(APPEND s_cpp "\nconst std::vector<S::Accessor>& S::accessors() {\n    static const std::vector<Accessor> list{\n${accessor_table}    };\n    return list;\n}\n")
string(APPEND s_cpp [=[

QList<QLocale> AppLocalizationDelegate::supportedLocales() {
    return {QLocale(QLocale::English), QLocale(QLocale::Chinese), QLocale(QLocale::Chinese, QLocale::Taiwan)};
}

bool AppLocalizationDelegate::isSupported(const QLocale& locale) {
    for (const QLocale& supported : supportedLocales()) {
        if (supported.language() == locale.language()) return true;
    }
    return false;
}
]=])

function(write_if_changed path text)
  string(REPLACE "@SEMICOLON@" ";" text "${text}")
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

if(NOT accessor_count EQUAL 115 OR NOT key_count EQUAL 199)
  message(WARNING "messages.tsv holds ${key_count} keys, ${accessor_count} with an accessor")
endif()
write_if_changed("${OUT_DIR}/generated/l10n.h" "${s_h}")
write_if_changed("${OUT_DIR}/generated/l10n.cpp" "${s_cpp}")
write_if_changed("${OUT_DIR}/generated/intl/messages_all.h" "${all_h}")
write_if_changed("${OUT_DIR}/generated/intl/messages_all.cpp" "${all_cpp}")
foreach(locale IN LISTS locales)
  write_if_changed("${OUT_DIR}/generated/intl/messages_${locale}.cpp" "${table_${locale}}")
endforeach()

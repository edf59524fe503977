#pragma once
// Preferences of the capture-and-publish side and two display switches of the reader.
// All values are stored as texts.
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/category.h"

namespace platform {
class Preferences;
}

class APP_EXPORT PublishTools {
public:
    static inline const QString kTimerShowKey = QStringLiteral("__TIMERSHOWKEY__");
    static inline const QString kMorningShowKey = QStringLiteral("__MONGINGSHOWKEY__");
    static inline const QString kCategoryKey = QStringLiteral("__USERCateKEY__");
    static inline const QString kUseAiKey = QStringLiteral("__ISUSEAI__");
    static inline const QString kLocalIdsKey = QStringLiteral("__LOCALIDS__");

    // Creates the instance and opens the store on the first call; throws when that fails.
    static QCoro::Task<PublishTools*> getInstance();
    static PublishTools* instance();

    bool timeShow() const;     // the text under the key is not exactly "0"
    bool morningShow() const;
    void saveCategory(const QList<CateModel>& list);
    void clearCate();
    void setUseAi();
    // "__LOCALIDS__" decoded as a JSON object (empty when absent); throws on anything else.
    nlohmann::ordered_json getLocalData() const;
    bool isMyPublish(qint64 workId) const;

private:
    PublishTools() = default;
    static platform::Preferences*& _handle();
};

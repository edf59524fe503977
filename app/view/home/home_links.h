#pragma once
// The pages of other areas that the study home, its work list and the onboarding open, one
// function each. A page that is not in the application yet is logged and nothing opens.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"
#include "models/demo_video.h"

class APP_EXPORT HomeLinks {
public:
    // The reader on `list[index]`, within `list`.
    static void openDetail(const QList<AllWork>& list, int index, std::optional<bool> showAuth,
                           std::optional<bool> hideWenan, std::optional<bool> hideAction);
    // The page of the works of `work`'s author.
    static void openAuthorWorks(const AllWork& work);
    // The audio list of the category paths in `keys` (joined with ";").
    static void openAudioList(const QString& keys);
    // The capture flow's AI options for a picked photo.
    static void openChoose(const QString& photoPath, const QString& base64, const QString& categoryName, qint64 categoryId);
    // The AI image publish page for a category.
    static void openAiPublish(const QStringList& tags);
    // The textbook viewer on a PDF file.
    static void openPdfViewer(const QString& path, int page);
    // The textbook library.
    static void openTextbookLibrary();
    // The log-in page.
    static void openLogin();
    // The player of a demo's video.
    static void openDemoVideo(const DemoVideo& demo);
    // The demos of the demo list shown on the welcome pages, in list order.
    static QCoro::Task<QList<DemoVideo>> loadIntroDemos();

    // Tests watch what was asked for: the link's name and its arguments.
    using Observer = std::function<void(const QString& link, const QStringList& arguments)>;
    static Observer& observer();
    // Tests (and the wiring of the demo list) replace the demo source.
    using DemoSource = std::function<QCoro::Task<QList<DemoVideo>>()>;
    static DemoSource& demoSource();
};

#pragma once
// Text recognition with Tesseract on a small pool of private threads. Tesseract's engine is
// not thread-safe, so each worker owns one, made on its first job and kept warm afterwards.
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/export.h"
#include "platform/plugins/text_recognizer.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT TesseractTextRecognizer : public TextRecognizer {
public:
    // `dataPath` is the folder of the language files; empty means Tesseract's own default.
    explicit TesseractTextRecognizer(int workers = 2, QString dataPath = {});
    // Finishes the calls already accepted (each is answered), then ends the workers.
    ~TesseractTextRecognizer() override;

    void recognize(QByteArray image, Done done, bool singleBlock = true) override;

    // The languages chosen by the engine, in the order tried: simplified Chinese (with
    // English), English, the user's own languages, traditional Chinese; the first whose
    // language files are installed wins. Empty when none is. Exposed for tests.
    static std::vector<std::string> languageChoices();

    // Removes the blanks the engine puts between ideographs (and CJK punctuation), keeping
    // those next to other scripts.
    static QString closeIdeographGaps(const QString& line);

    // Answers the calls already accepted, then ends the workers; later calls fail at once.
    void stopWorkers();

private:
    struct Job {
        QByteArray image;
        Done done;
        bool singleBlock;
    };
    void work();

    QString _dataPath;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
    std::vector<std::thread> _workers;
};

}  // namespace platform

#pragma once
// The Qt-backed services whose libraries are large (printing with the PDF renderer, the
// speech engine). They live in their own library, loaded the first time the application
// asks for one of them, so that starting the program does not load and bind those libraries.
#include <QTextToSpeech>

#include "platform/export.h"
#include "platform/plugins/printing.h"
#include "platform/plugins/text_to_speech.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT QtTextToSpeech : public TextToSpeech {
    Q_OBJECT
public:
    explicit QtTextToSpeech(QObject* parent = nullptr);
    bool isAvailable() const override;
    QString unavailableReason() const override;
    void speak(const QString& text) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void setRate(double rate) override;
    void setPitch(double pitch) override;
    void setVolume(double volume) override;
    double rate() const override;
    double pitch() const override;
    double volume() const override;
    bool setLanguage(const QString& bcp47) override;
    QString language() const override;
    QStringList languages() const override;
    std::vector<TtsVoice> voices() const override;
    bool setVoice(const QString& name, const QString& locale = {}) override;
    State state() const override { return _state; }

private:
    QTextToSpeech* engine() const;
    bool setLanguageByVoiceName(const QLocale& wanted);
    void onEngineState(QTextToSpeech::State s);
    QTextToSpeech* _tts = nullptr;
    State _state = State::Ready;
    bool _stopping = false;
    QString _pending;  // text to speak once an interrupted utterance has stopped
};

class FERROLUX_PLATFORM_EXPORT QtPrinting : public Printing {
public:
    QCoro::Task<Result> printPdf(QByteArray pdf, QString jobName) override;
    QStringList printers() const override;
    QString defaultPrinter() const override;
};

}  // namespace platform

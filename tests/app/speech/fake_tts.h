#pragma once
// A system speech engine that records what it is asked and speaks nothing. An utterance
// "ends" when the test calls finishUtterance(), as the real engine reports it: the state
// goes back to Ready, then `finished`.
#include <QStringList>

#include "platform/plugins/text_to_speech.h"

class FakeTts : public platform::TextToSpeech {
public:
    QStringList calls;  // "rate 0", "language zh-CN", "volume 1", "voice Karen en-AU", "speak …", "stop"
    QStringList spoken;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void speak(const QString& text) override {
        calls << QStringLiteral("speak ") + text;
        spoken << text;
        setState(State::Speaking);
    }
    void stop() override {
        calls << QStringLiteral("stop");
        setState(State::Ready);
    }
    void pause() override {}
    void resume() override {}
    void setRate(double r) override {
        _rate = r;
        calls << QStringLiteral("rate ") + QString::number(r);
    }
    void setPitch(double) override {}
    void setVolume(double v) override {
        _volume = v;
        calls << QStringLiteral("volume ") + QString::number(v);
    }
    double rate() const override { return _rate; }
    double pitch() const override { return 0; }
    double volume() const override { return _volume; }
    bool setLanguage(const QString& l) override {
        _language = l;
        calls << QStringLiteral("language ") + l;
        return true;
    }
    QString language() const override { return _language; }
    QStringList languages() const override { return {QStringLiteral("zh-CN"), QStringLiteral("en-US")}; }
    std::vector<platform::TtsVoice> voices() const override { return {}; }
    bool setVoice(const QString& name, const QString& locale) override {
        calls << QStringLiteral("voice ") + name + QStringLiteral(" ") + locale;
        return false;  // no such voice here, like most desktops
    }
    State state() const override { return _state; }

    void finishUtterance() {
        setState(State::Ready);
        Q_EMIT finished();
    }
    // Calls of one kind ("speak", "voice", ...), in order.
    QStringList callsOf(const QString& kind) const {
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(kind + QLatin1Char(' ')) || c == kind) out << c;
        return out;
    }

private:
    void setState(State s) {
        if (s == _state) return;
        _state = s;
        Q_EMIT stateChanged(s);
    }
    State _state = State::Ready;
    double _rate = 0, _volume = 1;
    QString _language;
};

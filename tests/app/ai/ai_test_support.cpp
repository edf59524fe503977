/*
 * Holds one devserver in a function-local static and points the app's settings at it. startServer
 * must have returned true before server(), countRequests or any helper built on them is used,
 * since they dereference that instance. countRequests filters the server's request log, and
 * renderLines draws text into an image for the vision tests.
 */
#include "ai_test_support.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/deploy_settings.h"

namespace ai_test {
namespace {

std::unique_ptr<ferrolux_test::DevserverInstance>& instance() {
    static std::unique_ptr<ferrolux_test::DevserverInstance> s;
    return s;
}

}  // namespace

bool startServer() {
    auto& s = instance();
    if (!s) {
        s = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("aitest"));
        if (!s->start()) {
            // A failed instance is discarded, so the next call tries a fresh start.
            s.reset();
            return false;
        }
        s->trustInThisProcess();
    }
    // From here on the code runs on every call, not just the first, and so restores settings that
    // a test has changed.
    DeploySettings::set(QStringLiteral("aliTokenHost"), s->urlFor(QStringLiteral("nls-meta")).toStdString());
    DeploySettings::set(QStringLiteral("dashscopeHost"), s->urlFor(QStringLiteral("dashscope")).toStdString());
    DeploySettings::set(QStringLiteral("openAiHost"), s->urlFor(QStringLiteral("openai")).toStdString());
    DeploySettings::set(QStringLiteral("youdaoHost"), s->urlFor(QStringLiteral("youdao")).toStdString());
    AppConfig::apiServerList() = {s->baseUrl()};
    AppConfig::avaliableServers() = {s->baseUrl()};
    resetKeys();
    return true;
}

ferrolux_test::DevserverInstance& server() { return *instance(); }

void resetKeys() {
    AppConfig::aliAccessKeyId = kAccessKeyId;
    AppConfig::aliAccessKeySecret = kAccessKeySecret;
    AppConfig::aliQianWenAppkey = kQianWenKey;
    AppConfig::youdaoAppId = kYoudaoTransId;
    AppConfig::youdaoAppKey = kYoudaoTransSecret;
    AppConfig::youdaoAppWenzishibieId = kYoudaoOcrId;
    AppConfig::youdaoAppWenzishibieAppKey = kYoudaoOcrSecret;
    DeploySettings::set(QStringLiteral("openAiKey"), "qvk");
}

int countRequests(const QString& label, const QString& pathRegex, long since) {
    // The expression may match anywhere in the path, so callers that mean the whole path add ^ and
    // $.
    const QRegularExpression re(pathRegex);
    int n = 0;
    for (const auto& e : server().requests(since))
        if (QString::fromStdString(e.value("label", "")) == label &&
            re.match(QString::fromStdString(e.value("path", ""))).hasMatch())
            ++n;
    return n;
}

QString renderLines(const QStringList& lines, const char* format) {
    // Two lines give a height of 90 * 2 + 40 = 220, with baselines at 75 and 165.
    QImage image(720, 90 * lines.size() + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter must end with this block, before the image is saved.
        QPainter p(&image);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(44);
        p.setFont(font);
        p.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i) p.drawText(30, 75 + 90 * i, lines[i]);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace ai_test

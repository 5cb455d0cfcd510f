#pragma once

#include <QObject>
#include <QString>

// The update check against the edition's update feed. There is no update
// server here: this stand-in answers, on the next turn of the event loop,
// that no newer version exists.
class KorvoAutoUpdateCheckContext : public QObject
{
    Q_OBJECT

public:
    static constexpr int autoUpdateCheckType = 79;

    KorvoAutoUpdateCheckContext(const QString &feedUrl, const QString &productVersion, QObject *parent = nullptr);

    // Queues the check; the answer arrives as signalRequestCompleted.
    void start();

    const QString feedUrl;
    const QString productVersion;
    // The answer: whether the feed announces a newer version, and which.
    bool newerVersion = false;
    QString latestVersion;

signals:
    void signalRequestCompleted(KorvoAutoUpdateCheckContext *context);
};

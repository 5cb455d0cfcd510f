#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class KorvoClientSdk;
class KorvoHeadlessUI;
class QSocketNotifier;

// Drives the client from standard input, one command a line:
//   signin <user> [remember]   the next line is the password (never echoed
//                              or logged)
//   open <name>                opens the one-to-one conversation with a user
//                              ("opened <conversation>" or "open-failed <name>
//                              <reason or code>")
//   send <conversation> <text> sends a text message ("sending <conversation>
//                              <tag>", later "sent 1 <tag>" or "send-failed
//                              1 <tag>")
//   history <conversation> [n] lists the stored messages, oldest first (the
//                              newest n only when given), as "message
//                              <conversation> <id> <sender> <state> <Base64
//                              text>", then "history-end <count>"
//   logout                     signs out
//   reset                      resets the account: its data leaves the device
//   metrics                    outside production: each queued metrics event
//                              as "metric <kind> <hex>", then "metrics-end <n>"
//   quit                       ends the program (so does the end of input)
// Answers and state changes go to standard output as "EVENT ..." lines.
class KorvoLineProtocol : public QObject
{
    Q_OBJECT
public:
    KorvoLineProtocol(KorvoClientSdk *sdk, KorvoHeadlessUI *ui, int inputFd = 0,
                      QObject *parent = nullptr);
    ~KorvoLineProtocol() override;

    // Handles one command line (the password of a sign-in too).
    void handleLine(const QByteArray &line);

private slots:
    void readInput();
    void loginResult(const QJsonObject &result);
    void openFailed(const QString &name);

private:
    void command(const QString &line);
    void open(const QString &name);
    void send(const QString &convo, const QString &text);
    void history(const QString &convo, const QString &countText);
    void setEcho(bool on);
    void listMetrics();

    KorvoClientSdk *m_sdk;
    KorvoHeadlessUI *m_ui;
    int m_fd;
    QSocketNotifier *m_notifier = nullptr; // child
    QByteArray m_buffer;
    QString m_pendingUser; // a sign-in waiting for its password line
    bool m_remember = false;
    bool m_awaitingPassword = false;
    int m_sendSerial = 0;
};

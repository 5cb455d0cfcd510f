#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "messageservice/KorvoSendContext.h"

class KorvoClientSdk;
class KorvoDBObject;
class KorvoHeadlessUI;
class QSocketNotifier;
namespace KorvoCore {
class KorvoOutbox;
}

// Drives the client from standard input, one command a line:
//   signin <user> [remember] [link]
//                              the next line is the password (never echoed
//                              or logged). A device new to the account shows
//                              its key ("device-add <key> <sso 0|1>"); with
//                              "link" it then waits for the account's other
//                              device to send its keys and backup, without
//                              it skips the linking at once, as a user who
//                              closes that screen ("device-link-skipped")
//   open <name>                opens the one-to-one conversation with a user
//                              ("opened <conversation>" or "open-failed <name>
//                              <reason or code>")
//   send <conversation> <text> sends a text message ("sending <conversation>
//                              <tag>", later "sent 1 <tag>" or "send-failed
//                              1 <tag>")
//   history <conversation> [n] lists the stored messages, oldest first (the
//                              newest n only when given), as "message
//                              <conversation> <id> <sender> <state> <Base64
//                              text>", each edited one followed by "edited
//                              <conversation> <id> <edit time in
//                              microseconds>", then "history-end <count>"
//   contact <user> [star|unstar|name <text>]
//                              marks a known contact (starred, a name of
//                              one's own; an empty text clears it), then
//                              shows its marks: "contact <user> <starred
//                              0|1> <Base64 name>" ("contact-failed <user>
//                              unknown" for no such contact)
//   edit <conversation> <tag|id> <text>
//                              replaces the text of a message sent earlier,
//                              named by its send's tag or its message id
//                              ("editing <conversation> <tag>", later "sent 5
//                              <tag>" or "send-failed 5 <tag>")
//   delete-convo <conversation>
//                              deletes a one-to-one conversation here and on
//                              the user's other devices ("deleting
//                              <conversation>"; once the server confirmed it,
//                              "convo-removed <conversation> <state>").
//                              Outside production, "delete-convo
//                              <conversation> to-peer" sends the deletion to
//                              the other user as well, as a faulty or hostile
//                              client would; receivers must ignore it
//   stored <conversation>      the conversation's stored rows by message type,
//                              listed or not: "stored <conversation>
//                              <type>:<count> ..."
//   device-scan <key> [backup] existing device: authorizes the new device's
//                              shown key ("device-add") and pushes the
//                              account's keys, with a backup of contacts and
//                              conversations when "backup" is given
//                              ("device-push-syncing ..."; errors as
//                              "messagebox <title>")
//   device-verify <key> [backup]
//                              existing device, code road: answers the new
//                              device's key of a "device-add-request <backup
//                              0|1> <key>" (the server's notice, or the login
//                              reply's pending request); its code comes back
//                              as "device-confirm? <end of code> <backup 0|1>"
//   device-confirm <six characters>
//                              the start of the code the new device shows
//                              ("device-verify-code"); a match pushes
//   device-abort               new device: gives up this attempt and shows a
//                              fresh key
//   device-exit                new device: stops waiting
//   logout                     signs out
//   reset                      resets the account: its data leaves the device
//   metrics                    outside production: each queued metrics event
//                              as "metric <kind> <hex>", then "metrics-end <n>"
//   quit                       ends the program (so does the end of input)
// Answers and state changes go to standard output as "EVENT ..." lines; a
// conversation removed from the list for any reason is announced as
// "convo-removed <conversation> <state>".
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
    // Called on the thread that completes the send or removes the
    // conversation; they hand what they read on to this object's thread.
    void noteSent(KorvoCore::KorvoOutbox *outbox, KorvoCore::KorvoSendContext::SendMsgSubType msgSubType,
                  bool isSuccess, const QString &errorString, const QString &userDataTag);
    void convoListRemoved(KorvoDBObject *item);

private:
    void command(const QString &line);
    void open(const QString &name);
    void send(const QString &convo, const QString &text);
    void history(const QString &convo, const QString &countText);
    void contact(const QString &userId, const QString &change);
    void edit(const QString &convo, const QString &target, const QString &text);
    void deleteConvo(const QString &convo, const QString &option);
    void listStored(const QString &convo);
    // Learns the message ids of this run's sends from their completions.
    void watchSends();
    void setEcho(bool on);
    void listMetrics();
    void deviceLink(const QString &verb, const QString &rest);

    KorvoClientSdk *m_sdk;
    KorvoHeadlessUI *m_ui;
    int m_fd;
    QSocketNotifier *m_notifier = nullptr; // child
    QByteArray m_buffer;
    QString m_pendingUser; // a sign-in waiting for its password line
    bool m_remember = false;
    bool m_awaitingPassword = false;
    int m_sendSerial = 0;
    QHash<QString, QString> m_sentIds; // a send's tag -> its message id
    bool m_watchingSends = false;
};

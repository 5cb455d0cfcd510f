#pragma once

#include "transport/KorvoRequestContext.h"
#include "userrequests/KorvoUserValidationResponseAndResult.h"
#include "userrequests/KorvoValidationBotInfo.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace KorvoCore {

class KorvoApp;
class KorvoUser;
class KorvoUserSession;
class KorvoValidationConvoSink;

// A user validation: asks the server for the current state of users (their
// devices, keys and signatures, bot and network facts), checks every device
// by its identity chain on the global thread pool and applies the outcome to
// the stored users and devices before announcing completion. The two forms
// (a search by names, an update of known users) build the targets.
class KorvoUserValidationBase : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int searchRequestType = 5;
    static constexpr int updateRequestType = 6;

    KorvoUserValidationBase(int requestType, qint64 requestId, KorvoSession *session, int firstNextType);
    ~KorvoUserValidationBase() override;

    // --- Process-wide queries, installed by the runtime ---
    // The signed-in session as users and devices see it (none: no user is
    // made or found, and requests carry no "uname").
    static void setUserSession(const KorvoUserSession *session);
    static const KorvoUserSession *userSession();
    // The conversation a validation was for learns its unentitled users
    // (none: nothing is applied).
    static void setConvoSink(KorvoValidationConvoSink *sink);
    // The command-line dump of every validation result.
    static void setDumpValidationResults(bool dump);
    static bool dumpValidationResults();

    bool checkPreconditions() override;
    virtual void addValidationTargets(QJsonObject &json, const QString &appId);
    virtual void completeValidation();

    // --- Request ---
    void buildValidationJson();
    QString getUserValidationString();

    // --- Reply ---
    void receiveValidationResults();
    bool processValidationReply(const QByteArray &body);
    bool parseUserValidationResults(const QByteArray &text, QList<KorvoUserValidationResponseAndResult> &out);
    static KorvoUserValidationResponseAndResult validateUserResult(const KorvoUserValidationResponseAndResult &input);

    // --- Post-processing ---
    bool checkRetentionBot(KorvoUser *user, QString *domain);
    static bool compareBotInfo(const KorvoValidationBotInfo &fromAttestation, const KorvoValidationBotInfo &fromReply);
    void finishValidationResults();
    void applyAppServerStatus(KorvoUserValidationResponseAndResult &record);
    void logAppTracking(KorvoUserValidationResponseAndResult &record);

    // The key of the bot tables and the bot registry.
    static QString botKey(const QString &uname, const QString &networkId, const QByteArray &key);
    // The session is closing or gone: nothing more may be applied.
    bool sessionClosing() const;
    // True once the completion signal went out.
    bool completed() const { return m_completed; }

    QHash<QString, KorvoValidationBotInfo> botInfos;
    QHash<QString, QList<KorvoValidationBotInfo>> attestedBotInfos;
    QString vGroupID;
    bool mlsUpgradeCapable = false;
    int validationMode = 0;
    QList<KorvoUser *> users;
    QList<KorvoUserValidationResult> validationResults;
    QList<KorvoUserValidationResponseAndResult> responses;
    QFuture<KorvoUserValidationResponseAndResult> future;
    std::unique_ptr<QFutureWatcher<KorvoUserValidationResponseAndResult>> watcher;
    QSharedPointer<const KorvoSigningKeyOverrides> signingKeyOverrides;
    QJsonObject validationJson;
    QString requestedName;
    QStringList requestedNames;
    QSet<QString> requestedUnames;
    QMap<QString, QString> unameToName;
    QHash<QString, QList<KorvoApp *>> appsByUname;
    QString selfNetworkId;
    quint64 validationFlags = 0;
    QJsonArray tdfTags;
    QJsonArray messageTdfTags;
    bool touchTdfRefreshTime = true;
    bool updateUnentitledUsers = true;
    bool selfUnentitled = false;
    QString serverErrorText;

public slots:
    void postProcessUserValidationResultsSlot();

protected:
    // Builds the request, its JSON and its two parts; null when the JSON
    // could not be sealed and `refuseEmpty` is set.
    KorvoHttpRequest *buildValidationRequest(bool refuseEmpty);
    // Steps of completion shared by the forms: failure log, dump, error text.
    // False when the request already completed (it completes once).
    bool prepareCompletion(bool advanceType);
    // Ends a request whose session went away before the results could be
    // applied, so its creator is not left waiting.
    void abortForClosingSession();
    // Marks the request completed; false when it already was.
    bool markCompleted();
    QString elapsedLabel() const;
    virtual void emitRequestCompleted() = 0;

private:
    void processRecord(KorvoUserValidationResponseAndResult &record, QSet<QString> &unentitled);
    void failReply(int status);

    bool m_completed = false;
    QString m_failureText;
};

} // namespace KorvoCore

#pragma once

// A signed-in device on a private local test network, with the account's
// database, a user session with a real crypto context and the task service,
// for the user validation tests. Users registered on the network come back
// as what the client would store for them.

#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"
#include "TestNetServer.h"
#include "TransportTestSession.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class ValidationTestNet
{
public:
    // Starts the network and signs in "bob". False (with a reason) on failure.
    bool start(QString *why)
    {
        net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
        if (!net->start()) {
            *why = QStringLiteral("the local test network did not start");
            return false;
        }
        KorvoCore::KorvoServerEndpoints::setServerBaseUrls(net->baseUrl(), QString());
        transport = std::make_unique<TransportTestSession>();
        const QByteArray out = net->runHelper(QStringLiteral(KORVO_TRANSPORT_TESTS "/testnet_device.py"),
                                              {net->baseUrl()}, why);
        if (out.isEmpty())
            return false;
        const QJsonObject device = QJsonDocument::fromJson(out).object();
        ownUname = device.value("uname").toString();
        ownAppId = device.value("appid").toString();
        KorvoCore::KorvoSessionState::setActiveIdentity(ownUname, ownAppId, ownUname);
        KorvoCore::KorvoSessionState::setActiveSessionKey(
            QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
        return true;
    }

    // A fresh database, user session and task service for one test.
    bool begin()
    {
        db = std::make_unique<MessagingTestDatabase>();
        if (!db->isOpen()
            || !MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")))
            return false;
        users = std::make_unique<FakeUserSession>(QStringLiteral("bob@example.test"));
        KorvoCore::KorvoUserValidationBase::setUserSession(users.get());
        service = std::make_unique<KorvoCore::KorvoTaskService>(3);
        emit service->signalLogin();
        return QTest::qWaitFor([this] { return service->isLoggedIn(); }, 10000);
    }

    void end()
    {
        control("unscript");
        control("configure", {{"settings", QJsonObject{{"key_mode", "fallback"}}}});
        if (service) {
            emit service->signalLogout();
            if (!QTest::qWaitFor([this] { return !service->isLoggedIn(); }, 10000))
                qWarning() << "the task service did not log out";
            service.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KorvoCore::KorvoUserValidationBase::setUserSession(nullptr);
        KorvoCore::KorvoUser::clearDataRetentionBot();
        KorvoCore::KorvoUser::reapSystemUsers();
        KorvoCore::KorvoApp::clearCache();
        KorvoCore::KorvoUser::clearCache();
        users.reset();
        db.reset();
    }

    QJsonObject control(const QString &action, QJsonObject fields = {})
    {
        fields.insert("action", action);
        return net->control(fields);
    }

    // The decrypted JSON of the last validation request the server opened.
    QJsonObject lastRequest()
    {
        return control("last_request", {{"path", "/getUserInfo.php"}}).value("request").toObject();
    }

    // Registers a user with `devices` devices: {"uname", "name", "skey", "devices"};
    // under `uname` when given, else the id hash of the name.
    QJsonObject registerUser(const QString &name, int devices, const QString &uname = QString())
    {
        QString why;
        QStringList arguments{"user", net->baseUrl(), name, QString::number(devices)};
        if (!uname.isEmpty())
            arguments << uname;
        const QByteArray out = net->runHelper(QStringLiteral(KORVO_USERREQUESTS_TESTS "/validation_net.py"),
                                              arguments, &why);
        if (out.isEmpty())
            qWarning() << "registering failed:" << why;
        return QJsonDocument::fromJson(out).object();
    }

    // What the client stores for a user it knows by server id hash; the
    // signing key only when given. Saved.
    KorvoCore::KorvoUser *storedUser(const QString &uname, const QString &name, const QByteArray &signingKey = {})
    {
        const CryptoInterfaceContext *context = users->cryptoContext();
        KorvoCore::KorvoUser::ServerData data;
        data.userIDHash = ctxLocalHmacHex(context, uname);
        data.userAliasHash = ctxLocalHmacHex(context, name);
        data.userIDSec = ctxEncryptLocalString(context, uname);
        data.userAlias = ctxEncryptLocalData(context, name.toUtf8());
        if (!signingKey.isEmpty())
            data.signingKey = ctxEncryptLocalData(context, signingKey);
        KorvoCore::KorvoUser *user = KorvoCore::KorvoUser::makeUser(users.get(), data);
        if (user) {
            user->dirty = true;
            user->save();
        }
        return user;
    }

    // Adds a stored app to a user, with or without its second key and signature.
    KorvoCore::KorvoApp *storedApp(KorvoCore::KorvoUser *user, const QString &appId, bool complete)
    {
        const CryptoInterfaceContext *context = users->cryptoContext();
        KorvoCore::KorvoApp::DeviceValues values;
        values.appIDSec = ctxEncryptLocalString(context, appId);
        values.pubKey = ctxEncryptLocalData(context, QByteArray("key"));
        if (complete) {
            values.pubKey2 = ctxEncryptLocalData(context, QByteArray("key2"));
            values.ecSigningKeySig = ctxEncryptLocalData(context, QByteArray("sig"));
        }
        values.appId = appId;
        KorvoCore::KorvoApp *app = KorvoCore::KorvoApp::getKorvoApp(users.get(), ctxLocalHmacHex(context, appId),
                                                                    values, user, true);
        user->addApp(app, true);
        return app;
    }

    // Submits a context and waits for its one completion; the count of
    // completions seen (waiting a little longer for a second one).
    template<typename Context>
    int run(Context *context, int timeoutMs = 20000)
    {
        QSignalSpy completed(context, &Context::signalRequestCompleted);
        if (!service->makeRequest(context, false, 0))
            return -1;
        if (!completed.wait(timeoutMs) && completed.isEmpty())
            return 0;
        QTest::qWait(100);
        return int(completed.count());
    }

    std::unique_ptr<TestNetServer> net;
    std::unique_ptr<TransportTestSession> transport;
    std::unique_ptr<MessagingTestDatabase> db;
    std::unique_ptr<FakeUserSession> users;
    std::unique_ptr<KorvoCore::KorvoTaskService> service;
    QString ownUname;
    QString ownAppId;
};

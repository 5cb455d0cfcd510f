#pragma once

// What the registration tests share: a private local test network that the
// client's endpoints, server key and database settings point at, and a fresh
// data location with a logged-in task service for each case (each device).

#include "TestNetServer.h"

#include "database/KorvoDBAdapter.h"
#include "process/KorvoAppContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace RegistrationNet {

// Starts the network and points the client at it; false when it did not
// start or its server key cannot be read.
inline bool start(std::unique_ptr<TestNetServer> &net)
{
    net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    if (!net->start())
        return false;
    KorvoCore::KorvoServerEndpoints::setServerBaseUrls(net->baseUrl(), QString());
    KorvoCore::KorvoServerAPI::resetServerKeysForTest();
    KorvoCore::KorvoServerAPI::setClientEdition(2, false);
    QFile pem(QStringLiteral(KORVO_TESTNET_KEY_DIR "/server_key_1.pub.pem"));
    if (!pem.open(QIODevice::ReadOnly))
        return false;
    KorvoCore::KorvoServerAPI::setServerKeys({QString::fromLatin1(pem.readAll())});
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setKeyCrypto(nullptr);
    KorvoDBAdapter::setOpenSteps({});
    KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite"));
    return true;
}

// A fresh data location and a task service logged in on it.
inline bool openDevice(std::unique_ptr<QTemporaryDir> &dir, std::unique_ptr<KorvoCore::KorvoTaskService> &service)
{
    dir = std::make_unique<QTemporaryDir>();
    KorvoAppContext::initDataPaths(dir->path());
    KorvoDBAdapter::setDataDirectory(dir->path());
    service = std::make_unique<KorvoCore::KorvoTaskService>(3);
    emit service->signalLogin();
    return QTest::qWaitFor([&] { return service->isLoggedIn(); });
}

// Logs the task service out, frees what it left and closes the database.
inline bool closeDevice(std::unique_ptr<KorvoCore::KorvoTaskService> &service)
{
    emit service->signalLogout();
    const bool loggedOut = QTest::qWaitFor([&] { return !service->isLoggedIn(); });
    service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoDBAdapter::closeDB();
    return loggedOut;
}

} // namespace RegistrationNet

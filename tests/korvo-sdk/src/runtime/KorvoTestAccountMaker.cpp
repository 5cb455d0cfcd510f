// Makes an account on a test network the way a first device does (salt,
// check, register with a new password), so that a client's sign-in on a
// fresh device meets an account whose proof it can compute.
//   KorvoTestAccountMaker <origin> <user> <server public key PEM>
// The password is read from standard input. Exit code 0 on success.
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"
#include "onboarding/KorvoRegistrationFacts.h"
#include "process/KorvoAppContext.h"
#include "signin/KorvoRegisterUserContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

class MakerFacts : public KorvoCore::KorvoRegistrationFacts
{
public:
    bool environmentReady() const override { return true; }
    bool emailAsUserIdMode() const override { return false; }
    bool isValidUserId(const QString &) const override { return true; }
    quint32 productNumber() const override { return 7; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: KorvoTestAccountMaker <origin> <user> <server key PEM>\n", stderr);
        return 2;
    }
    QFile pem(args.at(3));
    if (!pem.open(QIODevice::ReadOnly))
        return 2;
    QTextStream input(stdin);
    const QString password = input.readLine();

    QTemporaryDir dir;
    KorvoAppContext::initDataPaths(dir.path());
    KorvoDBAdapter::setDataDirectory(dir.path());
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setKeyCrypto(nullptr);
    KorvoDBAdapter::setOpenSteps({});
    KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite"));
    KorvoCore::KorvoServerEndpoints::setServerBaseUrls(args.at(1) + QStringLiteral("/117/src"), QString());
    KorvoCore::KorvoServerAPI::setClientEdition(2, false);
    KorvoCore::KorvoServerAPI::setServerKeys({QString::fromLatin1(pem.readAll())});

    KorvoCore::KorvoTaskService service(3);
    emit service.signalLogin();
    MakerFacts facts;
    KorvoCore::KorvoRegisterUserContext::Options options;
    options.newAccount = true;
    KorvoCore::KorvoRegisterUserContext context(args.at(2), password, password, QStringLiteral("account-maker"),
                                                QStringLiteral("Desktop"), options, &facts);
    int code = 1;
    QObject::connect(&context, &KorvoCore::KorvoRegisterUserContext::signalRequestCompleted, &app,
                     [&code](KorvoCore::KorvoRegisterUserContext *c) {
                         code = (c->apiStatus == 0 && c->result == 1) ? 0 : 1;
                         QCoreApplication::exit(code);
                     });
    QTimer::singleShot(0, &app, [&service, &context] { service.makeRequest(&context, false, 0); });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
    app.exec();
    emit service.signalLogout();
    KorvoDBAdapter::closeDB();
    return code;
}

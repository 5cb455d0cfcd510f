// Feeds arbitrary bytes, read as JSON, to every JSON reader of the
// environment: the bootstrap document, the policy settings (as pushed and
// as a login answer), the password rules and the configuration objects.
// Any crash or sanitizer report is a finding; so is pinning left on with no
// pin to check against.
#include "environment/EnvironmentMgr.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// One temporary home and data folder for the whole run; the readers write
// to the settings stores, never to the user's own.
struct Process
{
    Process()
    {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        KorvoStartValues::setClientType(KorvoStartValues::Enterprise); // every bootstrap branch
        KorvoStartValues::setDataLocation(data.path());
        KorvoAppContext::initDataPaths(data.path());
        createSettingsStore();
    }

    int argc = 1;
    char name[16] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir home;
    QTemporaryDir data;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    static Process process;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const QJsonObject object = document.object();

    KorvoSettings::setCertPinningEnabled(KorvoSettings::instance(), false);
    auto env = std::make_unique<EnvironmentMgr>();
    env->loadBootStrapJson(document);
    bool anyPin = false;
    for (const QSslCertificate &pin : env->pinnedCertificates())
        anyPin = anyPin || !pin.isNull();
    if (env->isPinningOn() && !anyPin)
        std::abort(); // pinning reads enabled while nothing can be checked
    env->applyUserSettings(object, false);
    env->applyUserSettings(object.value(QStringLiteral("settings")).toObject(), false);
    env->setPasswordRequirements(object.value(QStringLiteral("passwordRequirements")).toObject());
    env->setTdfSettings(object);
    env->setNetworkBannerConfig(object);
    env->setConsentPopupConfig(object);
    return 0;
}

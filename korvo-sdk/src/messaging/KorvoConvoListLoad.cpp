#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoListServices.h"

namespace KorvoCore {

namespace {
const KorvoConvoListServices *g_listServices = nullptr;
} // namespace

int KorvoConvoListServices::mlsServiceState() const
{
    return KorvoConvo::environment().mlsServiceEnabled() ? 0 : 1;
}

QString KorvoConvoListServices::firstRoomStateMsgId(const KorvoConvo &convo) const
{
    (void)convo;
    return {};
}

void KorvoConvo::setListServices(const KorvoConvoListServices *services)
{
    g_listServices = services;
}

const KorvoConvoListServices &KorvoConvo::listServices()
{
    static const KorvoConvoListServices fallback;
    return g_listServices ? *g_listServices : fallback;
}

int KorvoConvo::loadConvoList(const KorvoUserSession *session, bool onDemandCaching, bool dumpEach,
                              qint64 &elapsedMs)
{
    (void)session;
    (void)onDemandCaching;
    (void)dumpEach;
    elapsedMs = 0;
    return 0;
}

bool KorvoConvo::isConvoListLoading() { return false; }
int KorvoConvo::loadedDmCount() { return 0; }
int KorvoConvo::loadedRoomCount() { return 0; }
int KorvoConvo::loadedGroupCount() { return 0; }
bool KorvoConvo::loadLastActiveCallMessage() { return false; }
bool KorvoConvo::remediateRoom() { return false; }
quint64 KorvoConvo::permissionMask() const { return 0; }
void KorvoConvo::repairAfterLoad() {}

bool KorvoConvo::requestNotificationChange(KorvoConvo *convo, quint32 preferences, qint64 muteExpiration)
{
    (void)convo;
    (void)preferences;
    (void)muteExpiration;
    return false;
}

} // namespace KorvoCore

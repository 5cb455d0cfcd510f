#include "database/KorvoDBCaches.h"

#include "database/KorvoConvoList.h"

Q_GLOBAL_STATIC(KorvoConvoList, g_convoList)
Q_GLOBAL_STATIC(KorvoNotifyList, g_userList)
Q_GLOBAL_STATIC(KorvoNotifyList, g_appList)

KorvoConvoList *KorvoDBCaches::convoList()
{
    return g_convoList();
}

KorvoNotifyList *KorvoDBCaches::userList()
{
    return g_userList();
}

KorvoNotifyList *KorvoDBCaches::appList()
{
    return g_appList();
}

void KorvoDBCaches::emptyAll()
{
    appList()->deleteAll();
    convoList()->deleteAll();
    userList()->deleteAll();
}

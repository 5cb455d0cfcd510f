// The road from a successful login to STARTED: network state, session
// activation, contact and conversation restore, message service log-in.

#include "runtime/KorvoClientSdkPrivate.h"

#include "signin/KorvoLoginContext.h"

void KorvoClientSdkPrivate::startNetworkConfig(KorvoCore::KorvoLoginContext *)
{
}

void KorvoClientSdkPrivate::activateSession()
{
}

void KorvoClientSdkPrivate::restoreContactsAndConversations()
{
}

void KorvoClientSdkPrivate::finishRestore()
{
}

void KorvoClientSdkPrivate::completeLogin()
{
}

void KorvoClientSdkPrivate::appMessageServiceLoginSyncComplete(KorvoCore::KorvoSession *, double)
{
}

void KorvoClientSdkPrivate::appMessageServiceState(KorvoCore::KorvoServiceState, KorvoStatusReason)
{
}

void KorvoClientSdkPrivate::sessionStarted()
{
}

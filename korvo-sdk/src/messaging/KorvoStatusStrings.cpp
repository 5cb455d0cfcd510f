#include "messaging/KorvoStatusStrings.h"

#include <QCoreApplication>

namespace KorvoCore {

namespace {

// Callers and translators know these texts word for word, misspellings and
// the double space included: keep them as they stand.
#define KORVO_STATUS_TEXT(text) QT_TRANSLATE_NOOP("KorvoStatusStrings", text)

const char *sourceTextFor(int code)
{
    switch (code) {
    case 1: return KORVO_STATUS_TEXT("Success!");
    case 0: return KORVO_STATUS_TEXT("Internal error inside the libKorvoCore library.");
    case -1: return KORVO_STATUS_TEXT("An unknown error has occurred.");
    case -2: return KORVO_STATUS_TEXT("One of the fields that has been passed into the library did not pass validation EX: Has a letter when all numbers required");
    case -3: return KORVO_STATUS_TEXT("A registration context is already in progress. This should be handled as a singleton. The library can only handle one at a time.");
    case -4: return KORVO_STATUS_TEXT("A registration context command has been passed into the library without a registration context having been created");
    case -5: return KORVO_STATUS_TEXT("A session was attempted to be created while another session is already in progress.  Like registration, a KorvoSession must be a singleton. A logout must happen on the previous session before starting a new one.");
    case -6: return KORVO_STATUS_TEXT("A session command has been passed into the library while there is no active session");
    case -7: return KORVO_STATUS_TEXT("Login Error - Incorrect Password");
    case -8: return KORVO_STATUS_TEXT("The session has been corrupted by a previous command, please contact support");
    case -9: return KORVO_STATUS_TEXT("You are attempting to call a function on a compose context, even though one does not exist. Make sure to read the documentation and balance your initCompose and endCompose calls");
    case -10: return KORVO_STATUS_TEXT("The library could not find the recipient you are looking for");
    case -11: return KORVO_STATUS_TEXT("You are attempting to call a compose context function that is not available in the current compose type. Please check the documention of KorvoComposeCtx");
    case -12: return KORVO_STATUS_TEXT("The Self Destruct time you attempted to set is invalid. Valid values are 1 Sec - 7 days (In seconds)");
    case -13: return KORVO_STATUS_TEXT("You have already added the maximum amount of attachments");
    case -14: return KORVO_STATUS_TEXT("You are attempting to delete an attachment that does not exist (check slot number)");
    case -15: return KORVO_STATUS_TEXT("You are attempting to send a message that is empty. A message must have at least a body or attachment to be sent");
    case -16: return KORVO_STATUS_TEXT("The key for this message is missing");
    case -17: return KORVO_STATUS_TEXT("You are attempting to send a message with 0 recipients");
    case -18: return KORVO_STATUS_TEXT("You are attempting to add an attachment with a slot number that has already been used");
    case -19: return KORVO_STATUS_TEXT("There was an error decrypting the input to a function");
    case -20: return KORVO_STATUS_TEXT("The decode context already exists (this error can be ignored since a duplicate is not created)");
    case -21: return KORVO_STATUS_TEXT("A decode context can't be found for the msgID provided");
    case -22: return KORVO_STATUS_TEXT("You are trying to perform an KorvoInbox function on a KorvoOutbox object");
    case -23: return KORVO_STATUS_TEXT("The message has failed to unlock properly");
    case -24: return KORVO_STATUS_TEXT("You can't perform the function you requested because the message in question has not been unlocked");
    case -25: return KORVO_STATUS_TEXT("You are trying to perform a TxtMessage/Attachment function on an audio message or visa versa");
    case -26: return KORVO_STATUS_TEXT("The messsage you are attempting to open is corrupted");
    case -27: return KORVO_STATUS_TEXT("You are trying to perform a privacy management function without initializing the privacy manager");
    case -28: return KORVO_STATUS_TEXT("You are trying to access a contact query that does not exist");
    case -29: return KORVO_STATUS_TEXT("No contact query is in progress even though you are trying to access one");
    case -30: return KORVO_STATUS_TEXT("You are looking for an encode context that does not exist or has already been closed");
    case -31: return KORVO_STATUS_TEXT("A ECC Key downloaded had a bad signature");
    case -201: return KORVO_STATUS_TEXT("Please quit all instances and Korvo Apps and restart");
    default: return nullptr;
    }
}

#undef KORVO_STATUS_TEXT

QString translated(const char *source)
{
    return QCoreApplication::translate("KorvoStatusStrings", source);
}

} // namespace

QString KorvoStatusStrings::statusText(int code)
{
    const KorvoStatusStrings strings;
    return strings.textForCode(code);
}

QString KorvoStatusStrings::textForCode(int code) const
{
    if (const char *source = sourceTextFor(code))
        return translated(source);
    // The prefix is translated alone so one entry serves every code.
    return translated(QT_TRANSLATE_NOOP("KorvoStatusStrings", "Unknown error ")) + QString::number(code);
}

} // namespace KorvoCore

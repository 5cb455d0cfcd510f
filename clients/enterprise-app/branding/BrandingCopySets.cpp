#include "BrandingCopySets.h"

#include <QCoreApplication>

namespace {

struct CopyText
{
    const char *key;
    const char *government;
    const char *enterprise;
    const char *hosted;
};

// nullptr: the set has no text for the key.
const CopyText kTexts[] = {
    {"newDeviceTitle",
     QT_TRANSLATE_NOOP("Branding", "Hi! Looks like you’re adding Uvo KorvoGov on a new device. Way to protect your privacy!"),
     QT_TRANSLATE_NOOP("Branding", "Hi! Looks like you’re adding Korvo on a new device. Way to protect your privacy!"),
     QT_TRANSLATE_NOOP("Branding", "Hi! Looks like you’re adding Uvo Korvo on a new device. Way to protect your privacy!")},
    {"newDeviceBody",
     QT_TRANSLATE_NOOP("Branding", "We like privacy too, so for privacy reasons your conversation history will not appear on the device, but all future conversations will."),
     QT_TRANSLATE_NOOP("Branding", "We like privacy too, so for privacy reasons your conversation history will not appear on the device, but all future conversations will."),
     QT_TRANSLATE_NOOP("Branding", "We like privacy too, so for privacy reasons your conversation history will not appear on the device, but all future conversations will.")},
    {"newDeviceFooter",
     QT_TRANSLATE_NOOP("Branding", "- THE UVO KORVO STELVANE TEAM"),
     QT_TRANSLATE_NOOP("Branding", "- THE KORVO TEAM"),
     QT_TRANSLATE_NOOP("Branding", "- THE UVO KORVO TEAM")},
    {"productName",
     QT_TRANSLATE_NOOP("Branding", "Uvo KorvoGov"),
     QT_TRANSLATE_NOOP("Branding", "Korvo Enterprise"),
     QT_TRANSLATE_NOOP("Branding", "Uvo Korvo")},
    {"appShortName",
     QT_TRANSLATE_NOOP("Branding", "Uvo KorvoGov"),
     QT_TRANSLATE_NOOP("Branding", "Korvo"),
     QT_TRANSLATE_NOOP("Branding", "Uvo Korvo")},
    {"welcomeToString",
     QT_TRANSLATE_NOOP("Branding", "Welcome to Uvo KorvoGov"),
     QT_TRANSLATE_NOOP("Branding", "Welcome to Korvo"),
     QT_TRANSLATE_NOOP("Branding", "Welcome to Uvo Korvo")},
    {"welcomeToStringGuest", nullptr, nullptr,
     QT_TRANSLATE_NOOP("Branding", "Let your contacts know you are on Uvo Korvo")},
    {"inviteSomeoneTo",
     QT_TRANSLATE_NOOP("Branding", "Invite to Team"),
     QT_TRANSLATE_NOOP("Branding", "Invite to Team"),
     QT_TRANSLATE_NOOP("Branding", "Invite to Team")},
    {"migrateEnterPassword",
     QT_TRANSLATE_NOOP("Branding", "To ensure a seamless authentication, you\nwill first enter your Uvo KorvoGov password."),
     QT_TRANSLATE_NOOP("Branding", "To ensure a seamless authentication, you\nwill first enter your Korvo password."),
     QT_TRANSLATE_NOOP("Branding", "To ensure a seamless authentication, you\nwill first enter your Uvo Korvo password.")},
    {"newDeviceNotAdded",
     QT_TRANSLATE_NOOP("Branding", "Your new device was not added to your Uvo KorvoGov account. Please try again."),
     QT_TRANSLATE_NOOP("Branding", "Your new device was not added to your Korvo account. Please try again."),
     QT_TRANSLATE_NOOP("Branding", "Your new device was not added to your Uvo Korvo account. Please try again.")},
    {"goToSettingsDevMgmt",
     QT_TRANSLATE_NOOP("Branding", "Go to Uvo KorvoGov Settings > Device Management.\nClick on “Add Device” button."),
     QT_TRANSLATE_NOOP("Branding", "Go to Korvo Settings > Device Management.\nClick on “Add Device” button."),
     QT_TRANSLATE_NOOP("Branding", "Go to Uvo Korvo Settings > Device Management.\nClick on “Add Device” button.")},
    {"configHelpMsg",
     QT_TRANSLATE_NOOP("Branding", "Welcome to the customer self-hosted, compliance-ready, secure collaboration solution powered by Uvo KorvoGov."),
     QT_TRANSLATE_NOOP("Branding", "Welcome to the customer self-hosted, compliance-ready, secure collaboration solution powered by Korvo."),
     QT_TRANSLATE_NOOP("Branding", "Welcome to the customer self-hosted, compliance-ready, secure collaboration solution powered by Uvo Korvo.")},
    {"suspendingDevice",
     QT_TRANSLATE_NOOP("Branding", "Suspending will remove all conversations and preferences on selected device. You can no longer receive or send messages on this device until you login again. This will not terminate your Uvo KorvoGov account."),
     QT_TRANSLATE_NOOP("Branding", "Suspending will remove all conversations and preferences on selected device. You can no longer receive or send messages on this device until you login again. This will not terminate your Korvo account."),
     QT_TRANSLATE_NOOP("Branding", "Suspending will remove all conversations and preferences on selected device. You can no longer receive or send messages on this device until you login again. This will not terminate your Uvo Korvo account.")},
    {"addYourPhone",
     QT_TRANSLATE_NOOP("Branding", "Add your phone number to help your friends find you on Uvo KorvoGov"),
     QT_TRANSLATE_NOOP("Branding", "Add your phone number to help your friends find you on Korvo Pro"),
     QT_TRANSLATE_NOOP("Branding", "Add your phone number to help your friends find you on Uvo Korvo")},
    {"privateByDesign",
     QT_TRANSLATE_NOOP("Branding", "As always, Uvo KorvoGov is private by design. You control your data."),
     QT_TRANSLATE_NOOP("Branding", "As always, Korvo is private by design. You control your data."),
     QT_TRANSLATE_NOOP("Branding", "As always, Uvo Korvo is private by design. You control your data.")},
    {"useYourPassword",
     QT_TRANSLATE_NOOP("Branding", "USE YOUR UVO KORVO STELVANE PASSWORD"),
     QT_TRANSLATE_NOOP("Branding", "USE YOUR KORVO PASSWORD"),
     QT_TRANSLATE_NOOP("Branding", "USE YOUR UVO KORVO PASSWORD")},
    {"poweredBy", "", "", ""},
    {"welcomeToStringAgree",
     QT_TRANSLATE_NOOP("Branding", "Welcome to Uvo KorvoGov"),
     QT_TRANSLATE_NOOP("Branding", "Welcome"),
     QT_TRANSLATE_NOOP("Branding", "Welcome to Uvo Korvo")},
    {"whatIsKeyVerification",
     QT_TRANSLATE_NOOP("Branding", "It's a short video of you that is linked to your public key, enabling other users to securely identify you.<br/><br/>This Private Chat app securely communicates with each contact by using that contact's cryptographic key. Exchanging Key Verification Videos with a contact helps you verify the identity of the person using those keys."),
     QT_TRANSLATE_NOOP("Branding", "It's a short video of you that is linked to your public key, enabling other users to securely identify you.<br/><br/>Your Korvo app securely communicates with each contact by using that contact's cryptographic key. Exchanging Key Verification Videos with a contact helps you verify the identity of the person using those keys."),
     QT_TRANSLATE_NOOP("Branding", "It's a short video of you that is linked to your public key, enabling other users to securely identify you.<br/><br/>This Private Chat app securely communicates with each contact by using that contact's cryptographic key. Exchanging Key Verification Videos with a contact helps you verify the identity of the person using those keys.")},
    {"noInternetError",
     QT_TRANSLATE_NOOP("Branding", "We're having issues connecting to the Uvo Korvo Stelvane Network. If the problem persists, try restarting your app or contacting support."),
     QT_TRANSLATE_NOOP("Branding", "We're having issues connecting to the Korvo Network. If the problem persists, try restarting your app or contacting support."),
     QT_TRANSLATE_NOOP("Branding", "We're having issues connecting to the Uvo Korvo Network. If the problem persists, try restarting your app or contacting support.")},
    {"tutorialPopupMessage",
     QT_TRANSLATE_NOOP("Branding", "Hi! Welcome to Uvo KorvoGov!"),
     QT_TRANSLATE_NOOP("Branding", "Hi! Welcome to Korvo!"),
     QT_TRANSLATE_NOOP("Branding", "Hi! Welcome to Uvo Korvo!")},
};

const char *pick(const CopyText &text, BrandingCopySets::Set set)
{
    switch (set) {
    case BrandingCopySets::Government: return text.government;
    case BrandingCopySets::Enterprise: return text.enterprise;
    case BrandingCopySets::Hosted: return text.hosted;
    case BrandingCopySets::None: break;
    }
    return nullptr;
}

} // namespace

QHash<QString, QString> BrandingCopySets::texts(Set set)
{
    QHash<QString, QString> table;
    for (const CopyText &text : kTexts) {
        const char *source = pick(text, set);
        if (!source)
            continue;
        // The empty text is kept as it is, untranslated.
        table.insert(QString::fromLatin1(text.key),
                     *source ? QCoreApplication::translate("Branding", source) : QString());
    }
    return table;
}

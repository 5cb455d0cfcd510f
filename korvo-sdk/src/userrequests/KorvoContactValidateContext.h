#pragma once

#include "transport/KorvoRequestContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace KorvoCore {

class KorvoUser;

// Asks which users stand behind a phone number ("CONTACT VALIDATE",
// "/getXUsers.php"): one target, the salted hash of the whole number, with
// the value 2. The users the reply names are made or found and saved.
class KorvoContactValidateContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int validateRequestType = 28;

    // The value to look up, as an address book entry holds it; only the
    // phone numbers are sent.
    class Contact
    {
    public:
        virtual ~Contact() = default;
        virtual void clear()
        {
            otherIds.clear();
            phoneNumbers.clear();
        }

        int kind = 0;
        QString name;
        QStringList otherIds;
        QStringList phoneNumbers;
        QString extra1;
        QString extra2;
    };

    KorvoContactValidateContext(KorvoSession *session, const QString &value, bool useOtherIds, qint64 requestId);
    ~KorvoContactValidateContext() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    std::unique_ptr<Contact> contact;
    QList<KorvoUser *> users;

signals:
    void signalRequestCompleted(KorvoCore::KorvoContactValidateContext *context);
};

} // namespace KorvoCore

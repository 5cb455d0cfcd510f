#include "formats/UploadErrorList.h"

#include "MessageBody.pb.h"

namespace UploadErrorList {

namespace {

int firstServerError(const MessageBody &body)
{
    for (int i = 0; i < body.uploaderrors_size(); ++i) {
        if (body.uploaderrors(i).errorcode() == MessageBody_UploadError::SERVER_ERROR)
            return i;
    }
    return -1;
}

void removeAt(MessageBody *body, int index)
{
    auto *list = body->mutable_uploaderrors();
    list->erase(list->begin() + index);
}

MessageBody_UploadError makeEntry(MessageBody_UploadError::ErrorCode code)
{
    MessageBody_UploadError entry;
    entry.set_sourcedevice(kThisDeviceKind);
    entry.set_errorcode(code);
    entry.set_errordetail(std::string());
    entry.set_debugmessage(std::string());
    return entry;
}

} // namespace

void recordServerError(MessageBody *body, const QString &errorDetail, const QString &debugMessage,
                       bool removeAll)
{
    if (removeAll) {
        body->clear_uploaderrors();
    } else {
        const int index = firstServerError(*body);
        if (index >= 0)
            removeAt(body, index);
    }
    MessageBody_UploadError *entry = body->add_uploaderrors();
    *entry = makeEntry(MessageBody_UploadError::SERVER_ERROR);
    entry->set_errordetail(errorDetail.toStdString());
    entry->set_debugmessage(debugMessage.toStdString());
}

bool clearServerError(MessageBody *body)
{
    const int index = firstServerError(*body);
    if (index < 0)
        return false;
    removeAt(body, index);
    return true;
}

int recipientErrorCode(const FailedRecipient &r)
{
    if (r.inactive)
        return MessageBody_UploadError::USER_NOT_ACTIVE;
    if (r.noDevices)
        return MessageBody_UploadError::USER_NO_ACTIVE_DEVICES;
    if (r.suspended)
        return MessageBody_UploadError::USER_SUSPENDED;
    if (r.notFederated)
        return MessageBody_UploadError::NETWORK_FEDERATION_FAILED;
    if (r.validationCode && *r.validationCode >= 72 && *r.validationCode <= 76)
        return MessageBody_UploadError::GUEST_FEDERATION_DISABLED + (*r.validationCode - 72);
    return MessageBody_UploadError::USER_VALIDATION_ERROR;
}

bool recordRecipientErrors(MessageBody *body, const std::vector<FailedRecipient> &recipients)
{
    if (body->uploaderrors_size() > 0 || recipients.empty())
        return false;
    MessageBody_UploadError general = makeEntry(MessageBody_UploadError::USER_VALIDATION_ERROR);
    MessageBody_UploadError tdf = makeEntry(MessageBody_UploadError::TDF_USER_NOT_AUTHORIZED);
    for (const FailedRecipient &recipient : recipients) {
        const int code = recipientErrorCode(recipient);
        MessageBody_UploadError &target =
            code == MessageBody_UploadError::TDF_USER_NOT_AUTHORIZED ? tdf : general;
        MessageBody_UploadError_User *user = target.add_users();
        user->set_idhash(recipient.idHash.toStdString());
        user->set_debugmessage(std::string());
        user->set_errorcode(static_cast<MessageBody_UploadError::ErrorCode>(code));
    }
    bool appended = false;
    for (MessageBody_UploadError *entry : {&general, &tdf}) {
        if (entry->users_size() > 0) {
            *body->add_uploaderrors() = std::move(*entry);
            appended = true;
        }
    }
    return appended;
}

QStringList validationFailedHashes(const MessageBody &body)
{
    QStringList hashes;
    for (const MessageBody_UploadError &entry : body.uploaderrors()) {
        if (entry.errorcode() != MessageBody_UploadError::USER_VALIDATION_ERROR)
            continue;
        for (const MessageBody_UploadError_User &user : entry.users())
            hashes << QString::fromStdString(user.idhash());
    }
    return hashes;
}

} // namespace UploadErrorList

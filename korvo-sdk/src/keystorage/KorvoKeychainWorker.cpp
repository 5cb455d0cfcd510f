#include "keystorage/KorvoKeychainWorker.h"

#include "keystorage/KorvoKeyStorage.h"
#include "keystorage/KorvoKeychainThreaded.h"

#include <QMutexLocker>

using KorvoKeychainThreaded::Request;

KorvoKeychainWorker::KorvoKeychainWorker(KorvoKeyStorage *inner)
    : m_inner(inner)
{
    if (m_inner)
        m_inner->setParent(this);
}

void KorvoKeychainWorker::execute(const std::shared_ptr<Request> &request)
{
    bool success = false;
    QByteArray data;
    int errorCode = KorvoKeyStorage::NoError;
    QString errorText;

    if (!m_inner) {
        errorCode = KorvoKeyStorage::OtherError;
        errorText = QStringLiteral("inner keychain backend is null");
    } else {
        switch (request->op) {
        case Request::Write:
            success = m_inner->writeSecret(request->key, request->data);
            break;
        case Request::Read: {
            KorvoKeyStorage::Error e = KorvoKeyStorage::NoError;
            data = m_inner->readSecret(request->key, &e);
            errorCode = e;
            break;
        }
        case Request::Delete:
            success = m_inner->deleteSecret(request->key);
            break;
        case Request::Has:
            success = m_inner->hasSecret(request->key);
            break;
        }
        const bool failedChange = (request->op == Request::Write || request->op == Request::Delete) && !success;
        const bool failedRead = request->op == Request::Read && errorCode != KorvoKeyStorage::NoError;
        if (failedChange || failedRead)
            errorText = m_inner->lastError();
    }

    QMutexLocker locker(&request->mutex);
    request->success = success;
    request->resultData = data;
    request->errorCode = errorCode;
    request->errorText = errorText;
    request->done = true;
    request->finished.wakeOne();
}

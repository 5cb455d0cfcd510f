#pragma once

#include <QObject>

#include <memory>

class KorvoKeyStorage;
namespace KorvoKeychainThreaded {
struct Request;
}

// Lives on the keychain worker thread and runs requests against the inner
// store, which it owns as its QObject child.
class KorvoKeychainWorker : public QObject
{
    Q_OBJECT
public:
    explicit KorvoKeychainWorker(KorvoKeyStorage *inner);

    void execute(const std::shared_ptr<KorvoKeychainThreaded::Request> &request);

private:
    KorvoKeyStorage *m_inner;
};

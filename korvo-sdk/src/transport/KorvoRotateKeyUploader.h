#pragma once

#include "session/KorvoKeyUploader.h"

namespace KorvoCore {

class KorvoTaskSubmitter;

// Sends each batch of new message key pairs to the server as a
// KorvoRotateKeyContext through the task service. The runtime makes one and
// registers it with KorvoKeyPairFactory::setUploader().
class KorvoRotateKeyUploader : public KorvoKeyUploader
{
public:
    // The service the uploads go through (not owned); null: every batch fails.
    explicit KorvoRotateKeyUploader(KorvoTaskSubmitter *service);

    // On the factory's thread: makes and stores the keys, then submits the
    // upload. A batch that cannot be made ends at once with the saving error;
    // false only when no service takes the upload.
    bool submit(KorvoRotateKeyBatch *batch) override;

private:
    KorvoTaskSubmitter *m_service = nullptr;
};

} // namespace KorvoCore

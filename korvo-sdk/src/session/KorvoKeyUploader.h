#pragma once

namespace KorvoCore {

class KorvoRotateKeyBatch;

// Sends a batch of new message key pairs to the server. The request
// transport answers it; the runtime hands it to the key pair factory through
// KorvoKeyPairFactory::setUploader(). The uploader builds the batch
// (buildRequestJson) on its worker, posts it to "/rotateKey.php" in session,
// re-sends the same sealed body on a retry, and ends the batch exactly once
// with processResponse() or fail(). With no uploader a batch fails at once.
class KorvoKeyUploader
{
public:
    virtual ~KorvoKeyUploader() = default;
    // Takes the batch on; false when it cannot (the batch is then failed by
    // the caller). Called on the factory's thread, which owns the batch and
    // deletes it after completion, or at shut-down while it is unfinished: an
    // uploader that answers later holds it through a QPointer and reaches it
    // with queued invocations (QMetaObject::invokeMethod on the batch), which
    // lapse with the batch.
    virtual bool submit(KorvoRotateKeyBatch *batch) = 0;
};

} // namespace KorvoCore

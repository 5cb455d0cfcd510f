// Calls this stand-in does not carry out yet: each checks that the library is
// started and answers RVXErrorUnsupported with a log line.
#include "RVX.h"
#include "RvxNetQueue.h"
#include "RvxRuntime.h"

namespace {

int32_t unsupported(const char *function)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted(function))
        return error;
    RvxRuntime::instance().log(QStringLiteral("%1: not available in this build").arg(QLatin1String(function)));
    return RvxRuntime::answer(RVXErrorUnsupported);
}


} // namespace

#define RVX_PENDING(function) return unsupported(#function)

extern "C" {

int32_t RVXHubInitialize(int32_t, int32_t, int32_t) { RVX_PENDING(RVXHubInitialize); }
int32_t RVXHubCleanupResources(void) { RVX_PENDING(RVXHubCleanupResources); }

int32_t RVXHubAudioPublish(RVXNode, const char *, const RVXProperty *, RVXPublishResult *) { RVX_PENDING(RVXHubAudioPublish); }
int32_t RVXHubVideoPublish(RVXNode, const char *, const RVXProperty *, RVXPublishResult *) { RVX_PENDING(RVXHubVideoPublish); }
int32_t RVXHubAudioUnpublish(const char *) { RVX_PENDING(RVXHubAudioUnpublish); }
int32_t RVXHubVideoUnpublish(const char *) { RVX_PENDING(RVXHubVideoUnpublish); }
int32_t RVXHubAudioSubscribe(const char *, const RVXProperty *, RVXSubscribeResult *) { RVX_PENDING(RVXHubAudioSubscribe); }
int32_t RVXHubVideoSubscribe(const char *, const RVXProperty *, RVXSubscribeResult *) { RVX_PENDING(RVXHubVideoSubscribe); }
int32_t RVXHubAudioUnsubscribe(const char *) { RVX_PENDING(RVXHubAudioUnsubscribe); }
int32_t RVXHubVideoUnsubscribe(const char *) { RVX_PENDING(RVXHubVideoUnsubscribe); }
int32_t RVXHubVideoChangeCaptureProperty(const char *, const char *, const void *, uint32_t)
{
    RVX_PENDING(RVXHubVideoChangeCaptureProperty);
}

RVXNode RVXAVAudioInCreate(const char *, uint32_t, uint32_t, uint32_t) { unsupported("RVXAVAudioInCreate"); return nullptr; }
RVXNode RVXAVCameraCreate(const char *, const char *, uint32_t, uint32_t, int32_t) { unsupported("RVXAVCameraCreate"); return nullptr; }
int32_t RVXAVDesktopEnumerate(RVXDesktopEntry **entries, int32_t *count, bool)
{
    if (entries)
        *entries = nullptr;
    if (count)
        *count = 0;
    RVX_PENDING(RVXAVDesktopEnumerate);
}
int32_t RVXAVDesktopEnumerateFree(RVXDesktopEntry **, int32_t *) { RVX_PENDING(RVXAVDesktopEnumerateFree); }

RVXFormat RVXAVFormatCreate(const RVXProperty *) { unsupported("RVXAVFormatCreate"); return nullptr; }
int32_t RVXAVFormatDestroy(RVXFormat) { RVX_PENDING(RVXAVFormatDestroy); }
int32_t RVXAVFormatGetAudioFormatInfo(RVXAVPacket, RVXAudioFormatInfo *) { RVX_PENDING(RVXAVFormatGetAudioFormatInfo); }
int32_t RVXAVFormatGetVideoFormatInfo(RVXAVPacket, RVXVideoFormatInfo *) { RVX_PENDING(RVXAVFormatGetVideoFormatInfo); }
int32_t RVXAVPacketGetBuffer(RVXAVPacket, uint32_t, uint8_t **, uint32_t *, uint32_t *, int64_t *) { RVX_PENDING(RVXAVPacketGetBuffer); }
int32_t RVXAVPacketGetDescriptor(RVXAVPacket, RVXAVDescriptor *) { RVX_PENDING(RVXAVPacketGetDescriptor); }
int32_t RVXAVPacketRelease(RVXAVPacket) { RVX_PENDING(RVXAVPacketRelease); }
RVXNode RVXAVSourceCreate(void) { unsupported("RVXAVSourceCreate"); return nullptr; }
int32_t RVXAVSourceSetFormat(RVXNode, RVXFormat) { RVX_PENDING(RVXAVSourceSetFormat); }
int32_t RVXAVSourcePushPacket(RVXNode, RVXAVPacket) { RVX_PENDING(RVXAVSourcePushPacket); }

RVXScene RVXSceneCreate(void) { unsupported("RVXSceneCreate"); return nullptr; }
int32_t RVXSceneDestroy(RVXScene) { RVX_PENDING(RVXSceneDestroy); }
int32_t RVXSceneAddNode(RVXScene, RVXNode) { RVX_PENDING(RVXSceneAddNode); }
int32_t RVXSceneAppendNode(RVXScene, RVXNode, uint32_t) { RVX_PENDING(RVXSceneAppendNode); }
int32_t RVXSceneRemoveNode(RVXScene, RVXNode) { RVX_PENDING(RVXSceneRemoveNode); }
int32_t RVXSceneConnectNodes(RVXScene, RVXNode, RVXNode) { RVX_PENDING(RVXSceneConnectNodes); }
RVXNode RVXNodeCreate(const char *, uint32_t, const RVXProperty *) { unsupported("RVXNodeCreate"); return nullptr; }
int32_t RVXNodeRelease(RVXNode) { RVX_PENDING(RVXNodeRelease); }
int32_t RVXNodeSetProperty(RVXNode, const char *, const void *, uint32_t) { RVX_PENDING(RVXNodeSetProperty); }
int32_t RVXNodeRaiseEvent(RVXNode, int32_t, uint32_t) { RVX_PENDING(RVXNodeRaiseEvent); }
int32_t RVXNodePause(RVXNode) { RVX_PENDING(RVXNodePause); }
int32_t RVXNodeUnpause(RVXNode) { RVX_PENDING(RVXNodeUnpause); }

} // extern "C"

/*
 * RVX media library: the C interface the call engine is built against.
 *
 * Conventions: functions answer 0 for success and another number for an
 * error (RVXGetLastError() repeats the last one of the calling thread);
 * objects are opaque handles created and released through the library;
 * nodes, formats and capture settings are described by property lists ended
 * by a pair whose name is null. Records are packed, little-endian, with
 * 64-bit pointers; their sizes and the offsets callers read are checked
 * below at compile time.
 */
#ifndef KORVO_RVX_H
#define KORVO_RVX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(RVX_BUILDING_LIBRARY)
#define RVX_API __attribute__((visibility("default")))
#else
#define RVX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---------------------------------------------------------- */

typedef struct RVXPortObject *RVXPort;
typedef struct RVXNetQueueObject *RVXNetQueue;
typedef struct RVXConnectionObject *RVXConnection;
typedef struct RVXPacketObject *RVXPacket;
typedef struct RVXSceneObject *RVXScene;
typedef struct RVXNodeObject *RVXNode;
typedef struct RVXFormatObject *RVXFormat;
typedef struct RVXAVPacketObject *RVXAVPacket;
typedef struct RVXThreadObject *RVXThread;
typedef struct RVXLockObject *RVXLock;
typedef struct RVXConditionObject *RVXCondition;

/* ---- Result codes ----------------------------------------------------- */

enum {
    RVXErrorNone = 0,
    RVXErrorFailed = 1,
    RVXErrorOwnStream = 11, /* subscribing to one's own published stream */
    RVXErrorNotInitialized = 20,
    RVXErrorInvalidHandle = 21,
    RVXErrorInvalidArgument = 22,
    RVXErrorNotFound = 23,
    RVXErrorUnsupported = 24,
    RVXErrorIo = 25,
    RVXErrorTimeout = 26,
    RVXErrorRefused = 27,
    RVXErrorCertificate = 28
};

/* RVXPortConnectDual results. */
enum {
    RVXConnectPrimary = 0,
    RVXConnectSecondary = 1,
    RVXConnectFailed = 2
};

/* Network queue event types and the close reason of a network change. */
enum {
    RVXNetEventConnected = 0,
    RVXNetEventClosed = 1,
    RVXNetEventPacket = 3,
    RVXNetEventPosted = 1000,
    RVXCloseReasonNetworkChange = 104
};

/* Kinds handed to stream, hook and monitor callbacks. */
enum {
    RVXPacketKindMedia = 0,
    RVXPacketKindEvent = 1,
    RVXPacketKindFormatChange = 3
};

/* Video event codes (first byte of a 4-byte event buffer). */
enum {
    RVXAVEventStart = 0,
    RVXAVEventStop = 1,
    RVXAVEventPause = 2,
    RVXAVEventUnpause = 3,
    RVXAVEventSenderCongestion = 14,
    RVXAVEventReceiverCongestion = 15
};

/* Monitor values and descriptor flags. */
enum {
    RVXMonitorVoiceActivity = 8,
    RVXDescriptorFlagAudioLevel = 0x2000
};

/* Format types and colour spaces used in property lists. */
enum {
    RVXFormatTypeVideo = 1,
    RVXFormatTypeAudio = 2,
    RVXColorSpaceI420 = 0,   /* YUV420P planes */
    RVXColorSpaceBGRX = 8,
    RVXAudioFormatPCM = 10
};

/* ---- Records ---------------------------------------------------------- */

#pragma pack(push, 1)

/* One (name, value) pair; a list ends with a pair whose name is null. The
 * value is a number, a pointer to text, a function or user data. */
typedef struct RVXProperty {
    const char *name;
    int64_t value;
} RVXProperty;

typedef struct RVXInitParams {
    uint64_t version;          /* 3 */
    const char *buildKey;      /* 8 hexadecimal digits */
    int32_t argc;              /* 3 or 5 */
    int32_t reserved0;
    const char *const *argv;
    int32_t one;               /* 1 */
    int32_t reserved1[5];
} RVXInitParams;

typedef struct RVXNetEvent {
    int32_t type;
    uint32_t reserved0[3];
    RVXConnection connection;
    RVXPacket packet;
    uint16_t channel;
    uint16_t reserved1;
    int32_t reason;
    void *context;             /* the context given with the queue */
    char *payload;             /* posted events: heap text */
    uint64_t reserved2;
} RVXNetEvent;

typedef struct RVXAudioDevice {
    char id[256];
    char name[256];
    int32_t index;
    uint8_t isDefault;
    uint8_t isSelected;
    uint8_t isSelectedForSystemDefault;
    uint8_t reserved;
} RVXAudioDevice;

typedef struct RVXCameraDevice {
    char id[512];
    char description[512];
} RVXCameraDevice;

typedef struct RVXDesktopEntry {
    uint64_t id;
    uint8_t *pixels;           /* 32-bit RGB, rows of width x 4 bytes; may be null */
    int32_t width;
    int32_t height;
    char name[512];
} RVXDesktopEntry;

typedef struct RVXAVDescriptor {
    uint32_t mediaType;        /* RVXFormatType* */
    uint32_t colorSpace;
    uint8_t *planes[4];        /* Y, U, V (or one BGRX plane) */
    int32_t lineSizes[4];
    int32_t height;
    int32_t width;
    int64_t timestampUs;
    uint32_t size;             /* payload bytes, padding excluded */
    uint32_t channels;
    uint32_t sampleRate;
    uint32_t frameCount;
    uint32_t flags;            /* RVXDescriptorFlagAudioLevel */
    uint32_t sequence;         /* per stream, from 1 */
    int32_t audioLevel;        /* 0..100 when the level flag is set */
    uint32_t reserved;
} RVXAVDescriptor;

typedef struct RVXAudioFormatInfo {
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
    int32_t formatType;        /* 10 PCM */
    uint32_t frameSize;
    uint32_t reserved[3];
} RVXAudioFormatInfo;

typedef struct RVXVideoFormatInfo {
    uint32_t width;
    uint32_t height;
    int32_t angle;
    uint32_t colorSpace;
    uint32_t fps;
    uint32_t reserved;
    char source[64];           /* "camera", "screen", "pattern", "push" */
} RVXVideoFormatInfo;

typedef struct RVXPublishResult {
    uint32_t status;
    uint32_t reserved;
    RVXNode node;              /* the publisher node */
    char streamId[512];        /* "<hub>/<5-char key>" */
} RVXPublishResult;

typedef struct RVXSubscribeResult {
    char streamId[512];
    RVXNode node;
    uint32_t status;
    uint32_t reserved;
    char subscriptionId[520];
} RVXSubscribeResult;

#pragma pack(pop)

#if defined(__cplusplus)
#define RVX_STATIC_ASSERT static_assert
#else
#define RVX_STATIC_ASSERT _Static_assert
#endif

RVX_STATIC_ASSERT(sizeof(void *) == 8, "RVX records assume 64-bit pointers");
RVX_STATIC_ASSERT(sizeof(RVXProperty) == 16, "property pair");
RVX_STATIC_ASSERT(sizeof(RVXInitParams) == 56, "init record");
RVX_STATIC_ASSERT(offsetof(RVXInitParams, buildKey) == 8, "init key");
RVX_STATIC_ASSERT(offsetof(RVXInitParams, argc) == 16, "init argc");
RVX_STATIC_ASSERT(offsetof(RVXInitParams, argv) == 24, "init argv");
RVX_STATIC_ASSERT(offsetof(RVXInitParams, one) == 32, "init one");
RVX_STATIC_ASSERT(sizeof(RVXNetEvent) == 64, "queue event");
RVX_STATIC_ASSERT(offsetof(RVXNetEvent, connection) == 16, "event connection");
RVX_STATIC_ASSERT(offsetof(RVXNetEvent, packet) == 24, "event packet");
RVX_STATIC_ASSERT(offsetof(RVXNetEvent, channel) == 32, "event channel");
RVX_STATIC_ASSERT(offsetof(RVXNetEvent, reason) == 36, "event reason");
RVX_STATIC_ASSERT(offsetof(RVXNetEvent, payload) == 48, "event payload");
RVX_STATIC_ASSERT(sizeof(RVXAudioDevice) == 520, "audio device");
RVX_STATIC_ASSERT(offsetof(RVXAudioDevice, name) == 256, "audio name");
RVX_STATIC_ASSERT(offsetof(RVXAudioDevice, isDefault) == 516, "audio default");
RVX_STATIC_ASSERT(offsetof(RVXAudioDevice, isSelected) == 517, "audio selected");
RVX_STATIC_ASSERT(offsetof(RVXAudioDevice, isSelectedForSystemDefault) == 518, "audio sys");
RVX_STATIC_ASSERT(sizeof(RVXCameraDevice) == 1024, "camera");
RVX_STATIC_ASSERT(offsetof(RVXCameraDevice, description) == 512, "camera description");
RVX_STATIC_ASSERT(sizeof(RVXDesktopEntry) == 536, "desktop entry");
RVX_STATIC_ASSERT(offsetof(RVXDesktopEntry, pixels) == 8, "desktop pixels");
RVX_STATIC_ASSERT(offsetof(RVXDesktopEntry, width) == 16, "desktop width");
RVX_STATIC_ASSERT(offsetof(RVXDesktopEntry, height) == 20, "desktop height");
RVX_STATIC_ASSERT(offsetof(RVXDesktopEntry, name) == 24, "desktop name");
RVX_STATIC_ASSERT(sizeof(RVXAVDescriptor) == 104, "AV descriptor");
RVX_STATIC_ASSERT(offsetof(RVXAVDescriptor, planes) == 8, "descriptor Y");
RVX_STATIC_ASSERT(offsetof(RVXAVDescriptor, lineSizes) == 40, "descriptor line sizes");
RVX_STATIC_ASSERT(offsetof(RVXAVDescriptor, height) == 56, "descriptor height");
RVX_STATIC_ASSERT(offsetof(RVXAVDescriptor, flags) == 88, "descriptor flags");
RVX_STATIC_ASSERT(offsetof(RVXAVDescriptor, sequence) == 92, "descriptor sequence");
RVX_STATIC_ASSERT(offsetof(RVXAVDescriptor, audioLevel) == 96, "descriptor level");
RVX_STATIC_ASSERT(offsetof(RVXPublishResult, node) == 8, "publish node");
RVX_STATIC_ASSERT(offsetof(RVXPublishResult, streamId) == 16, "publish stream id");
RVX_STATIC_ASSERT(sizeof(RVXSubscribeResult) == 1048, "subscribe result");
RVX_STATIC_ASSERT(offsetof(RVXSubscribeResult, subscriptionId) == 528, "subscription id");

/* ---- Callbacks -------------------------------------------------------- */

/* Stream events, crypto hooks and monitors: key (null from a packet
 * monitor node), packet, user data, kind (RVXPacketKind*). */
typedef void (*RVXCallback)(const char *key, RVXAVPacket packet, void *userData, int32_t kind);
typedef int32_t (*RVXThreadEntry)(void *argument);

/* ---- Start-up, options, logging, version ------------------------------ */

RVX_API int32_t RVXInitialize(const RVXInitParams *params);
RVX_API int32_t RVXShutdown(void);
RVX_API int32_t RVXSetCommandLineParam(const char *name, const char *value);
RVX_API int32_t RVXRemoveCommandLineParam(const char *name);
RVX_API int32_t RVXLogEnable(void);
RVX_API int32_t RVXLogDisable(void);
RVX_API int32_t RVXGetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, const char **revision);
/* Allocated with malloc; the caller frees it. "libRVX" or "OpenSSL". */
RVX_API char *RVXGetVersionString(const char *component);
RVX_API int32_t RVXGetLastError(void);

/* ---- Certificates, network simulation, hub ---------------------------- */

RVX_API int32_t RVXSetServerCertificates(const char *const *pemCertificates, int32_t count);
RVX_API int32_t RVXNetSimulationSetProperty(const char *name, const void *value, uint32_t size);
RVX_API int32_t RVXHubInitialize(int32_t flags, int32_t reserved1, int32_t reserved2);
RVX_API int32_t RVXHubCleanupResources(void);

/* ---- Locks, conditions, threads (usable before RVXInitialize) --------- */

RVX_API RVXLock RVXLockCreate(void);
RVX_API int32_t RVXLockDestroy(RVXLock lock);
RVX_API int32_t RVXLockEnter(RVXLock lock);
RVX_API int32_t RVXLockLeave(RVXLock lock);
RVX_API RVXCondition RVXConditionCreate(void);
RVX_API int32_t RVXConditionDestroy(RVXCondition condition);
/* Answers RVXErrorTimeout when timeoutMs (0xFFFFFFFF: forever) runs out. */
RVX_API int32_t RVXConditionWait(RVXCondition condition, RVXLock lock, uint32_t timeoutMs);
RVX_API int32_t RVXConditionWakeOne(RVXCondition condition);
RVX_API RVXThread RVXThreadCreate(RVXThreadEntry entry, void *argument, uint32_t flags, const char *name);
RVX_API int32_t RVXThreadJoin(RVXThread thread);
RVX_API int32_t RVXThreadDetach(RVXThread thread);

/* ---- Ports, network queues, connections, packets ---------------------- */

RVX_API RVXPort RVXPortCreate(uint32_t flags);
RVX_API int32_t RVXPortClose(RVXPort port);
RVX_API int32_t RVXPortSetQueue(RVXPort port, RVXNetQueue queue, uint32_t flags);
RVX_API int32_t RVXPortSetProperty(RVXPort port, const char *name, const void *value, uint32_t size);
/* Blocks up to timeoutMs; answers RVXConnectPrimary, RVXConnectSecondary or RVXConnectFailed. */
RVX_API int32_t RVXPortConnectDual(RVXPort port, const char *primary, const char *secondary,
                                   RVXConnection *connection, uint16_t timeoutMs);
RVX_API RVXNetQueue RVXNetQueueCreate(void);
RVX_API int32_t RVXNetQueueClose(RVXNetQueue queue);
/* Null when nothing arrived within timeoutMs. */
RVX_API RVXNetEvent *RVXNetQueueGetEvent(RVXNetQueue queue, uint32_t timeoutMs);
RVX_API int32_t RVXNetQueueReleaseEvent(RVXNetEvent *event);
/* The library copies the event. */
RVX_API int32_t RVXNetQueuePostEvent(RVXNetQueue queue, const RVXNetEvent *event);
RVX_API int32_t RVXConnectionDisconnect(RVXConnection connection);
RVX_API int32_t RVXConnectionRelease(RVXConnection connection);
RVX_API int32_t RVXConnectionGetState(RVXConnection connection);
RVX_API int32_t RVXConnectionIsCongested(RVXConnection connection);
/* Takes ownership of the packet whatever it answers. */
RVX_API int32_t RVXConnectionSend(RVXConnection connection, uint16_t channel, RVXPacket packet);
RVX_API int32_t RVXConnectionSetQueue(RVXConnection connection, RVXNetQueue queue, void *context);
RVX_API int32_t RVXConnectionSetChannelQueue(RVXConnection connection, uint16_t channel,
                                             RVXNetQueue queue, void *context);
RVX_API void *RVXConnectionGetUserData(RVXConnection connection, uint32_t slot);
RVX_API int32_t RVXConnectionSetUserData(RVXConnection connection, uint32_t slot, void *userData);
RVX_API RVXPacket RVXPacketFromData(const void *data, uint32_t size, uint32_t id);
RVX_API const uint8_t *RVXPacketGetBuffer(RVXPacket packet);
RVX_API uint32_t RVXPacketGetSize(RVXPacket packet);
RVX_API uint32_t RVXPacketGetId(RVXPacket packet);

/* ---- Hub: publish, subscribe, capture properties ---------------------- */

RVX_API int32_t RVXHubAudioPublish(RVXNode source, const char *hubAddress, const RVXProperty *options,
                                   RVXPublishResult *result);
RVX_API int32_t RVXHubVideoPublish(RVXNode source, const char *hubAddress, const RVXProperty *options,
                                   RVXPublishResult *result);
RVX_API int32_t RVXHubAudioUnpublish(const char *streamId);
RVX_API int32_t RVXHubVideoUnpublish(const char *streamId);
RVX_API int32_t RVXHubAudioSubscribe(const char *url, const RVXProperty *options, RVXSubscribeResult *result);
RVX_API int32_t RVXHubVideoSubscribe(const char *url, const RVXProperty *options, RVXSubscribeResult *result);
RVX_API int32_t RVXHubAudioUnsubscribe(const char *subscriptionId);
RVX_API int32_t RVXHubVideoUnsubscribe(const char *subscriptionId);
RVX_API int32_t RVXHubVideoChangeCaptureProperty(const char *streamId, const char *name, const void *value,
                                                 uint32_t size);

/* ---- Audio devices, playback, input gain ------------------------------ */

RVX_API int32_t RVXAVAudioInEnumerate(RVXAudioDevice **devices, int32_t *count);
RVX_API int32_t RVXAVAudioOutEnumerate(RVXAudioDevice **devices, int32_t *count);
RVX_API int32_t RVXAVAudioDeviceEnumerateFree(RVXAudioDevice *devices);
RVX_API int32_t RVXAVAudioSelectInputDevice(const char *deviceId);
RVX_API int32_t RVXAVAudioSelectOutputDevice(const char *deviceId);
RVX_API int32_t RVXAVAudioStartInputGainMeasurement(const char *deviceId);
RVX_API int32_t RVXAVAudioGetInputGain(float *gain);
RVX_API int32_t RVXAVAudioStopInputGainMeasurement(void);
/* Copies the buffer: it may be freed when the call returns. */
RVX_API int32_t RVXAVAudioStartPlayback(const void *pcm, uint32_t size);
RVX_API int32_t RVXAVAudioStopPlayback(void);
RVX_API int32_t RVXAVAudioDeviceOnHold(int32_t onHold);
RVX_API int32_t RVXAVAudioDeviceReset(void);
RVX_API RVXNode RVXAVAudioInCreate(const char *deviceName, uint32_t sampleRate, uint32_t channels,
                                   uint32_t frameSize);

/* ---- Cameras and desktops --------------------------------------------- */

RVX_API int32_t RVXAVCameraEnumerate(RVXCameraDevice **cameras, int32_t *count);
RVX_API int32_t RVXAVCameraEnumerateFree(RVXCameraDevice *cameras);
/* deviceName null: the default camera, or the test pattern when there is none. */
RVX_API RVXNode RVXAVCameraCreate(const char *deviceName, const char *format, uint32_t width, uint32_t height,
                                  int32_t fps);
RVX_API int32_t RVXAVDesktopEnumerate(RVXDesktopEntry **entries, int32_t *count, bool windows);
RVX_API int32_t RVXAVDesktopEnumerateFree(RVXDesktopEntry **entries, int32_t *count);

/* ---- Formats, AV packets, push sources -------------------------------- */

RVX_API RVXFormat RVXAVFormatCreate(const RVXProperty *properties);
RVX_API int32_t RVXAVFormatDestroy(RVXFormat format);
RVX_API int32_t RVXAVFormatGetAudioFormatInfo(RVXAVPacket packet, RVXAudioFormatInfo *info);
RVX_API int32_t RVXAVFormatGetVideoFormatInfo(RVXAVPacket packet, RVXVideoFormatInfo *info);
/* plane 0 is the whole buffer; capacity and timestampUs may be null. */
RVX_API int32_t RVXAVPacketGetBuffer(RVXAVPacket packet, uint32_t plane, uint8_t **data, uint32_t *size,
                                     uint32_t *capacity, int64_t *timestampUs);
RVX_API int32_t RVXAVPacketGetDescriptor(RVXAVPacket packet, RVXAVDescriptor *descriptor);
RVX_API int32_t RVXAVPacketRelease(RVXAVPacket packet);
RVX_API RVXNode RVXAVSourceCreate(void);
RVX_API int32_t RVXAVSourceSetFormat(RVXNode source, RVXFormat format);
RVX_API int32_t RVXAVSourcePushPacket(RVXNode source, RVXAVPacket packet);

/* ---- Scenes and nodes ------------------------------------------------- */

RVX_API RVXScene RVXSceneCreate(void);
RVX_API int32_t RVXSceneDestroy(RVXScene scene);
RVX_API int32_t RVXSceneAddNode(RVXScene scene, RVXNode node);
RVX_API int32_t RVXSceneAppendNode(RVXScene scene, RVXNode node, uint32_t flags);
RVX_API int32_t RVXSceneRemoveNode(RVXScene scene, RVXNode node);
/* Points the publisher node at the chain's last node (re-targets it). */
RVX_API int32_t RVXSceneConnectNodes(RVXScene scene, RVXNode publisher, RVXNode last);
RVX_API RVXNode RVXNodeCreate(const char *type, uint32_t flags, const RVXProperty *properties);
RVX_API int32_t RVXNodeRelease(RVXNode node);
RVX_API int32_t RVXNodeSetProperty(RVXNode node, const char *name, const void *value, uint32_t size);
RVX_API int32_t RVXNodeRaiseEvent(RVXNode node, int32_t event, uint32_t flags);
RVX_API int32_t RVXNodePause(RVXNode node);
RVX_API int32_t RVXNodeUnpause(RVXNode node);

#ifdef __cplusplus
}
#endif

#endif /* KORVO_RVX_H */

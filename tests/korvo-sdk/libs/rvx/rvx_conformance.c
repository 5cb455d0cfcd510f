/* Calls every function of RVX.h with the argument shapes the call engine
 * uses, compiled as C11 with -Werror. Run, it checks the answers the stand-in
 * gives before start-up, while started and after shutdown. */
#include "RVX.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                                \
    do {                                                                           \
        if (!(cond)) {                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                            \
        }                                                                          \
    } while (0)

static void streamEvent(const char *key, RVXAVPacket packet, void *userData, int32_t kind)
{
    RVXAVDescriptor descriptor;
    RVXAudioFormatInfo audio;
    RVXVideoFormatInfo video;
    uint8_t *data = NULL;
    uint32_t length = 0;
    (void)key;
    (void)userData;
    (void)kind;
    memset(&descriptor, 0, sizeof descriptor);
    (void)RVXAVPacketGetBuffer(packet, 0, &data, &length, 0, 0);
    (void)RVXAVPacketGetDescriptor(packet, &descriptor);
    (void)RVXAVFormatGetAudioFormatInfo(packet, &audio);
    (void)RVXAVFormatGetVideoFormatInfo(packet, &video);
}

static int32_t threadEntry(void *argument)
{
    int *ran = (int *)argument;
    *ran = 1;
    return 0;
}

static void callEverything(void)
{
    RVXPort port = RVXPortCreate(0);
    RVXNetQueue queue = RVXNetQueueCreate();
    RVXConnection connection = NULL;
    RVXNetEvent posted;
    RVXNetEvent *event;
    RVXPacket packet;
    uint32_t fallbackPort = 443;
    int32_t one = 1;
    int32_t latency = 0;
    double dropProb = 0.0;
    const char *pems[1] = {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"};
    RVXAudioDevice *devices = NULL;
    RVXCameraDevice *cameras = NULL;
    RVXDesktopEntry *desktops = NULL;
    int32_t count = 0;
    float gain = 0.0f;
    int16_t pcm[480] = {0};
    RVXScene scene;
    RVXNode camera, crop, converter, monitor, capture, puller, resizer, audioIn, source, publisher;
    RVXFormat videoFormat, audioFormat;
    RVXPublishResult published;
    RVXSubscribeResult subscribed;
    uint8_t mute = 1;
    int32_t fps = 5;
    RVXProperty videoFormatProps[] = {{"type", 1}, {"subtype", (int64_t)(intptr_t) "YUV420P"},
                                      {"width", 640}, {"height", 360}, {NULL, 0}};
    RVXProperty audioFormatProps[] = {{"type", 2}, {"subtype", (int64_t)(intptr_t) "PCM"}, {"samplerate", 48000},
                                      {"bitdepth", 16}, {"channels", 1}, {"framesize", 512}, {NULL, 0}};
    RVXProperty cropProps[] = {{"width", 640}, {"height", 360}, {NULL, 0}};
    RVXProperty monitorProps[] = {{"callback", (int64_t)(intptr_t)&streamEvent}, {"userData", 0}, {NULL, 0}};
    RVXProperty captureProps[] = {{"screenID", 0}, {NULL, 0}};
    RVXProperty pullerProps[] = {{"period", 200}, {NULL, 0}};
    RVXProperty publishOptions[] = {{"meetingHost", 0}, {"codec", (int64_t)(intptr_t) "Opus"},
                                    {"encoderBitrate", 100}, {"encryptCallback", (int64_t)(intptr_t)&streamEvent},
                                    {"encryptUserData", 0}, {"cryptoPadding", 29},
                                    {"monitorCallback", (int64_t)(intptr_t)&streamEvent}, {"monitorUserData", 0},
                                    {"monitorStreamID", (int64_t)(intptr_t) "user"}, {NULL, 0}};
    RVXProperty subscribeOptions[] = {{"streamID", (int64_t)(intptr_t) "ABCDE"},
                                      {"callback", (int64_t)(intptr_t)&streamEvent}, {"userdata", 0},
                                      {"destColorSpace", 8}, {"cryptoPadding", 29}, {NULL, 0}};

    (void)RVXSetCommandLineParam("WASAPI", NULL);
    (void)RVXRemoveCommandLineParam("ingress");
    (void)RVXLogEnable();
    (void)RVXLogDisable();
    (void)RVXSetServerCertificates(pems, 1);
    (void)RVXNetSimulationSetProperty("latency", &latency, 4);
    (void)RVXNetSimulationSetProperty("dropProb", &dropProb, 8);
    (void)RVXHubInitialize(0, 0, 0);

    (void)RVXPortSetQueue(port, queue, 0);
    (void)RVXPortSetProperty(port, "fallbackPort", &fallbackPort, 4);
    (void)RVXPortSetProperty(port, "fallbackProtocol", "tls", 3);
    (void)RVXPortSetProperty(port, "useFallbackOnly", &one, 4);
    if (RVXPortConnectDual(port, "127.0.0.1:1", "127.0.0.1:2", &connection, 100) != RVXConnectFailed) {
        (void)RVXConnectionSetQueue(connection, queue, NULL);
        (void)RVXConnectionSetUserData(connection, 0, &posted);
        (void)RVXConnectionGetUserData(connection, 0);
        (void)RVXConnectionSetChannelQueue(connection, 0, queue, NULL);
        (void)RVXConnectionSend(connection, 0, RVXPacketFromData("x", 1, 13));
        (void)RVXConnectionIsCongested(connection);
        (void)RVXConnectionGetState(connection);
        (void)RVXConnectionDisconnect(connection);
        (void)RVXConnectionRelease(connection);
    }
    memset(&posted, 0, sizeof posted);
    posted.type = RVXNetEventPosted;
    posted.payload = NULL;
    (void)RVXNetQueuePostEvent(queue, &posted);
    event = RVXNetQueueGetEvent(queue, 10);
    if (event)
        (void)RVXNetQueueReleaseEvent(event);
    packet = RVXPacketFromData("abc", 3, 13);
    (void)RVXPacketGetBuffer(packet);
    (void)RVXPacketGetSize(packet);
    (void)RVXPacketGetId(packet);
    (void)RVXNetQueueClose(queue);
    (void)RVXPortClose(port);

    if (RVXAVAudioInEnumerate(&devices, &count) == 0)
        (void)RVXAVAudioDeviceEnumerateFree(devices);
    if (RVXAVAudioOutEnumerate(&devices, &count) == 0)
        (void)RVXAVAudioDeviceEnumerateFree(devices);
    if (RVXAVCameraEnumerate(&cameras, &count) == 0)
        (void)RVXAVCameraEnumerateFree(cameras);
    if (RVXAVDesktopEnumerate(&desktops, &count, false) == 0)
        (void)RVXAVDesktopEnumerateFree(&desktops, &count);
    (void)RVXAVAudioSelectInputDevice("default");
    (void)RVXAVAudioSelectOutputDevice("default");
    (void)RVXAVAudioStartInputGainMeasurement("korvo-missing-device");
    (void)RVXAVAudioGetInputGain(&gain);
    (void)RVXAVAudioStopInputGainMeasurement();
    (void)RVXAVAudioStartPlayback(pcm, sizeof pcm);
    (void)RVXAVAudioStopPlayback();
    (void)RVXAVAudioDeviceOnHold(1);
    (void)RVXAVAudioDeviceOnHold(0);
    (void)RVXAVAudioDeviceReset();

    scene = RVXSceneCreate();
    camera = RVXAVCameraCreate(NULL, "YUV420P", 640, 360, 15);
    crop = RVXNodeCreate("Crop", 0, cropProps);
    videoFormat = RVXAVFormatCreate(videoFormatProps);
    {
        RVXProperty converterProps[] = {{"outputFormat", (int64_t)(intptr_t)videoFormat}, {NULL, 0}};
        RVXProperty resizerProps[] = {{"outputFormat", (int64_t)(intptr_t)videoFormat}, {"maxWidth", 2050},
                                      {"maxHeight", 1550}, {NULL, 0}};
        converter = RVXNodeCreate("VideoConverter", 0, converterProps);
        resizer = RVXNodeCreate("VideoResizer", 0, resizerProps);
    }
    monitor = RVXNodeCreate("PacketMonitor", 0, monitorProps);
    capture = RVXNodeCreate("ScreenCapture", 0, captureProps);
    puller = RVXNodeCreate("Puller", 0, pullerProps);
    (void)RVXSceneAddNode(scene, camera);
    (void)RVXSceneAppendNode(scene, crop, 0);
    (void)RVXSceneAppendNode(scene, converter, 0);
    (void)RVXSceneAppendNode(scene, monitor, 0);
    (void)RVXSceneAddNode(scene, capture);
    (void)RVXSceneAppendNode(scene, puller, 0);
    (void)RVXSceneAppendNode(scene, resizer, 0);
    (void)RVXAVFormatDestroy(videoFormat);
    (void)RVXNodeSetProperty(camera, "mute", &mute, 1);
    (void)RVXNodeRaiseEvent(camera, 0, 0);
    (void)RVXNodePause(capture);
    (void)RVXNodeUnpause(capture);

    audioIn = RVXAVAudioInCreate("default", 48000, 1, 512);
    source = RVXAVSourceCreate();
    audioFormat = RVXAVFormatCreate(audioFormatProps);
    (void)RVXAVSourceSetFormat(source, audioFormat);
    (void)RVXAVFormatDestroy(audioFormat);
    (void)RVXAVSourcePushPacket(source, NULL);
    (void)RVXAVPacketRelease(NULL);
    (void)audioIn;

    memset(&published, 0, sizeof published);
    if (RVXHubVideoPublish(monitor, "hub", publishOptions, &published) == 0) {
        publisher = published.node;
        (void)RVXSceneConnectNodes(scene, publisher, monitor);
        (void)RVXHubVideoChangeCaptureProperty(published.streamId, "FPS", &fps, 4);
        (void)RVXHubVideoUnpublish(published.streamId);
    }
    if (RVXHubAudioPublish(source, "hub", publishOptions, &published) == 0)
        (void)RVXHubAudioUnpublish(published.streamId);
    memset(&subscribed, 0, sizeof subscribed);
    if (RVXHubVideoSubscribe("hub/ABCDE", subscribeOptions, &subscribed) == 0)
        (void)RVXHubVideoUnsubscribe(subscribed.subscriptionId);
    if (RVXHubAudioSubscribe("hub/ABCDE", subscribeOptions, &subscribed) == 0)
        (void)RVXHubAudioUnsubscribe(subscribed.subscriptionId);
    (void)RVXHubCleanupResources();

    (void)RVXSceneRemoveNode(scene, monitor);
    (void)RVXNodeRelease(crop);
    (void)RVXSceneDestroy(scene);
}

int main(void)
{
    const char *argv[] = {"KorvoRVX", "--userId", "user-1"};
    RVXInitParams params;
    uint32_t major = 0, minor = 0, patch = 0;
    const char *revision = NULL;
    char *version;
    RVXLock lock;
    RVXCondition condition;
    RVXThread thread;
    int ran = 0;

    /* Locks, threads and versions work before start-up. */
    lock = RVXLockCreate();
    CHECK(lock != NULL);
    CHECK(RVXLockEnter(lock) == 0);
    CHECK(RVXLockEnter(lock) == 0);
    CHECK(RVXLockLeave(lock) == 0);
    condition = RVXConditionCreate();
    CHECK(RVXConditionWait(condition, lock, 1) == RVXErrorTimeout);
    CHECK(RVXConditionWakeOne(condition) == 0);
    CHECK(RVXLockLeave(lock) == 0);
    thread = RVXThreadCreate(threadEntry, &ran, 0, "conformance");
    CHECK(RVXThreadJoin(thread) == 0);
    CHECK(ran == 1);
    thread = RVXThreadCreate(threadEntry, &ran, 0, "detached");
    CHECK(RVXThreadDetach(thread) == 0);
    CHECK(RVXGetVersion(&major, &minor, &patch, &revision) == 0);
    version = RVXGetVersionString("libRVX");
    CHECK(version != NULL);
    free(version);
    version = RVXGetVersionString("OpenSSL");
    CHECK(version != NULL);
    free(version);

    /* Everything else refuses before start-up and sets the last error. */
    CHECK(RVXSetCommandLineParam("WASAPI", NULL) == RVXErrorNotInitialized);
    CHECK(RVXGetLastError() == RVXErrorNotInitialized);
    CHECK(RVXShutdown() == RVXErrorNotInitialized);
    callEverything();

    memset(&params, 0, sizeof params);
    params.version = 3;
    params.buildKey = "0A1b2C3d";
    params.argc = 3;
    params.argv = argv;
    params.one = 1;
    CHECK(RVXInitialize(&params) == 0);
    callEverything();
    CHECK(RVXShutdown() == 0);

    CHECK(RVXSetCommandLineParam("WASAPI", NULL) == RVXErrorNotInitialized);
    callEverything();

    CHECK(RVXConditionDestroy(condition) == 0);
    CHECK(RVXLockDestroy(lock) == 0);
    CHECK(RVXLockDestroy(lock) == RVXErrorInvalidHandle);
    CHECK(RVXLockEnter(lock) == RVXErrorInvalidHandle);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}

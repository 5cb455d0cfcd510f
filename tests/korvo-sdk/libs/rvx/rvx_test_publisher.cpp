// Test helper: a second library instance that publishes the test pattern and
// the test tone through the capture chain the call engine builds, and obeys
// commands on its standard input ("start", "mute", "unmute", "pause",
// "unpause", "unpublish", "monitors", "quit").
//   rvx_test_publisher <hub host:port> [key hex]
#include "MediaCipherHooks.h"
#include "RVX.h"

#include <QByteArray>
#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

std::atomic<int> g_levels{0};
std::atomic<int> g_voice{0};
std::atomic<int> g_previews{0};

void monitor(const char *, RVXAVPacket packet, void *, int32_t kind)
{
    if (kind == RVXPacketKindMedia) {
        RVXAVDescriptor descriptor;
        if (RVXAVPacketGetDescriptor(packet, &descriptor) == 0 && (descriptor.flags & RVXDescriptorFlagAudioLevel))
            ++g_levels;
    } else if (kind == RVXPacketKindEvent) {
        uint8_t *data = nullptr;
        uint32_t size = 0;
        if (RVXAVPacketGetBuffer(packet, 0, &data, &size, nullptr, nullptr) == 0 && size == 4 && data[0] == 8)
            ++g_voice;
    }
}

void preview(const char *, RVXAVPacket, void *, int32_t kind)
{
    if (kind == RVXPacketKindMedia)
        ++g_previews;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const std::string hub = argv[1];
    MediaCipherHooks::Key key;
    const bool encrypted = argc > 2;
    if (encrypted) {
        const QByteArray bytes = QByteArray::fromHex(argv[2]);
        if (bytes.size() != 32)
            return 2;
        std::memcpy(key.bytes, bytes.constData(), 32);
    }
    static const char *args[] = {"KorvoRVX", "--userId", "publisher"};
    RVXInitParams params;
    std::memset(&params, 0, sizeof params);
    params.version = 3;
    params.buildKey = "00c0ffee";
    params.argc = 3;
    params.argv = args;
    params.one = 1;
    if (RVXInitialize(&params) != 0 || RVXHubInitialize(0, 0, 0) != 0)
        return 3;

    // The camera chain: camera, crop, converter, preview monitor.
    const uint32_t width = 320, height = 180;
    RVXScene scene = RVXSceneCreate();
    RVXNode camera = RVXAVCameraCreate("korvo-test-pattern", "YUV420P", width, height, 15);
    RVXSceneAddNode(scene, camera);
    RVXNodeRelease(camera);
    const RVXProperty crop[] = {{"width", width}, {"height", height}, {nullptr, 0}};
    RVXNode cropNode = RVXNodeCreate("Crop", 0, crop);
    RVXSceneAppendNode(scene, cropNode, 0);
    const RVXProperty formatList[] = {{"type", 1}, {"subtype", reinterpret_cast<int64_t>("YUV420P")},
                                      {"width", width}, {"height", height}, {nullptr, 0}};
    RVXFormat format = RVXAVFormatCreate(formatList);
    const RVXProperty converter[] = {{"outputFormat", reinterpret_cast<int64_t>(format)}, {nullptr, 0}};
    RVXNode converterNode = RVXNodeCreate("VideoConverter", 0, converter);
    RVXSceneAppendNode(scene, converterNode, 0);
    RVXNodeRelease(converterNode);
    RVXAVFormatDestroy(format);
    const RVXProperty monitorList[] = {{"callback", reinterpret_cast<int64_t>(&preview)}, {"userData", 1}, {nullptr, 0}};
    RVXNode last = RVXNodeCreate("PacketMonitor", 0, monitorList);
    RVXSceneAppendNode(scene, last, 0);

    const int64_t padding = encrypted ? MediaCipherHooks::Overhead : 0;
    const int64_t hook = encrypted ? reinterpret_cast<int64_t>(&MediaCipherHooks::encryptHook) : 0;
    const int64_t keyData = encrypted ? reinterpret_cast<int64_t>(&key) : 0;
    const RVXProperty videoOptions[] = {{"codec", reinterpret_cast<int64_t>("vp8")}, {"encoderBitrate", 500},
                                        {"FPS", 15}, {"temporalScalability", 1},
                                        {"encryptCallback", hook}, {"encryptUserData", keyData},
                                        {"cryptoPadding", padding}, {"monitorCallback", reinterpret_cast<int64_t>(&monitor)},
                                        {"monitorUserData", 0}, {"monitorStreamID", reinterpret_cast<int64_t>("publisher")},
                                        {"screenSharing", 0}, {nullptr, 0}};
    RVXPublishResult video;
    std::memset(&video, 0, sizeof video);
    if (RVXHubVideoPublish(last, hub.c_str(), videoOptions, &video) != 0)
        return 4;
    RVXSceneConnectNodes(scene, video.node, last);

    RVXNode tone = RVXAVAudioInCreate("PortAudio:korvo-test-tone", 48000, 1, 512);
    const RVXProperty audioOptions[] = {{"meetingHost", 1}, {"codec", reinterpret_cast<int64_t>("Opus")},
                                        {"encoderBitrate", 100}, {"encryptCallback", hook},
                                        {"encryptUserData", keyData}, {"cryptoPadding", padding},
                                        {"monitorCallback", reinterpret_cast<int64_t>(&monitor)},
                                        {"monitorUserData", 0},
                                        {"monitorStreamID", reinterpret_cast<int64_t>("publisher")}, {nullptr, 0}};
    RVXPublishResult audio;
    std::memset(&audio, 0, sizeof audio);
    if (!tone || RVXHubAudioPublish(tone, hub.c_str(), audioOptions, &audio) != 0)
        return 5;
    std::printf("video %s\naudio %s\n", video.streamId, audio.streamId);
    std::fflush(stdout);

    std::string command;
    while (std::getline(std::cin, command) && command != "quit") {
        if (command == "start")
            RVXNodeRaiseEvent(camera, RVXAVEventStart, 0);
        else if (command == "mute" || command == "unmute") {
            const uint8_t mute = command == "mute" ? 1 : 0;
            RVXNodeSetProperty(camera, "mute", &mute, 1);
        } else if (command == "pause")
            RVXNodePause(camera);
        else if (command == "unpause")
            RVXNodeUnpause(camera);
        else if (command == "unpublish") {
            RVXHubVideoUnpublish(video.streamId);
            RVXHubAudioUnpublish(audio.streamId);
        } else if (command == "monitors") {
            std::printf("monitors %d %d %d\n", g_levels.load(), g_voice.load(), g_previews.load());
        }
        std::printf("ok %s\n", command.c_str());
        std::fflush(stdout);
    }
    RVXSceneDestroy(scene);
    RVXNodeRelease(last);
    RVXNodeRelease(cropNode);
    RVXNodeRelease(tone);
    RVXHubCleanupResources();
    RVXShutdown();
    return 0;
}

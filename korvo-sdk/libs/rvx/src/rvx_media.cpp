// Nodes, capture sources, push sources and the hub's publish/subscribe calls.
#include "RVX.h"
#include "RVXStandIn.h"
#include "RvxAvPacket.h"
#include "RvxCameraNode.h"
#include "RvxDeviceCatalog.h"
#include "RvxHub.h"
#include "RvxMicrophoneNode.h"
#include "RvxNode.h"
#include "RvxRuntime.h"
#include "RvxSourceNodes.h"
#include "RvxVideoNodes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t MaxWidth = 640;
constexpr uint32_t MaxHeight = 360;
constexpr uint32_t MaxFps = 15;

std::shared_ptr<RVXNodeObject> findNode(RVXNode handle)
{
    auto node = RvxNodeRegistry::instance().find(handle);
    if (!node)
        RvxRuntime::answer(RVXErrorInvalidHandle);
    return node;
}

RVXNode handOut(std::shared_ptr<RVXNodeObject> node)
{
    RvxRuntime::answer(RVXErrorNone);
    return RvxNodeRegistry::instance().add(std::move(node));
}

RVXNode refuse(int32_t code, const QString &line)
{
    RvxRuntime::instance().log(line);
    RvxRuntime::answer(code);
    return nullptr;
}

std::shared_ptr<RVXNodeObject> makeNode(const std::string &type, const RvxProperties &list)
{
    if (type == "Crop")
        return std::make_shared<RvxCropNode>(uint32_t(list.number("width")), uint32_t(list.number("height")));
    if (type == "VideoConverter")
        return std::make_shared<RVXNodeObject>("VideoConverter");
    if (type == "VideoResizer") {
        const uint32_t maxWidth = uint32_t(std::clamp<int64_t>(list.number("maxWidth", MaxWidth), 2, MaxWidth));
        const uint32_t maxHeight = uint32_t(std::clamp<int64_t>(list.number("maxHeight", MaxHeight), 2, MaxHeight));
        return std::make_shared<RvxResizerNode>("VideoResizer", maxWidth, maxHeight);
    }
    if (type == "Puller")
        return std::make_shared<RvxPullerNode>(uint32_t(std::clamp<int64_t>(list.number("period", 200), 1, 10000)));
    if (type == "PacketMonitor")
        return std::make_shared<RvxPacketMonitorNode>(reinterpret_cast<RVXCallback>(list.pointer("callback")),
                                                      list.pointer("userData"));
    if (type == "ScreenCapture")
        return std::make_shared<RvxScreenCapture>(uint64_t(list.number("screenID")), uint64_t(list.number("windowID")));
    return nullptr;
}

RVXNode openCamera(const QByteArray &id, uint32_t width, uint32_t height, uint32_t fps)
{
    auto camera = std::make_shared<RvxCameraNode>(width, height, fps);
    if (!camera->open(id))
        return refuse(RVXErrorIo, QStringLiteral("RVXAVCameraCreate: the camera cannot be opened"));
    return handOut(std::move(camera));
}

} // namespace

extern "C" {

int32_t RVXHubInitialize(int32_t, int32_t, int32_t)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubInitialize"))
        return error;
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXHubCleanupResources(void)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubCleanupResources"))
        return error;
    RvxHub::instance().shutdown();
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXHubAudioPublish(RVXNode source, const char *hub, const RVXProperty *options, RVXPublishResult *result)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubAudioPublish"))
        return error;
    return RvxHub::instance().publish(RVXFormatTypeAudio, source, hub, options, result);
}

int32_t RVXHubVideoPublish(RVXNode source, const char *hub, const RVXProperty *options, RVXPublishResult *result)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubVideoPublish"))
        return error;
    return RvxHub::instance().publish(RVXFormatTypeVideo, source, hub, options, result);
}

int32_t RVXHubAudioUnpublish(const char *streamId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubAudioUnpublish"))
        return error;
    return RvxHub::instance().unpublish(streamId);
}

int32_t RVXHubVideoUnpublish(const char *streamId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubVideoUnpublish"))
        return error;
    return RvxHub::instance().unpublish(streamId);
}

int32_t RVXHubAudioSubscribe(const char *url, const RVXProperty *options, RVXSubscribeResult *result)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubAudioSubscribe"))
        return error;
    return RvxHub::instance().subscribe(RVXFormatTypeAudio, url, options, result);
}

int32_t RVXHubVideoSubscribe(const char *url, const RVXProperty *options, RVXSubscribeResult *result)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubVideoSubscribe"))
        return error;
    return RvxHub::instance().subscribe(RVXFormatTypeVideo, url, options, result);
}

int32_t RVXHubAudioUnsubscribe(const char *subscriptionId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubAudioUnsubscribe"))
        return error;
    return RvxHub::instance().unsubscribe(subscriptionId);
}

int32_t RVXHubVideoUnsubscribe(const char *subscriptionId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubVideoUnsubscribe"))
        return error;
    return RvxHub::instance().unsubscribe(subscriptionId);
}

int32_t RVXHubVideoChangeCaptureProperty(const char *streamId, const char *name, const void *value, uint32_t size)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXHubVideoChangeCaptureProperty"))
        return error;
    if (!streamId || !name || !value || size != 4)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    // Bitrate, rate and the screen flag tune an encoder this library does not have.
    RvxRuntime::instance().log(QStringLiteral("capture property recorded: %1").arg(QLatin1String(name)));
    return RvxRuntime::answer(RVXErrorNone);
}

RVXNode RVXAVCameraCreate(const char *deviceName, const char *, uint32_t width, uint32_t height, int32_t fps)
{
    if (RvxRuntime::instance().requireStarted("RVXAVCameraCreate"))
        return nullptr;
    if (width < 2 || height < 2)
        return refuse(RVXErrorInvalidArgument, QStringLiteral("RVXAVCameraCreate: no size"));
    const uint32_t w = std::min(width, MaxWidth) & ~1u;
    const uint32_t h = std::min(height, MaxHeight) & ~1u;
    const uint32_t rate = uint32_t(std::clamp<int32_t>(fps, 1, MaxFps));
    const QByteArray name(deviceName ? deviceName : "");
    const bool wantsPattern = name == RvxDeviceCatalog::kTestPattern && RvxDeviceCatalog::testDevicesEnabled();
    if (!name.isEmpty() && !wantsPattern) {
        const QByteArray found = RvxRuntime::instance().onQtThread([&] { return RvxDeviceCatalog::findCamera(name); });
        if (found.isEmpty())
            return refuse(RVXErrorNotFound, QStringLiteral("RVXAVCameraCreate: no such camera"));
        return openCamera(found, w, h, rate);
    }
    if (name.isEmpty()) {
        // The default camera, or the test pattern when there is none.
        const QByteArray first = RvxRuntime::instance().onQtThread([] {
            for (const RVXCameraDevice &camera : RvxDeviceCatalog::cameras()) {
                if (QByteArray(camera.id) != RvxDeviceCatalog::kTestPattern)
                    return QByteArray(camera.id);
            }
            return QByteArray();
        });
        if (!first.isEmpty())
            return openCamera(QByteArray(), w, h, rate);
    }
    return handOut(std::make_shared<RvxPatternCamera>(w, h, rate));
}

RVXNode RVXAVAudioInCreate(const char *deviceName, uint32_t sampleRate, uint32_t channels, uint32_t frameSize)
{
    if (RvxRuntime::instance().requireStarted("RVXAVAudioInCreate"))
        return nullptr;
    if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8 || frameSize < 16 || frameSize > 8192)
        return refuse(RVXErrorInvalidArgument, QStringLiteral("RVXAVAudioInCreate: unusable format"));
    const QByteArray id = RvxDeviceCatalog::normalizedId(deviceName);
    if (id == RvxDeviceCatalog::kTestTone && RvxDeviceCatalog::testDevicesEnabled()) {
        auto tone = std::make_shared<RvxToneInput>(sampleRate, channels, frameSize);
        tone->raiseEvent(RVXAVEventStart);
        return handOut(tone);
    }
    const bool known = RvxRuntime::instance().onQtThread([&] { return RvxDeviceCatalog::hasAudioInput(id); });
    if (!known)
        return refuse(RVXErrorNotFound, QStringLiteral("RVXAVAudioInCreate: no such microphone"));
    auto microphone = std::make_shared<RvxMicrophoneNode>(sampleRate, channels, frameSize);
    if (!microphone->open(id))
        return refuse(RVXErrorIo, QStringLiteral("RVXAVAudioInCreate: the microphone cannot be opened"));
    return handOut(std::move(microphone));
}

RVXNode RVXAVSourceCreate(void)
{
    if (RvxRuntime::instance().requireStarted("RVXAVSourceCreate"))
        return nullptr;
    return handOut(std::make_shared<RvxPushSource>());
}

int32_t RVXAVSourceSetFormat(RVXNode source, RVXFormat formatHandle)
{
    const auto node = std::dynamic_pointer_cast<RvxPushSource>(RvxNodeRegistry::instance().find(source));
    const auto format = RvxAvPacket::formats().find(formatHandle);
    if (!node || !format)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    node->setFormat(*format);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVSourcePushPacket(RVXNode source, RVXAVPacket packetHandle)
{
    const auto node = std::dynamic_pointer_cast<RvxPushSource>(RvxNodeRegistry::instance().find(source));
    const auto packet = RvxAvPacket::packets().find(packetHandle);
    if (!node || !packet)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    RvxMediaFrame frame;
    if (!RvxAvPacket::toFrame(*packet, &frame))
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    return RvxRuntime::answer(node->push(frame.data, frame.timestampUs));
}

RVXNode RVXNodeCreate(const char *type, uint32_t, const RVXProperty *properties)
{
    if (RvxRuntime::instance().requireStarted("RVXNodeCreate"))
        return nullptr;
    if (!type)
        return refuse(RVXErrorInvalidArgument, QStringLiteral("RVXNodeCreate: no type"));
    auto node = makeNode(type, RvxProperties(properties));
    if (!node)
        return refuse(RVXErrorNotFound, QStringLiteral("RVXNodeCreate: unknown node type"));
    return handOut(std::move(node));
}

int32_t RVXNodeRelease(RVXNode node)
{
    return RvxRuntime::answer(RvxNodeRegistry::instance().release(node) ? RVXErrorNone : RVXErrorInvalidHandle);
}

int32_t RVXNodeSetProperty(RVXNode handle, const char *name, const void *value, uint32_t size)
{
    const auto node = findNode(handle);
    if (!node)
        return RVXErrorInvalidHandle;
    if (!name || (!value && size > 0) || size > 4096)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    return RvxRuntime::answer(node->setProperty(name, std::string(static_cast<const char *>(value), size)));
}

int32_t RVXNodeRaiseEvent(RVXNode handle, int32_t event, uint32_t)
{
    const auto node = findNode(handle);
    if (!node)
        return RVXErrorInvalidHandle;
    return RvxRuntime::answer(node->raiseEvent(event));
}

int32_t RVXNodePause(RVXNode handle)
{
    const auto node = findNode(handle);
    if (!node)
        return RVXErrorInvalidHandle;
    node->setPaused(true);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXNodeUnpause(RVXNode handle)
{
    const auto node = findNode(handle);
    if (!node)
        return RVXErrorInvalidHandle;
    node->setPaused(false);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXStandInGetSubscriptionCounters(const char *subscriptionId, uint32_t *received, uint32_t *dropped)
{
    const auto subscription = RvxHub::instance().subscription(subscriptionId ? subscriptionId : "");
    if (!subscription)
        return RvxRuntime::answer(RVXErrorNotFound);
    if (received)
        *received = subscription->received();
    if (dropped)
        *dropped = subscription->dropped();
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"

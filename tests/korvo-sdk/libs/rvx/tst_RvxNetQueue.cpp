#include "RVX.h"

#include <QTest>

#include <cstring>
#include <thread>

class tst_RvxNetQueue : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        static const char *argv[] = {"KorvoRVX", "--userId", "u"};
        RVXInitParams params;
        std::memset(&params, 0, sizeof params);
        params.version = 3;
        params.buildKey = "00000000";
        params.argc = 3;
        params.argv = argv;
        params.one = 1;
        QCOMPARE(RVXInitialize(&params), 0);
    }
    void cleanup() { RVXShutdown(); }

    void postedEventReturnsItsPayload()
    {
        RVXNetQueue queue = RVXNetQueueCreate();
        QVERIFY(queue);
        RVXNetEvent event;
        std::memset(&event, 0, sizeof event);
        event.type = RVXNetEventPosted;
        event.payload = strdup("speaker-1");
        QCOMPARE(RVXNetQueuePostEvent(queue, &event), 0);
        std::memset(&event, 0xAB, sizeof event); // the queue holds its own copy

        RVXNetEvent *taken = RVXNetQueueGetEvent(queue, 1000);
        QVERIFY(taken);
        QCOMPARE(taken->type, int32_t(RVXNetEventPosted));
        QCOMPARE(QByteArray(taken->payload), QByteArray("speaker-1"));
        free(taken->payload);
        QCOMPARE(RVXNetQueueReleaseEvent(taken), 0);
        QCOMPARE(RVXNetQueueClose(queue), 0);
    }

    void getEventWaitsForAnotherThread()
    {
        RVXNetQueue queue = RVXNetQueueCreate();
        QCOMPARE(RVXNetQueueGetEvent(queue, 20), nullptr);
        QCOMPARE(RVXGetLastError(), int32_t(RVXErrorTimeout));
        std::thread poster([queue] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            RVXNetEvent event;
            std::memset(&event, 0, sizeof event);
            event.type = RVXNetEventPosted;
            RVXNetQueuePostEvent(queue, &event);
        });
        RVXNetEvent *taken = RVXNetQueueGetEvent(queue, 1000);
        poster.join();
        QVERIFY(taken);
        RVXNetQueueReleaseEvent(taken);
        QCOMPARE(RVXNetQueueClose(queue), 0);
        QCOMPARE(RVXNetQueueClose(queue), int32_t(RVXErrorInvalidHandle));
        RVXNetEvent event;
        std::memset(&event, 0, sizeof event);
        QCOMPARE(RVXNetQueuePostEvent(queue, &event), int32_t(RVXErrorInvalidHandle));
    }

    void packetKeepsIdAndBytes()
    {
        const QByteArray payload("\x00\x01signal\xff", 9);
        RVXPacket packet = RVXPacketFromData(payload.constData(), uint32_t(payload.size()), 0x1000D);
        QVERIFY(packet);
        QCOMPARE(RVXPacketGetId(packet), 13u);
        QCOMPARE(RVXPacketGetSize(packet), uint32_t(payload.size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(RVXPacketGetBuffer(packet)), payload.size()), payload);
        // Sending hands the packet over even when the send fails.
        RVXConnectionSend(nullptr, 0, packet);
        QCOMPARE(RVXPacketGetBuffer(packet), nullptr);
        QCOMPARE(RVXGetLastError(), int32_t(RVXErrorInvalidHandle));
    }

    void refusedBeforeStart()
    {
        RVXShutdown();
        QCOMPARE(RVXNetQueueCreate(), nullptr);
        QCOMPARE(RVXGetLastError(), int32_t(RVXErrorNotInitialized));
        QCOMPARE(RVXPacketFromData("x", 1, 1), nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_RvxNetQueue)
#include "tst_RvxNetQueue.moc"

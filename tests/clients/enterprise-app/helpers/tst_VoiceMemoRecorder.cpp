#include "HelpersQmlTypes.h"
#include "VoiceMemoRecorder.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class tst_VoiceMemoRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void convertWhenIdle();
    void convertAfterStoppedRecording();
    void inertOperations();
    void qmlSeesStatesButCannotCreate();
};

void tst_VoiceMemoRecorder::initTestCase()
{
    HelpersQmlTypes::registerTypes();
}

void tst_VoiceMemoRecorder::convertWhenIdle()
{
    VoiceMemoRecorder recorder;
    QSignalSpy spy(&recorder, &VoiceMemoRecorder::stateChanged);
    recorder.convert();
    QCOMPARE(recorder.state(), VoiceMemoRecorder::Idle);
    QCOMPARE(spy.count(), 1);
    recorder.reset();
    recorder.stopNoSave();
    QCOMPARE(spy.count(), 3);
}

void tst_VoiceMemoRecorder::convertAfterStoppedRecording()
{
    VoiceMemoRecorder recorder;
    QSignalSpy spy(&recorder, &VoiceMemoRecorder::stateChanged);
    recorder.recordedChunk().setData("RIFF-chunk");
    QVERIFY(recorder.setProperty("state", int(VoiceMemoRecorder::StoppedRecording)));
    QCOMPARE(spy.count(), 1);
    recorder.setState(VoiceMemoRecorder::StoppedRecording);
    QCOMPARE(spy.count(), 2);
    recorder.convert();
    QCOMPARE(recorder.state(), VoiceMemoRecorder::Playback);
    QCOMPARE(recorder.recordedAudio(), QByteArray("RIFF-chunk"));
    QCOMPARE(spy.count(), 3);

    // A second memo replaces the first.
    recorder.recordedChunk().setData("two");
    recorder.setState(VoiceMemoRecorder::StoppedRecording);
    recorder.convert();
    QCOMPARE(recorder.recordedAudio(), QByteArray("two"));
}

void tst_VoiceMemoRecorder::inertOperations()
{
    VoiceMemoRecorder recorder;
    QSignalSpy state(&recorder, &VoiceMemoRecorder::stateChanged);
    QSignalSpy upload(&recorder, &VoiceMemoRecorder::uploadAccepted);
    recorder.record();
    recorder.play();
    recorder.pause();
    recorder.handleAudioInputStateChanged(QAudio::ActiveState);
    QVERIFY(!recorder.sendVoiceMemo(QStringLiteral("vgroup-1")));
    QCOMPARE(recorder.state(), VoiceMemoRecorder::Idle);
    QCOMPARE(recorder.recordingElapsedTime(), 0);
    QCOMPARE(state.count(), 0);
    QCOMPARE(upload.count(), 0);
}

void tst_VoiceMemoRecorder::qmlSeesStatesButCannotCreate()
{
    QQmlEngine engine;
    QQmlComponent reader(&engine);
    reader.setData("import QtQml\nimport com.korvo.interfaces 1.0\n"
                   "QtObject { property int playback: VoiceMemoRecorder.Playback }",
                   QUrl());
    std::unique_ptr<QObject> object(reader.create());
    QVERIFY2(object, qPrintable(reader.errorString()));
    QCOMPARE(object->property("playback").toInt(), 7);

    QQmlComponent creator(&engine);
    creator.setData("import QtQml\nimport com.korvo.interfaces 1.0\nVoiceMemoRecorder {}", QUrl());
    std::unique_ptr<QObject> created(creator.create());
    QVERIFY(!created);
    QVERIFY(creator.errorString().contains(QStringLiteral("Not creatable as it is an enum type")));
}

QTEST_MAIN(tst_VoiceMemoRecorder)
#include "tst_VoiceMemoRecorder.moc"

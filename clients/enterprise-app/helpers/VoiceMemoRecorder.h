#pragma once

#include "FileSharePrepareItem.h"

#include <QAudio>
#include <QBuffer>
#include <QObject>

// What QML sees of voice memos. Memos are recorded and sent by the web
// message list, so here recording, playback and sending do nothing; only
// the state moves (reset, convert and writes of state).
class VoiceMemoRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)

public:
    enum State {
        Idle = 0,
        Initialize = 1,
        Recording = 2,
        StopRecording = 3,
        StoppedRecording = 4,
        Converting = 5,
        Converted = 6,
        Playback = 7,
        Playing = 8,
        StopPlaying = 9,
        ErrorState = 10,
        Paused = 11,
    };
    Q_ENUM(State)

    explicit VoiceMemoRecorder(QObject *parent = nullptr);
    ~VoiceMemoRecorder() override;

    State state() const { return m_state; }
    // Stores and always reports, also an unchanged value.
    void setState(State state);

    Q_INVOKABLE void record() {}
    Q_INVOKABLE void stop() {}
    Q_INVOKABLE void stopNoSave();
    Q_INVOKABLE void play() {}
    Q_INVOKABLE void stopPlayback() {}
    Q_INVOKABLE void reset();
    Q_INVOKABLE void convert();
    Q_INVOKABLE void pause() {}
    Q_INVOKABLE void resume() {}
    Q_INVOKABLE bool sendVoiceMemo(const QString &vgroupid);
    Q_INVOKABLE qint64 playbackElapsedTime() const { return 0; }
    Q_INVOKABLE qint64 recordingElapsedTime() const { return 0; }

    // The audio that convert() moves into the memo to be sent.
    QBuffer &recordedChunk() { return m_recordedChunk; }
    QByteArray recordedAudio() const { return m_recordedAudio.data(); }

signals:
    void stateChanged();
    void uploadAccepted(FileSharePrepareItem item, QByteArray audio);

public slots:
    void handleAudioOutputStateChanged(QAudio::State audioState);
    void handleAudioInputStateChanged(QAudio::State audioState);

private:
    State m_state = Idle;
    QBuffer m_recordedAudio;
    QBuffer m_recordedChunk;
};

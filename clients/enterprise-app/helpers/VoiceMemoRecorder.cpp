#include "VoiceMemoRecorder.h"

VoiceMemoRecorder::VoiceMemoRecorder(QObject *parent)
    : QObject(parent)
{
}

VoiceMemoRecorder::~VoiceMemoRecorder()
{
    reset();
}

void VoiceMemoRecorder::setState(State state)
{
    m_state = state;
    emit stateChanged();
}

void VoiceMemoRecorder::stopNoSave()
{
    reset();
}

void VoiceMemoRecorder::reset()
{
    setState(Idle);
}

void VoiceMemoRecorder::convert()
{
    if (m_state != StoppedRecording) {
        setState(Idle);
        return;
    }
    if (m_recordedAudio.isOpen())
        m_recordedAudio.seek(0);
    else
        m_recordedAudio.open(QIODevice::WriteOnly | QIODevice::Truncate);
    m_recordedAudio.buffer().append(m_recordedChunk.data());
    m_recordedAudio.close();
    setState(Playback);
}

bool VoiceMemoRecorder::sendVoiceMemo(const QString &)
{
    return false;
}

void VoiceMemoRecorder::handleAudioOutputStateChanged(QAudio::State)
{
}

void VoiceMemoRecorder::handleAudioInputStateChanged(QAudio::State)
{
}

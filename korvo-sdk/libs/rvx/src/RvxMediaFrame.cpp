#include "RvxMediaFrame.h"

const char *RvxMediaFrame::sourceName(uint8_t source)
{
    switch (source) {
    case Camera: return "camera";
    case Screen: return "screen";
    case Pattern: return "pattern";
    case Push: return "push";
    case Microphone: return "microphone";
    default: return "";
    }
}

#include "audio/AudioOutput.h"

#include "audio/AudioLog.h"
#include "audio/NullAudioOutput.h"
#include "audio/PulseAudioOutput.h"

#include <chrono>

namespace media {

namespace {

// Opening a device must never wait seconds for sound: a server that has not accepted the
// stream by then is treated as absent.
constexpr std::chrono::milliseconds kConnectBudget{300};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::create(const Format& format, const std::string& streamName)
{
    if (auto output = PulseAudioOutput::connect(format, streamName, kConnectBudget)) {
        qCInfo(lcAudio, "sound plays on the PulseAudio server as \"%s\", %d Hz %d channels", streamName.c_str(),
               format.sampleRate, format.channels);
        return output;
    }
    qCInfo(lcAudio, "no sound server answered; playing silently");
    return createNull(format);
}

std::unique_ptr<AudioOutput> AudioOutput::createNull(const Format& format)
{
    return std::make_unique<NullAudioOutput>(format);
}

}  // namespace media

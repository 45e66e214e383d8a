#include "AudioOutput.h"

#include "NullAudioOutput.h"

namespace media {

std::unique_ptr<AudioOutput> AudioOutput::create(const Format& format, const std::string& streamName)
{
    (void)streamName;
    return createNull(format);
}

std::unique_ptr<AudioOutput> AudioOutput::createNull(const Format& format)
{
    return std::make_unique<NullAudioOutput>(format);
}

}  // namespace media

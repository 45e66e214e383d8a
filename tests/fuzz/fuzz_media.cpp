// libFuzzer target: one input is one file, opened and taken through the engine twice, with
// sound off so no sound server is needed and nothing waits on a real-time clock.
//   - the reader itself: every picture (converted as for display) and every block of
//     sound, then exact positioning to the start, the end and the middle;
//   - the device layer, as the transport bar drives it: open, an untimed run through every
//     picture, seek to start, end and middle, a step back and forward, a short play, close.
// A slow input shows up as a libFuzzer timeout, so nothing here bounds time itself.
#include "testing/BenchHooks.h"
#include "device/EngineMci.h"
#include "MciLayer.h"
#include "ffmpeg/MediaReader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace media;

// Counts the notices the device layer posts, so a lost or doubled one is a finding.
class NoticeCounter : public QObject {
public:
    int count = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != MciNotifyEvent::eventType())
            return QObject::event(event);
        ++count;
        return true;
    }
};

std::string inputPath;

bool writeInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void readEverything(MediaReader& reader)
{
    for (;;) {
        const MediaReader::Event event = reader.next(reader.info().hasVideo, reader.audioEnabled());
        switch (event) {
        case MediaReader::Event::Video: {
            FramePtr frame = reader.takeVideoFrame();
            reader.convert(frame.get(), 120);
            break;
        }
        case MediaReader::Event::Audio:
        case MediaReader::Event::Idle:
            break;
        case MediaReader::Event::End:
        case MediaReader::Event::Failed:
            return;
        }
    }
}

void driveReader()
{
    std::atomic<bool> abort{false};
    MediaError error;
    std::unique_ptr<MediaReader> reader = MediaReader::open(inputPath, &abort, &error);
    if (!reader)
        return;
    reader->openFinished();
    reader->setAudioEnabled(reader->info().hasAudio);
    FramePtr shown;
    if (reader->firstPicture(&shown) && shown)
        reader->convert(shown.get());
    readEverything(*reader);
    const std::int64_t length = reader->info().length;
    for (const std::int64_t target : {std::int64_t(0), length, length / 2}) {
        std::int64_t at = 0;
        FramePtr picture;
        if (reader->seekExact(target, &picture, &at, [] { return false; }) && picture)
            reader->convert(picture.get());
    }
    readEverything(*reader);
}

void driveDevice()
{
    MciLayer& layer = mci();
    NoticeCounter notices;
    MciOpenParams params;
    params.element = inputPath;
    MCIDEVICEID id = 0;
    if (layer.open(MCI_WAIT | MCI_OPEN_ELEMENT, params, nullptr, &id) != MCIERR_NO_ERROR)
        return;
    std::uint32_t length = 0;
    layer.status(id, MCI_STATUS_ITEM, MCI_STATUS_LENGTH, 0, &length);
    bench::playUntimed(id);

    int expected = 0;
    int sent = 0;
    // A well-formed command on an open device is taken (a step on sound alone is not). A
    // wait that ran into the layer's cap is taken too: its notice comes when the command
    // ends or is cut off.
    const auto command = [&](MCIERROR result) {
        ++sent;
        if (result != MCIERR_NO_ERROR && result != MCIERR_UNSUPPORTED_FUNCTION && result != MCIERR_WAIT_TIMEOUT) {
            std::fprintf(stderr, "fuzz_media: command %d refused with %u\n", sent, unsigned(result));
            std::abort();
        }
        if (result == MCIERR_WAIT_TIMEOUT)
            std::fprintf(stderr, "fuzz_media: command %d ran into the wait cap\n", sent);
        expected += result != MCIERR_UNSUPPORTED_FUNCTION;
    };
    const std::uint32_t flags = MCI_WAIT | MCI_NOTIFY;
    command(layer.seek(id, flags | MCI_SEEK_TO_START, &notices, 0));
    command(layer.seek(id, flags | MCI_SEEK_TO_END, &notices, 0));
    command(layer.seek(id, flags | MCI_TO, &notices, length / 2));
    command(layer.step(id, flags | MCI_ANIM_STEP_REVERSE, &notices, 0));
    command(layer.step(id, flags, &notices, 0));
    command(layer.play(id, MCI_NOTIFY, &notices, 0, 0));
    QCoreApplication::processEvents();
    command(layer.stop(id, flags, &notices));
    std::uint32_t mode = 0;
    layer.status(id, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &mode);
    if (mode != MCI_MODE_STOP) {
        std::fprintf(stderr, "fuzz_media: mode %u after stop\n", unsigned(mode));
        std::abort();
    }
    command(layer.close(id, flags, &notices));

    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (notices.count != expected) {
        std::fprintf(stderr, "fuzz_media: %d notices for %d notify commands\n", notices.count, expected);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher, not GLib's, on every thread. The video window's smooth
    // scaling runs on Qt's pooled threads, and GLib's dispatcher gives each of them a slice
    // cache of GLib's (2 KB) that only the thread's private slot holds until the thread ends:
    // a leak check that falls while an idle pooled thread ends reports it, at random and
    // never again for the same input. Nothing here needs GLib's main loop.
    qputenv("QT_NO_GLIB", "1");
    // Never destroyed: libFuzzer leaves by exit(), after Qt's own globals are gone.
    new QApplication(*argc, *argv);
    const char* dir = std::getenv("TMPDIR");
    inputPath = std::string(dir && *dir ? dir : "/tmp") + "/video-fuzz-" + std::to_string(getpid()) + ".avi";
    EngineMci::instance().setSoundEnabled(false);
    // Damaged input makes FFmpeg complain at every packet; printing that only slows the run.
    QLoggingCategory::setFilterRules(QStringLiteral("video.media.ffmpeg=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!writeInput(data, size))
        return 0;
    driveReader();
    driveDevice();
    std::remove(inputPath.c_str());
    return 0;
}

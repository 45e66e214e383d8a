// What a device answers to status and capability queries, from its file's facts and where it
// stands: the mode each state reports, the clamped position, the track items, and refusals.
#include "device/DeviceAnswers.h"

#include <QtTest>

using namespace media;

namespace {

// Written into the answer before each query. Refused queries must leave it there, which shows that
// the output is not touched on an error.
constexpr std::uint32_t kUntouched = 0xdeadbeefu;

// With video present, length and position count frames; for sound alone they count milliseconds.
// The same number therefore means different things in video() and sound().
MediaInfo video(std::int64_t length)
{
    MediaInfo info;
    info.hasVideo = true;
    info.hasAudio = true;
    info.length = length;
    return info;
}

MediaInfo sound(std::int64_t length)
{
    MediaInfo info;
    info.hasAudio = true;
    info.length = length;
    return info;
}

}  // namespace

// Needed to use these types as table columns. The names are qualified in full because the macro is
// expanded at global scope.
Q_DECLARE_METATYPE(media::DeviceMode)
Q_DECLARE_METATYPE(media::MediaInfo)

class TestDeviceAnswers : public QObject {
    Q_OBJECT

private slots:
    // Several internal states fold into one reported mode. Prerolling and catching up already
    // answer "play", so a client polling the mode sees no extra state, while PausedCatchingUp
    // answers "pause".
    void modeReported_data()
    {
        QTest::addColumn<DeviceMode>("mode");
        QTest::addColumn<std::uint32_t>("reported");
        QTest::newRow("stopped") << DeviceMode::Stopped << MCI_MODE_STOP;
        QTest::newRow("seeking") << DeviceMode::Seeking << MCI_MODE_SEEK;
        QTest::newRow("prerolling plays") << DeviceMode::Prerolling << MCI_MODE_PLAY;
        QTest::newRow("catching up plays") << DeviceMode::CatchingUp << MCI_MODE_PLAY;
        QTest::newRow("playing") << DeviceMode::Playing << MCI_MODE_PLAY;
        QTest::newRow("paused") << DeviceMode::Paused << MCI_MODE_PAUSE;
        QTest::newRow("paused catching up is paused") << DeviceMode::PausedCatchingUp << MCI_MODE_PAUSE;
    }

    void modeReported()
    {
        QFETCH(DeviceMode, mode);
        QFETCH(std::uint32_t, reported);
        // The media:: prefix is needed because the slot of the same name hides the function. The
        // mapping is checked directly here and then again through statusOf, so both paths must
        // agree.
        QCOMPARE(media::modeReported(mode), reported);
        std::uint32_t value = kUntouched;
        QCOMPARE(statusOf(video(10), {mode, 3}, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &value), MCIERR_NO_ERROR);
        QCOMPARE(value, reported);
    }

    // The track argument counts only when MCI_TRACK is among the flags: rows without it pass 0 and
    // succeed. With it, track 1 is the one track that exists, and both 0 and 2 are out of range.
    void status_data()
    {
        QTest::addColumn<MediaInfo>("info");
        QTest::addColumn<std::int64_t>("position");
        QTest::addColumn<std::uint32_t>("flags");
        QTest::addColumn<std::uint32_t>("item");
        QTest::addColumn<std::uint32_t>("track");
        QTest::addColumn<MCIERROR>("result");
        QTest::addColumn<std::uint32_t>("value");

        const std::uint32_t item = MCI_STATUS_ITEM;
        const std::uint32_t track = MCI_STATUS_ITEM | MCI_TRACK;
        QTest::newRow("length in frames") << video(250) << std::int64_t(3) << item << MCI_STATUS_LENGTH << 0u
                                          << MCIERR_NO_ERROR << 250u;
        QTest::newRow("length in milliseconds") << sound(4321) << std::int64_t(0) << item << MCI_STATUS_LENGTH << 0u
                                                << MCIERR_NO_ERROR << 4321u;
        QTest::newRow("length of track 1") << video(250) << std::int64_t(3) << track << MCI_STATUS_LENGTH << 1u
                                           << MCIERR_NO_ERROR << 250u;
        QTest::newRow("length of track 2") << video(250) << std::int64_t(3) << track << MCI_STATUS_LENGTH << 2u
                                           << MCIERR_OUTOFRANGE << kUntouched;
        QTest::newRow("position") << video(250) << std::int64_t(17) << item << MCI_STATUS_POSITION << 0u
                                  << MCIERR_NO_ERROR << 17u;
        QTest::newRow("position at the end") << video(250) << std::int64_t(250) << item << MCI_STATUS_POSITION << 0u
                                             << MCIERR_NO_ERROR << 250u;
        // Positions are limited to the range 0 to length, with the length itself allowed: 250
        // stays 250, 251 becomes 250 and, in the next row, -4 becomes 0.
        QTest::newRow("position past the end clamps") << video(250) << std::int64_t(251) << item
                                                      << MCI_STATUS_POSITION << 0u << MCIERR_NO_ERROR << 250u;
        QTest::newRow("position before the start clamps") << video(250) << std::int64_t(-4) << item
                                                          << MCI_STATUS_POSITION << 0u << MCIERR_NO_ERROR << 0u;
        // With the track flag the question is where the track begins, so the answer is 0 although
        // the device stands at 17.
        QTest::newRow("track 1 starts at 0") << video(250) << std::int64_t(17) << track << MCI_STATUS_POSITION << 1u
                                             << MCIERR_NO_ERROR << 0u;
        QTest::newRow("track 0 does not exist") << video(250) << std::int64_t(17) << track << MCI_STATUS_POSITION
                                                << 0u << MCIERR_OUTOFRANGE << kUntouched;
        QTest::newRow("one track") << video(250) << std::int64_t(0) << item << MCI_STATUS_NUMBER_OF_TRACKS << 0u
                                   << MCIERR_NO_ERROR << 1u;
        QTest::newRow("video counts frames") << video(250) << std::int64_t(0) << item << MCI_STATUS_TIME_FORMAT << 0u
                                             << MCIERR_NO_ERROR << MCI_FORMAT_FRAMES;
        QTest::newRow("sound counts milliseconds") << sound(1000) << std::int64_t(0) << item << MCI_STATUS_TIME_FORMAT
                                                   << 0u << MCIERR_NO_ERROR << MCI_FORMAT_MILLISECONDS;
        // An item that is not recognised is refused with an error of its own, distinct from the
        // one for a bad track.
        QTest::newRow("unknown item") << video(250) << std::int64_t(0) << item << 5u << 0u
                                      << MCIERR_UNSUPPORTED_FUNCTION << kUntouched;
    }

    void status()
    {
        QFETCH(MediaInfo, info);
        QFETCH(std::int64_t, position);
        QFETCH(std::uint32_t, flags);
        QFETCH(std::uint32_t, item);
        QFETCH(std::uint32_t, track);
        QFETCH(MCIERROR, result);
        QFETCH(std::uint32_t, value);
        std::uint32_t answer = kUntouched;
        // The state is Stopped in every row, since the mode has its own table above; only the
        // position varies.
        QCOMPARE(statusOf(info, {DeviceMode::Stopped, position}, flags, item, track, &answer), result);
        // Checked for refusals too, where the expected value is the filler set above.
        QCOMPARE(answer, value);
    }

    // The answers follow from the file's facts: hasVideo selects digital video or waveform audio
    // as the device type, and hasAudio is reported separately. Playing is granted to both kinds;
    // recording is denied to both.
    void capability_data()
    {
        QTest::addColumn<MediaInfo>("info");
        QTest::addColumn<std::uint32_t>("item");
        QTest::addColumn<MCIERROR>("result");
        QTest::addColumn<std::uint32_t>("value");

        // Takes the sound away from a normal video, to show that having video does not imply
        // having audio.
        MediaInfo silentVideo = video(10);
        silentVideo.hasAudio = false;
        QTest::newRow("video plays") << video(10) << MCI_GETDEVCAPS_CAN_PLAY << MCIERR_NO_ERROR << 1u;
        QTest::newRow("sound plays") << sound(10) << MCI_GETDEVCAPS_CAN_PLAY << MCIERR_NO_ERROR << 1u;
        QTest::newRow("video does not record") << video(10) << MCI_GETDEVCAPS_CAN_RECORD << MCIERR_NO_ERROR << 0u;
        QTest::newRow("sound does not record") << sound(10) << MCI_GETDEVCAPS_CAN_RECORD << MCIERR_NO_ERROR << 0u;
        QTest::newRow("nothing to eject") << video(10) << MCI_GETDEVCAPS_CAN_EJECT << MCIERR_NO_ERROR << 0u;
        QTest::newRow("video has video") << video(10) << MCI_GETDEVCAPS_HAS_VIDEO << MCIERR_NO_ERROR << 1u;
        QTest::newRow("sound has none") << sound(10) << MCI_GETDEVCAPS_HAS_VIDEO << MCIERR_NO_ERROR << 0u;
        QTest::newRow("video with sound") << video(10) << MCI_GETDEVCAPS_HAS_AUDIO << MCIERR_NO_ERROR << 1u;
        QTest::newRow("silent video") << silentVideo << MCI_GETDEVCAPS_HAS_AUDIO << MCIERR_NO_ERROR << 0u;
        QTest::newRow("digital video") << video(10) << MCI_GETDEVCAPS_DEVICE_TYPE << MCIERR_NO_ERROR
                                       << MCI_DEVTYPE_DIGITAL_VIDEO;
        QTest::newRow("waveform audio") << sound(10) << MCI_GETDEVCAPS_DEVICE_TYPE << MCIERR_NO_ERROR
                                        << MCI_DEVTYPE_WAVEFORM_AUDIO;
        // An unknown capability is an error, not a "no": a denied one returns MCIERR_NO_ERROR with
        // value 0.
        QTest::newRow("unknown item") << video(10) << 5u << MCIERR_UNSUPPORTED_FUNCTION << kUntouched;
    }

    void capability()
    {
        QFETCH(MediaInfo, info);
        QFETCH(std::uint32_t, item);
        QFETCH(MCIERROR, result);
        QFETCH(std::uint32_t, value);
        std::uint32_t answer = kUntouched;
        // Capabilities take no device state, unlike statusOf, so the answer cannot change while
        // the device plays.
        QCOMPARE(capabilityOf(info, item, &answer), result);
        QCOMPARE(answer, value);
    }
};

// No application object is created. That suffices as long as these tests call plain functions; one
// that used pixmaps or widgets would need QTEST_MAIN.
QTEST_APPLESS_MAIN(TestDeviceAnswers)
#include "test_device_answers.moc"

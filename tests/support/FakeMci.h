// A scripted stand-in for media::MciLayer. It records every call (operation, device, flags,
// values, callback), answers from a script (result codes per operation, status answers,
// capabilities, error texts) and posts notices the way the real layer does: only for
// accepted commands sent with MCI_NOTIFY, always posted, never delivered inside the call.
//
// Threads: GUI thread only. Install with media::setMci(&fake) (FakeMci::Installed does it for
// a scope); the test owns the fake.
#pragma once

#include <MciLayer.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class MciOp : std::uint8_t { Open, Close, Play, Record, Stop, Pause, Resume, Seek, Step, Set, Status, GetDevCaps };

const char* mciOpName(MciOp op);

// A position in the tracks format: track, minutes, seconds and frames, one byte each.
constexpr std::uint32_t tmsf(std::uint32_t track, std::uint32_t minute, std::uint32_t second, std::uint32_t frame = 0)
{
    return track | minute << 8 | second << 16 | frame << 24;
}

struct MciCall {
    MciCall() = default;
    MciCall(MciOp o, media::MCIDEVICEID d, std::uint32_t f, std::uint32_t fromPos = 0, std::uint32_t toPos = 0)
        : op(o), device(d), flags(f), from(fromPos), to(toPos) {}

    MciOp op = MciOp::Open;
    media::MCIDEVICEID device = 0;
    std::uint32_t flags = 0;
    std::uint32_t from = 0;   // play/record
    std::uint32_t to = 0;     // play/record/seek
    std::uint32_t value = 0;  // step frames, set time format, status/caps item
    std::uint32_t track = 0;  // status with MCI_TRACK
    QObject* callback = nullptr;
    std::string element;      // open
    std::string deviceType;   // open
    media::MCIERROR result = 0;
};

class FakeMci : public media::MciLayer {
public:
    FakeMci();
    ~FakeMci() override;

    // --- script
    std::map<MciOp, media::MCIERROR> results;             // result code per operation (0 if absent)
    std::map<std::uint32_t, media::MCIERROR> statusErrors;  // per status item
    std::map<media::MCIERROR, std::string> texts;         // errorText answers; absent → none
    media::MCIDEVICEID nextId = 1;

    std::uint32_t length = 100;
    std::uint32_t position = 0;
    std::uint32_t mode = media::MCI_MODE_STOP;
    std::uint32_t timeFormat = media::MCI_FORMAT_FRAMES;
    std::uint32_t frameRate = 25000;  // frames per second × 1000; refused when !hasVideo
    std::uint32_t tracks = 0;
    std::vector<std::uint32_t> trackStarts;  // index 0 = track 1
    // A disc of three tracks, starting at 0:00, 3:00 and 7:00, in the tracks format.
    void useTracks()
    {
        timeFormat = media::MCI_FORMAT_TMSF;
        tracks = 3;
        trackStarts = {tmsf(1, 0, 0), tmsf(2, 3, 0), tmsf(3, 7, 0)};
    }

    bool canPlay = true;
    bool canRecord = false;
    bool canEject = false;
    bool hasVideo = true;
    std::uint32_t deviceType = media::MCI_DEVTYPE_DIGITAL_VIDEO;

    // When on, accepted commands move mode and position as a device would (play → playing,
    // pause → paused, stop/seek/step → stopped, seeks and steps move the position).
    bool simulate = true;

    // --- record
    std::vector<MciCall> calls;
    void clearCalls() { calls.clear(); }
    // Calls other than status and capability queries.
    std::vector<MciCall> commands() const;

    // --- notices
    // Commands accepted with MCI_NOTIFY whose notice has not been posted yet, oldest first.
    int outstandingNotices() const { return static_cast<int>(outstanding_.size()); }
    // Posts the oldest outstanding notice with `value`; false when none is outstanding.
    bool postNotice(std::uint32_t value = media::MCI_NOTIFY_SUCCESSFUL);
    // Posts a notice to any receiver, as the layer would for a command the test did not send.
    static void postTo(QObject* receiver, media::MCIDEVICEID device, std::uint32_t value);

    // Installs the fake as the process's layer for a scope.
    class Installed {
    public:
        explicit Installed(FakeMci& f) { media::setMci(&f); }
        ~Installed() { media::setMci(nullptr); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
    };

    // --- MciLayer
    media::MCIERROR open(std::uint32_t flags, const media::MciOpenParams& params, QObject* callback,
                         media::MCIDEVICEID* device) override;
    media::MCIERROR close(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    media::MCIERROR play(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                         std::uint32_t to) override;
    media::MCIERROR record(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                           std::uint32_t to) override;
    media::MCIERROR stop(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    media::MCIERROR pause(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    media::MCIERROR resume(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback) override;
    media::MCIERROR seek(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t to) override;
    media::MCIERROR step(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                         std::uint32_t frames) override;
    media::MCIERROR set(media::MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                        std::uint32_t timeFormat) override;
    media::MCIERROR status(media::MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t track,
                           std::uint32_t* value) override;
    media::MCIERROR getDevCaps(media::MCIDEVICEID device, std::uint32_t flags, std::uint32_t item,
                               std::uint32_t* value) override;
    std::optional<std::string> errorText(media::MCIERROR code) const override;

private:
    media::MCIERROR command(MciCall call);
    void simulateEffect(const MciCall& call);

    struct Outstanding {
        QPointer<QObject> callback;
        media::MCIDEVICEID device;
    };
    std::vector<Outstanding> outstanding_;
};

// The media device layer: the only interface the transport bar uses to reach a video or
// sound file. It stands where a system's multimedia command layer would stand: devices are
// opened for a file, get a 16-bit identifier, and take commands with wait and notify flags.
//
// Behind it (EngineMci, one MciDevice with its MediaWorker media thread and VideoWindow per
// open file) nothing sees FFmpeg or PulseAudio: reading files is media/ffmpeg/'s, sound output
// media/audio/'s, and the build refuses their headers anywhere else. media/testing/ holds the
// probes the tests and the bench link; the player does not. The player loads the device and
// everything below it as a shared library when first needed (EngineLoader); the tests and the
// bench link it in.
//
// Threads: every call is made on the GUI thread. A call without MCI_WAIT starts the command
// and returns at once; with MCI_WAIT it returns when the command has finished, but never
// later than about 10 s (it then returns MCIERR_WAIT_TIMEOUT). The engine never waits for the
// GUI thread.
//
// Notices: a command sent with MCI_NOTIFY that the layer accepts gets exactly one
// MciNotifyEvent, always posted (never delivered inside the call) to the QObject named as its
// callback, carrying the device identifier and one of MCI_NOTIFY_SUCCESSFUL / _SUPERSEDED /
// _ABORTED / _FAILURE. A command refused up front returns its error code and posts nothing.
// The device mode is updated before the notice is posted. A callback destroyed in the
// meantime simply gets nothing.
//
// Ownership: mci() returns the process-wide layer (EngineLayer.h says where it comes from).
// Tests may install their own with setMci(); the installed object stays owned by the caller.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace media {

using MCIDEVICEID = std::uint16_t;  // 0 = no device
using MCIERROR = std::uint32_t;     // 0 = success

// Flags common to all commands.
inline constexpr std::uint32_t MCI_NOTIFY = 0x00000001;
inline constexpr std::uint32_t MCI_WAIT = 0x00000002;
inline constexpr std::uint32_t MCI_FROM = 0x00000004;
inline constexpr std::uint32_t MCI_TO = 0x00000008;
inline constexpr std::uint32_t MCI_TRACK = 0x00000010;

// open
inline constexpr std::uint32_t MCI_OPEN_SHAREABLE = 0x00000100;
inline constexpr std::uint32_t MCI_OPEN_ELEMENT = 0x00000200;
inline constexpr std::uint32_t MCI_OPEN_TYPE = 0x00002000;

// seek
inline constexpr std::uint32_t MCI_SEEK_TO_START = 0x00000100;
inline constexpr std::uint32_t MCI_SEEK_TO_END = 0x00000200;

// step
inline constexpr std::uint32_t MCI_ANIM_STEP_REVERSE = 0x00010000;
inline constexpr std::uint32_t MCI_ANIM_STEP_FRAMES = 0x00020000;

// set
inline constexpr std::uint32_t MCI_SET_DOOR_OPEN = 0x00000100;
inline constexpr std::uint32_t MCI_SET_TIME_FORMAT = 0x00000400;

// status items (MCI_STATUS_ITEM is the flag that says an item is named)
inline constexpr std::uint32_t MCI_STATUS_ITEM = 0x00000100;
inline constexpr std::uint32_t MCI_STATUS_LENGTH = 1;
inline constexpr std::uint32_t MCI_STATUS_POSITION = 2;
inline constexpr std::uint32_t MCI_STATUS_NUMBER_OF_TRACKS = 3;
inline constexpr std::uint32_t MCI_STATUS_MODE = 4;
inline constexpr std::uint32_t MCI_STATUS_TIME_FORMAT = 6;
// Digital video only: the file's nominal frame rate, in frames per second times 1000.
inline constexpr std::uint32_t MCI_DGV_STATUS_FRAME_RATE = 0x0000400E;

// capability items (MCI_GETDEVCAPS_ITEM is the flag that says an item is named)
inline constexpr std::uint32_t MCI_GETDEVCAPS_ITEM = 0x00000100;
inline constexpr std::uint32_t MCI_GETDEVCAPS_CAN_RECORD = 1;
inline constexpr std::uint32_t MCI_GETDEVCAPS_HAS_AUDIO = 2;
inline constexpr std::uint32_t MCI_GETDEVCAPS_HAS_VIDEO = 3;
inline constexpr std::uint32_t MCI_GETDEVCAPS_DEVICE_TYPE = 4;
inline constexpr std::uint32_t MCI_GETDEVCAPS_CAN_EJECT = 7;
inline constexpr std::uint32_t MCI_GETDEVCAPS_CAN_PLAY = 8;

// notify values
inline constexpr std::uint32_t MCI_NOTIFY_SUCCESSFUL = 1;
inline constexpr std::uint32_t MCI_NOTIFY_SUPERSEDED = 2;
inline constexpr std::uint32_t MCI_NOTIFY_ABORTED = 4;
inline constexpr std::uint32_t MCI_NOTIFY_FAILURE = 8;

// device modes
inline constexpr std::uint32_t MCI_MODE_NOT_READY = 524;
inline constexpr std::uint32_t MCI_MODE_STOP = 525;
inline constexpr std::uint32_t MCI_MODE_PLAY = 526;
inline constexpr std::uint32_t MCI_MODE_RECORD = 527;
inline constexpr std::uint32_t MCI_MODE_SEEK = 528;
inline constexpr std::uint32_t MCI_MODE_PAUSE = 529;
inline constexpr std::uint32_t MCI_MODE_OPEN = 530;

// device types
inline constexpr std::uint32_t MCI_DEVTYPE_VCR = 513;
inline constexpr std::uint32_t MCI_DEVTYPE_VIDEODISC = 514;
inline constexpr std::uint32_t MCI_DEVTYPE_OVERLAY = 515;
inline constexpr std::uint32_t MCI_DEVTYPE_CD_AUDIO = 516;
inline constexpr std::uint32_t MCI_DEVTYPE_DAT = 517;
inline constexpr std::uint32_t MCI_DEVTYPE_SCANNER = 518;
inline constexpr std::uint32_t MCI_DEVTYPE_ANIMATION = 519;
inline constexpr std::uint32_t MCI_DEVTYPE_DIGITAL_VIDEO = 520;
inline constexpr std::uint32_t MCI_DEVTYPE_OTHER = 521;
inline constexpr std::uint32_t MCI_DEVTYPE_WAVEFORM_AUDIO = 522;
inline constexpr std::uint32_t MCI_DEVTYPE_SEQUENCER = 523;

// time formats
inline constexpr std::uint32_t MCI_FORMAT_MILLISECONDS = 0;
inline constexpr std::uint32_t MCI_FORMAT_FRAMES = 3;
inline constexpr std::uint32_t MCI_FORMAT_TMSF = 10;

// Error codes. Every code but MCIERR_UNKNOWN_CODE_FOR_TESTS has a Danish text (errorText).
inline constexpr MCIERROR MCIERR_NO_ERROR = 0;
inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
inline constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 2;
inline constexpr MCIERROR MCIERR_WAIT_TIMEOUT = MCIERR_BASE + 3;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 10;
inline constexpr MCIERROR MCIERR_ACCESS_DENIED = MCIERR_BASE + 11;
inline constexpr MCIERROR MCIERR_NOT_A_REGULAR_FILE = MCIERR_BASE + 12;
inline constexpr MCIERROR MCIERR_FILE_TOO_SHORT = MCIERR_BASE + 13;
inline constexpr MCIERROR MCIERR_UNKNOWN_FORMAT = MCIERR_BASE + 14;
inline constexpr MCIERROR MCIERR_NO_DECODER = MCIERR_BASE + 15;
inline constexpr MCIERROR MCIERR_PICTURE_TOO_LARGE = MCIERR_BASE + 16;
inline constexpr MCIERROR MCIERR_FILE_DAMAGED = MCIERR_BASE + 17;
inline constexpr MCIERROR MCIERR_NO_ELEMENT = MCIERR_BASE + 18;
inline constexpr MCIERROR MCIERR_UNKNOWN_DEVICE_TYPE = MCIERR_BASE + 19;
inline constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 20;
inline constexpr MCIERROR MCIERR_CANNOT_RECORD = MCIERR_BASE + 21;
inline constexpr MCIERROR MCIERR_CANNOT_EJECT = MCIERR_BASE + 22;
inline constexpr MCIERROR MCIERR_NOT_PLAYING = MCIERR_BASE + 23;
inline constexpr MCIERROR MCIERR_DEVICE_FAILED = MCIERR_BASE + 24;
inline constexpr MCIERROR MCIERR_NAME_TOO_LONG = MCIERR_BASE + 25;
inline constexpr MCIERROR MCIERR_LINK_LOOP = MCIERR_BASE + 26;
inline constexpr MCIERROR MCIERR_PATH_NOT_A_FOLDER = MCIERR_BASE + 27;
inline constexpr MCIERROR MCIERR_DISK_ERROR = MCIERR_BASE + 28;
inline constexpr MCIERROR MCIERR_TOO_MANY_FILES = MCIERR_BASE + 29;
inline constexpr MCIERROR MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 30;
inline constexpr MCIERROR MCIERR_FILE_LOCKED = MCIERR_BASE + 31;
inline constexpr MCIERROR MCIERR_UNREACHABLE = MCIERR_BASE + 32;
inline constexpr MCIERROR MCIERR_SYSTEM_ERROR = MCIERR_BASE + 33;
inline constexpr MCIERROR MCIERR_NO_STREAMS = MCIERR_BASE + 34;

// Posted to a command's callback when a command sent with MCI_NOTIFY has ended.
class MciNotifyEvent : public QEvent {
public:
    MciNotifyEvent(MCIDEVICEID device, std::uint32_t notifyValue)
        : QEvent(eventType()), device_(device), notifyValue_(notifyValue) {}
    // A fixed number rather than a registered one: the engine the player loads at run time
    // posts these events, and a number registered there would not be the one the program's
    // own copy registers. Qt hands registered numbers out from QEvent::MaxUser downwards.
    static constexpr QEvent::Type eventType() { return QEvent::Type(QEvent::User + 0x4d43); }
    MCIDEVICEID device() const { return device_; }
    std::uint32_t notifyValue() const { return notifyValue_; }

private:
    MCIDEVICEID device_;
    std::uint32_t notifyValue_;
};

struct MciOpenParams {
    std::string element;     // a file path, used with MCI_OPEN_ELEMENT; never parsed as a URL
    std::string deviceType;  // a device type name, used with MCI_OPEN_TYPE ("AVIVideo", "WaveAudio" ...)
};

// Every command takes `flags` (MCI_WAIT, MCI_NOTIFY and the command's own flags) and the
// `callback` that receives its notice when MCI_NOTIFY is among the flags. The callback given
// to open, when it is a widget, is the control the user drives the device with: a video
// device's window opens beside that control's window and never over the control.
class MciLayer {
public:
    virtual ~MciLayer() = default;

    // On success *device holds the new identifier.
    virtual MCIERROR open(std::uint32_t flags, const MciOpenParams& params, QObject* callback,
                          MCIDEVICEID* device) = 0;
    virtual MCIERROR close(MCIDEVICEID device, std::uint32_t flags, QObject* callback) = 0;

    // from/to are read only with MCI_FROM / MCI_TO, in the device's time format.
    virtual MCIERROR play(MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                          std::uint32_t from, std::uint32_t to) = 0;
    virtual MCIERROR record(MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                            std::uint32_t from, std::uint32_t to) = 0;
    virtual MCIERROR stop(MCIDEVICEID device, std::uint32_t flags, QObject* callback) = 0;
    virtual MCIERROR pause(MCIDEVICEID device, std::uint32_t flags, QObject* callback) = 0;
    virtual MCIERROR resume(MCIDEVICEID device, std::uint32_t flags, QObject* callback) = 0;

    // One of MCI_SEEK_TO_START, MCI_SEEK_TO_END or MCI_TO (then `to` is the target).
    virtual MCIERROR seek(MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                          std::uint32_t to) = 0;

    // MCI_ANIM_STEP_FRAMES with `frames`; MCI_ANIM_STEP_REVERSE steps backwards.
    virtual MCIERROR step(MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                          std::uint32_t frames) = 0;

    // MCI_SET_DOOR_OPEN, or MCI_SET_TIME_FORMAT with `timeFormat`.
    virtual MCIERROR set(MCIDEVICEID device, std::uint32_t flags, QObject* callback,
                         std::uint32_t timeFormat) = 0;

    // MCI_STATUS_ITEM with `item`; MCI_TRACK with `track` for a track's start position.
    virtual MCIERROR status(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item,
                            std::uint32_t track, std::uint32_t* value) = 0;

    // MCI_GETDEVCAPS_ITEM with `item`; booleans come back as 0 or 1.
    virtual MCIERROR getDevCaps(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item,
                                std::uint32_t* value) = 0;

    // The Danish text for an error code; nullopt when the layer has none.
    virtual std::optional<std::string> errorText(MCIERROR code) const = 0;
};

MciLayer& mci();
void setMci(MciLayer* layer);  // nullptr restores the real layer

}  // namespace media

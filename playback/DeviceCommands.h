// DeviceCommands: the transport bar's device. It opens and closes the device, turns each
// button and each device method into media-layer calls with their wait, notify and position
// flags, answers the status queries, keeps the auto-enabled set of buttons and takes the
// completion notices in. It knows nothing of painting or input: TMediaPlayer owns one and
// forwards to it; a test can drive it over a scripted layer with no widget.
//
// Threads: GUI thread only; every call goes synchronously to media::mci().
//
// Notices: every call names `receiver` as the object its notice is posted to. The receiver is
// the bar's widget, not this object, because the layer opens a video window beside the widget
// it is given; the widget hands each media::MciNotifyEvent to handleNotice().
//
// Ownership: owns the device it opened and closes it (MCI_WAIT alone) when destroyed. Errors:
// Open and every command that needs a device raise EMCIDeviceError; a device call that fails
// raises nothing and only leaves its code in Error().
#pragma once

#include "AutoEnable.h"
#include "OneShotRequest.h"
#include "TMPBtnType.h"
#include "TMPDeviceTypes.h"

#include <MciLayer.h>

#include <QString>

#include <cstdint>
#include <functional>

class QObject;

// The device modes as the mode query reports them, in the layer's order.
enum TMPModes : std::uint8_t { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

enum TMPNotifyValues : std::uint8_t { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class DeviceCommands {
public:
    // `enabledSetChanged` runs whenever the auto-enabled set has been replaced.
    DeviceCommands(QObject* receiver, std::function<void()> enabledSetChanged);
    ~DeviceCommands();
    DeviceCommands(const DeviceCommands&) = delete;
    DeviceCommands& operator=(const DeviceCommands&) = delete;

    // --- settings the commands read
    QString fileName;
    TMPDeviceTypes deviceType = dtAutoSelect;
    bool shareable = false;
    bool autoEnable = true;
    bool autoRewind = true;

    // --- requests for the next device command
    void setNotify(bool value) { requests_.notify.request(value); }
    void setWait(bool value) { requests_.wait.request(value); }
    const CommandRequests& requests() const { return requests_; }
    void setStartPos(std::uint32_t pos);
    void setEndPos(std::uint32_t pos);

    // --- device
    void Open();
    void Close();
    void Play();
    void Pause();
    void Resume();
    void Stop();
    // Next and Previous return the button they ended on: btPlay when a device playing tracks
    // goes on playing from the target track, else their own.
    TMPBtnType Next();
    TMPBtnType Previous();
    void Step();
    void Back();
    void StartRecording();
    void Eject();
    void Rewind();

    std::uint32_t Length();
    std::uint32_t Position();
    std::uint32_t Tracks();
    std::uint32_t TimeFormat();
    std::uint32_t TrackPosition(std::uint32_t track);
    TMPModes Mode();

    // Runs a button's command; returns the button it ended on (see Next).
    TMPBtnType runButton(TMPBtnType button);
    // The auto-enable rule after a click on `button`.
    void applyAutoEnable(TMPBtnType button);
    // A completion notice for one of this device's commands has arrived at the receiver.
    void handleNotice(const media::MciNotifyEvent& notice);

    bool deviceOpen() const { return deviceOpen_; }
    media::MCIDEVICEID DeviceID() const { return deviceId_; }
    media::MCIERROR Error() const { return lastError_; }
    const DeviceCaps& Capabilities() const { return caps_; }
    TButtonSet autoEnabledButtons() const { return autoEnabled_; }
    std::int32_t stepCount() const { return stepCount_; }
    TMPNotifyValues NotifyValue() const { return notifyValue_; }

private:
    void requireDevice() const;
    void setAutoEnabled(TButtonSet s);
    std::uint32_t query(std::uint32_t item, bool record);
    std::uint32_t capability(std::uint32_t item);
    std::uint32_t takePositionFlags();
    void playFlagged();
    void recordFlagged();
    void seekTo(std::uint32_t flags, std::uint32_t to);
    void stepBy(std::uint32_t direction);
    std::uint32_t trackTarget(bool forward);
    // True when it went on playing from the target instead of seeking.
    bool seekOrPlayTrack(bool forward);

    QObject* receiver_;
    std::function<void()> enabledSetChanged_;

    bool deviceOpen_ = false;
    media::MCIDEVICEID deviceId_ = 0;
    media::MCIERROR lastError_ = 0;
    DeviceCaps caps_;
    TButtonSet autoEnabled_;
    std::int32_t stepCount_ = 0;
    CommandRequests requests_;
    OneShotRequest startPos_;  // value kept in startValue_
    OneShotRequest endPos_;
    std::uint32_t startValue_ = 0;
    std::uint32_t endValue_ = 0;
    TMPNotifyValues notifyValue_ = nvSuccessful;
};

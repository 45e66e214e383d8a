// playback/: the transport bar (TMediaPlayer with its layout, glyphs and button rules), the
// open-file dialog component the Start button's handler uses, and the device error type.
//
// TMediaPlayer: the nine-button transport bar and the device it drives.
//
// Threads: GUI thread only. The media layer (media::mci()) is called synchronously from here;
// its completion notices arrive as media::MciNotifyEvent posted to this object and handled in
// event(), by whatever event loop runs (also a modal dialog's).
//
// Assistive tools see each of the nine buttons as an accessible button of its own
// (AccessibleBar); the player tells them when the focused button or a button's state changes.
//
// Ownership: the player owns its glyphs and the device it opened; destroying it closes that
// device (MCI_WAIT alone). It never shows a message box: errors leave as EMCIDeviceError
// (from Open and from every command when no device is open) and reach the application's one
// dispatch point. Device calls that fail raise nothing; their code is kept in Error().
#pragma once

#include "AutoEnable.h"
#include "BarLayout.h"
#include "OneShotRequest.h"
#include "TMPBtnType.h"
#include "TMPDeviceTypes.h"

#include <MciLayer.h>

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class MPGlyphs;

// The device modes as the mode query reports them, in the layer's order.
enum TMPModes : std::uint8_t { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

enum TMPNotifyValues : std::uint8_t { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // --- settings
    QString FileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    TMPDeviceTypes DeviceType() const { return deviceType_; }
    void setDeviceType(TMPDeviceTypes t) { deviceType_ = t; }
    bool Shareable() const { return shareable_; }
    void setShareable(bool on) { shareable_ = on; }
    bool AutoOpen() const { return autoOpen_; }
    void setAutoOpen(bool on) { autoOpen_ = on; }
    bool AutoEnable() const { return autoEnable_; }
    void setAutoEnable(bool on);
    bool AutoRewind() const { return autoRewind_; }
    void setAutoRewind(bool on) { autoRewind_ = on; }
    QWidget* Display() const { return display_; }
    void setDisplay(QWidget* w) { display_ = w; }
    TButtonSet VisibleButtons() const { return visible_; }
    void setVisibleButtons(TButtonSet s);
    TButtonSet EnabledButtons() const { return enabled_; }
    void setEnabledButtons(TButtonSet s);
    TButtonSet ColoredButtons() const { return colored_; }
    void setColoredButtons(TButtonSet s);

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
    void Next();
    void Previous();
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

    bool deviceOpen() const { return deviceOpen_; }
    media::MCIDEVICEID DeviceID() const { return deviceId_; }
    media::MCIERROR Error() const { return lastError_; }
    const DeviceCaps& Capabilities() const { return caps_; }
    TButtonSet autoEnabledButtons() const { return autoEnabled_; }
    std::int32_t stepCount() const { return stepCount_; }
    TMPNotifyValues NotifyValue() const { return notifyValue_; }

    // --- bar
    TMPBtnType focusedButton() const { return focused_; }
    int buttonWidth() const { return buttonWidth_; }
    QSize minimumButtonSize() const;
    // The box of a visible button in widget coordinates (right and bottom edges included).
    QRect buttonRect(TMPBtnType kind) const;
    // Whether a button counts as enabled for the mouse (the look also needs isEnabled()).
    bool buttonActive(TMPBtnType kind) const;
    // Presses a visible button as a mouse click on it does (assistive tools' press action):
    // a button drawn disabled does nothing. Errors leave as from a click's command.
    void pressButton(TMPBtnType kind);
    QSize sizeHint() const override;

signals:
    // OnClick: clearing DoDefault skips the command and PostClick.
    void Click(QObject* Sender, TMPBtnType Button, bool& DoDefault);
    // OnPostClick: after the command, with the button it ended on (Next/Prev may make it btPlay).
    void PostClick(QObject* Sender, TMPBtnType Button);
    // OnNotify: a completion notice has arrived.
    void Notify(QObject* Sender);
    // The device's mode or the buttons on offer may have changed: after the command of a click,
    // a key or pressButton, on each notice (before Notify) and whenever the buttons' states
    // change (open and close among them). It carries nothing; a receiver reads what it needs.
    void stateChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void requireDevice() const;
    void adjustLayout();
    void press(int x);
    void completeClick();
    void runClick();
    void setFocusedButton(TMPBtnType kind);
    void announceFocusedButton();
    void announceButtonStates();
    void runCommand(TMPBtnType button);
    void applyAutoEnable(TMPBtnType button);
    void setAutoEnabled(TButtonSet s);
    void handleNotice(const media::MciNotifyEvent& notice);
    std::uint32_t query(std::uint32_t item, bool record);
    std::uint32_t capability(std::uint32_t item);
    std::uint32_t takePositionFlags();
    void playFlagged();
    void recordFlagged();
    void seekTo(std::uint32_t flags, std::uint32_t to);
    void stepBy(std::uint32_t direction);
    std::uint32_t trackTarget(bool forward);
    void seekOrPlayTrack(bool forward);

    std::unique_ptr<MPGlyphs> glyphs_;

    QString fileName_;
    TMPDeviceTypes deviceType_ = dtAutoSelect;
    bool shareable_ = false;
    bool autoOpen_ = false;
    bool autoEnable_ = true;
    bool autoRewind_ = true;
    QWidget* display_ = nullptr;
    TButtonSet visible_ = TButtonSet::all();
    TButtonSet enabled_ = TButtonSet::all();
    TButtonSet colored_ = TButtonSet::all();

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

    int buttonWidth_ = 0;
    TMPBtnType focused_ = btPlay;
    TMPBtnType current_ = btPlay;
    bool pressing_ = false;
    bool pressedLook_ = false;
    QRect pressedRect_;
    bool inLayout_ = false;
    // What assistive tools were last told of each button.
    TButtonSet announcedAvailable_;
    TButtonSet announcedVisible_ = TButtonSet::all();
};

// playback/: the transport bar (TMediaPlayer with its layout, glyphs and button rules), the
// open-file dialog component the Start button's handler uses, and the device error type.
//
// TMediaPlayer: the nine-button transport bar and the device it drives. The bar lays out,
// paints and takes mouse, keyboard and assistive input; what its buttons and device methods
// do to the device is DeviceCommands', which it owns and forwards to.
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
#include "DeviceCommands.h"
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

class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // --- settings
    QString FileName() const { return device_.fileName; }
    void setFileName(const QString& name) { device_.fileName = name; }
    TMPDeviceTypes DeviceType() const { return device_.deviceType; }
    void setDeviceType(TMPDeviceTypes t) { device_.deviceType = t; }
    bool Shareable() const { return device_.shareable; }
    void setShareable(bool on) { device_.shareable = on; }
    bool AutoOpen() const { return autoOpen_; }
    void setAutoOpen(bool on) { autoOpen_ = on; }
    bool AutoEnable() const { return device_.autoEnable; }
    void setAutoEnable(bool on);
    bool AutoRewind() const { return device_.autoRewind; }
    void setAutoRewind(bool on) { device_.autoRewind = on; }
    QWidget* Display() const { return display_; }
    void setDisplay(QWidget* w) { display_ = w; }
    TButtonSet VisibleButtons() const { return visible_; }
    void setVisibleButtons(TButtonSet s);
    TButtonSet EnabledButtons() const { return enabled_; }
    void setEnabledButtons(TButtonSet s);
    TButtonSet ColoredButtons() const { return colored_; }
    void setColoredButtons(TButtonSet s);

    // --- requests for the next device command
    void setNotify(bool value) { device_.setNotify(value); }
    void setWait(bool value) { device_.setWait(value); }
    const CommandRequests& requests() const { return device_.requests(); }
    void setStartPos(std::uint32_t pos) { device_.setStartPos(pos); }
    void setEndPos(std::uint32_t pos) { device_.setEndPos(pos); }

    // --- device
    void Open() { device_.Open(); }
    void Close() { device_.Close(); }
    void Play() { device_.Play(); }
    void Pause() { device_.Pause(); }
    void Resume() { device_.Resume(); }
    void Stop() { device_.Stop(); }
    void Next();
    void Previous();
    void Step() { device_.Step(); }
    void Back() { device_.Back(); }
    void StartRecording() { device_.StartRecording(); }
    void Eject() { device_.Eject(); }
    void Rewind() { device_.Rewind(); }

    std::uint32_t Length() { return device_.Length(); }
    std::uint32_t Position() { return device_.Position(); }
    std::uint32_t Tracks() { return device_.Tracks(); }
    std::uint32_t TimeFormat() { return device_.TimeFormat(); }
    std::uint32_t TrackPosition(std::uint32_t track) { return device_.TrackPosition(track); }
    TMPModes Mode() { return device_.Mode(); }

    bool deviceOpen() const { return device_.deviceOpen(); }
    media::MCIDEVICEID DeviceID() const { return device_.DeviceID(); }
    media::MCIERROR Error() const { return device_.Error(); }
    const DeviceCaps& Capabilities() const { return device_.Capabilities(); }
    TButtonSet autoEnabledButtons() const { return device_.autoEnabledButtons(); }
    std::int32_t stepCount() const { return device_.stepCount(); }
    TMPNotifyValues NotifyValue() const { return device_.NotifyValue(); }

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
    void adjustLayout();
    void press(int x);
    void completeClick();
    void runClick();
    void setFocusedButton(TMPBtnType kind);
    void announceFocusedButton();
    void announceButtonStates();
    void showButtonStates();

    std::unique_ptr<MPGlyphs> glyphs_;
    DeviceCommands device_;

    bool autoOpen_ = false;
    QWidget* display_ = nullptr;
    TButtonSet visible_ = TButtonSet::all();
    TButtonSet enabled_ = TButtonSet::all();
    TButtonSet colored_ = TButtonSet::all();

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

#include "TMediaPlayer.h"

#include "AccessibleBar.h"
#include "Exception.h"
#include "MPGlyphs.h"
#include "PlaybackLog.h"

#include <QAccessible>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

using namespace media;

namespace {

constexpr std::uint32_t kQueryFlags = MCI_WAIT | MCI_STATUS_ITEM;
constexpr std::uint32_t kCapsFlags = MCI_WAIT | MCI_GETDEVCAPS_ITEM;

// Positions in the tracks format pack track, minutes, seconds and frames into one byte each.
constexpr std::uint32_t tmsfTrack(std::uint32_t pos) { return pos & 0xFF; }
constexpr std::uint32_t tmsfMinuteSecond(std::uint32_t pos) { return (pos >> 8) & 0xFFFF; }

}  // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent), glyphs_(std::make_unique<MPGlyphs>())
{
    // Tab reaches the bar, a click never takes the focus from the control that has it.
    setFocusPolicy(Qt::TabFocus);
    installBarAccessibility();
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(240, 30);
    adjustLayout();
}

TMediaPlayer::~TMediaPlayer()
{
    if (deviceId_ != 0)
        mci().close(deviceId_, MCI_WAIT, this);
}

// ---------------------------------------------------------------- settings

void TMediaPlayer::setAutoEnable(bool on)
{
    autoEnable_ = on;
    update();
    announceButtonStates();
}

void TMediaPlayer::setVisibleButtons(TButtonSet s)
{
    visible_ = s;
    adjustLayout();
    update();
    announceButtonStates();
}

void TMediaPlayer::setEnabledButtons(TButtonSet s)
{
    enabled_ = s;
    update();
    announceButtonStates();
}

void TMediaPlayer::setColoredButtons(TButtonSet s)
{
    colored_ = s;
    update();
}

void TMediaPlayer::setStartPos(std::uint32_t pos)
{
    startValue_ = pos;
    startPos_.request(true);
}

void TMediaPlayer::setEndPos(std::uint32_t pos)
{
    endValue_ = pos;
    endPos_.request(true);
}

// ---------------------------------------------------------------- device: open and close

void TMediaPlayer::Open()
{
    if (deviceOpen_)
        Close();

    std::uint32_t flags = takeWaitRuleFlags(requests_);
    MciOpenParams params;
    if (!fileName_.isEmpty()) {
        flags |= MCI_OPEN_ELEMENT;
        // The layer gets the name as the file system spells it: a plain path, any length.
        params.element = QFile::encodeName(fileName_).toStdString();
    }
    if (deviceType_ != dtAutoSelect) {
        flags |= MCI_OPEN_TYPE;
        params.deviceType = deviceTypeName(deviceType_);
    }
    if (shareable_)
        flags |= MCI_OPEN_SHAREABLE;

    MCIDEVICEID id = 0;
    lastError_ = mci().open(flags, params, this, &id);
    if (lastError_ != 0) {
        const auto text = mci().errorText(lastError_);
        throw EMCIDeviceError(text ? QString::fromStdString(*text) : QStringLiteral("Unknown error code"));
    }
    deviceOpen_ = true;
    deviceId_ = id;

    stepCount_ = static_cast<std::int32_t>(Length() / 10);

    DeviceCaps caps;
    caps.canPlay = capability(MCI_GETDEVCAPS_CAN_PLAY) != 0;
    caps.canRecord = capability(MCI_GETDEVCAPS_CAN_RECORD) != 0;
    caps.canEject = capability(MCI_GETDEVCAPS_CAN_EJECT) != 0;
    caps.hasVideo = capability(MCI_GETDEVCAPS_HAS_VIDEO) != 0;
    caps.canStep = deviceTypeCanStep(capability(MCI_GETDEVCAPS_DEVICE_TYPE));
    caps_ = caps;

    // Display is never routed: the layer shows the picture in a window of its own.

    if (deviceType_ == dtCDAudio || deviceType_ == dtVideodisc)
        lastError_ = mci().set(deviceId_, MCI_WAIT | MCI_SET_TIME_FORMAT, this, MCI_FORMAT_TMSF);

    TButtonSet set = enabledAfterOpen(caps_);
    if (Mode() == mpPlaying)
        set = afterPlaying(set);
    setAutoEnabled(set);
}

void TMediaPlayer::Close()
{
    if (deviceId_ == 0)
        return;
    const std::uint32_t flags = takeWaitRuleFlags(requests_);
    lastError_ = mci().close(deviceId_, flags, this);
    if (lastError_ != 0)
        return;
    deviceOpen_ = false;
    deviceId_ = 0;
    setAutoEnabled({});
}

// ---------------------------------------------------------------- device: queries

void TMediaPlayer::requireDevice() const
{
    if (!deviceOpen_)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

std::uint32_t TMediaPlayer::query(std::uint32_t item, bool record)
{
    std::uint32_t value = 0;
    const MCIERROR err = mci().status(deviceId_, kQueryFlags, item, 0, &value);
    if (record)
        lastError_ = err;
    return err == 0 ? value : 0;
}

std::uint32_t TMediaPlayer::capability(std::uint32_t item)
{
    std::uint32_t value = 0;
    lastError_ = mci().getDevCaps(deviceId_, kCapsFlags, item, &value);
    return lastError_ == 0 ? value : 0;
}

std::uint32_t TMediaPlayer::Length()
{
    requireDevice();
    return query(MCI_STATUS_LENGTH, true);
}

std::uint32_t TMediaPlayer::Position() { return query(MCI_STATUS_POSITION, true); }

std::uint32_t TMediaPlayer::Tracks()
{
    requireDevice();
    return query(MCI_STATUS_NUMBER_OF_TRACKS, true);
}

std::uint32_t TMediaPlayer::TimeFormat()
{
    requireDevice();
    return query(MCI_STATUS_TIME_FORMAT, true);
}

std::uint32_t TMediaPlayer::TrackPosition(std::uint32_t track)
{
    std::uint32_t value = 0;
    const MCIERROR err = mci().status(deviceId_, kQueryFlags | MCI_TRACK, MCI_STATUS_POSITION, track, &value);
    return err == 0 ? value : 0;
}

TMPModes TMediaPlayer::Mode()
{
    const std::uint32_t m = query(MCI_STATUS_MODE, true);
    if (m < MCI_MODE_NOT_READY || m > MCI_MODE_OPEN)
        return mpNotReady;
    return static_cast<TMPModes>(m - MCI_MODE_NOT_READY);
}

// ---------------------------------------------------------------- device: commands

std::uint32_t TMediaPlayer::takePositionFlags()
{
    std::uint32_t flags = 0;
    if (startPos_.pending)
        flags |= MCI_FROM;
    if (endPos_.pending)
        flags |= MCI_TO;
    startPos_.pending = false;
    endPos_.pending = false;
    return flags;
}

void TMediaPlayer::playFlagged()
{
    const std::uint32_t flags = takeNotifyRuleFlags(requests_) | takePositionFlags();
    lastError_ = mci().play(deviceId_, flags, this, startValue_, endValue_);
}

void TMediaPlayer::recordFlagged()
{
    const std::uint32_t flags = takeNotifyRuleFlags(requests_) | takePositionFlags();
    lastError_ = mci().record(deviceId_, flags, this, startValue_, endValue_);
}

void TMediaPlayer::Play()
{
    requireDevice();
    if (autoRewind_ && Position() == Length() && !startPos_.pending && !endPos_.pending)
        Rewind();
    playFlagged();
}

void TMediaPlayer::Rewind()
{
    requireDevice();
    mci().seek(deviceId_, MCI_WAIT | MCI_SEEK_TO_START, this, 0);
}

void TMediaPlayer::Pause()
{
    requireDevice();
    switch (Mode()) {
    case mpPlaying:
        lastError_ = mci().pause(deviceId_, takeWaitRuleFlags(requests_), this);
        return;
    case mpPaused:
        Resume();
        if (lastError_ != 0)
            Play();
        return;
    case mpNotReady:
    case mpStopped:
    case mpRecording:
    case mpSeeking:
    case mpOpen:
        return;
    }
}

void TMediaPlayer::Resume()
{
    requireDevice();
    lastError_ = mci().resume(deviceId_, peekResumeFlags(requests_), this);
    if (lastError_ == 0)
        consumeRequests(requests_);
}

void TMediaPlayer::Stop()
{
    requireDevice();
    lastError_ = mci().stop(deviceId_, takeWaitRuleFlags(requests_), this);
}

void TMediaPlayer::seekTo(std::uint32_t flags, std::uint32_t to)
{
    lastError_ = mci().seek(deviceId_, flags, this, to);
}

std::uint32_t TMediaPlayer::trackTarget(bool forward)
{
    const std::uint32_t pos = Position();
    const std::uint32_t track = tmsfTrack(pos);
    if (forward) {
        const std::uint32_t tracks = Tracks();
        return TrackPosition(track < tracks ? track + 1 : tracks);
    }
    const std::uint32_t start = TrackPosition(track);
    if (track > 1 && tmsfMinuteSecond(pos) == tmsfMinuteSecond(start))
        return TrackPosition(track - 1);
    return start;
}

void TMediaPlayer::Next()
{
    requireDevice();
    seekOrPlayTrack(true);
}

void TMediaPlayer::Previous()
{
    requireDevice();
    seekOrPlayTrack(false);
}

void TMediaPlayer::seekOrPlayTrack(bool forward)
{
    const std::uint32_t flags = takeWaitRuleFlags(requests_);
    if (TimeFormat() != MCI_FORMAT_TMSF) {
        seekTo(flags | (forward ? MCI_SEEK_TO_END : MCI_SEEK_TO_START), 0);
        return;
    }
    const std::uint32_t target = trackTarget(forward);
    if (Mode() == mpPlaying) {
        // A playing device goes on playing from the track's start.
        setStartPos(target);
        Play();
        current_ = btPlay;
        return;
    }
    seekTo(flags | MCI_TO, target);
}

void TMediaPlayer::stepBy(std::uint32_t direction)
{
    const std::uint32_t flags = takeWaitRuleFlags(requests_) | MCI_ANIM_STEP_FRAMES | direction;
    lastError_ = mci().step(deviceId_, flags, this, static_cast<std::uint32_t>(stepCount_));
}

void TMediaPlayer::Step()
{
    requireDevice();
    if (!caps_.hasVideo)
        return;
    if (autoRewind_ && Position() == Length())
        Rewind();
    stepBy(0);
}

void TMediaPlayer::Back()
{
    requireDevice();
    if (!caps_.hasVideo)
        return;
    stepBy(MCI_ANIM_STEP_REVERSE);
}

void TMediaPlayer::StartRecording()
{
    requireDevice();
    recordFlagged();
}

void TMediaPlayer::Eject()
{
    requireDevice();
    if (!caps_.canEject)
        return;
    lastError_ = mci().set(deviceId_, takeWaitRuleFlags(requests_) | MCI_SET_DOOR_OPEN, this, 0);
}

void TMediaPlayer::runCommand(TMPBtnType button)
{
    qCDebug(lcPlayback, "button %s on device %u", buttonName(button), unsigned(deviceId_));
    switch (button) {
    case btPlay: Play(); return;
    case btPause: Pause(); return;
    case btStop: Stop(); return;
    case btNext: Next(); return;
    case btPrev: Previous(); return;
    case btStep: Step(); return;
    case btBack: Back(); return;
    case btRecord: StartRecording(); return;
    case btEject: Eject(); return;
    }
}

void TMediaPlayer::runClick()
{
    bool doDefault = true;
    emit Click(this, current_, doDefault);
    if (!doDefault)
        return;
    runCommand(current_);
    emit PostClick(this, current_);
}

// ---------------------------------------------------------------- enabled set

void TMediaPlayer::setAutoEnabled(TButtonSet s)
{
    autoEnabled_ = s;
    update();
    announceButtonStates();
}

void TMediaPlayer::applyAutoEnable(TMPBtnType button)
{
    setAutoEnabled(afterClick(autoEnabled_, button, caps_));
}

bool TMediaPlayer::buttonActive(TMPBtnType kind) const
{
    return autoEnable_ ? autoEnabled_.contains(kind) : enabled_.contains(kind);
}

// ---------------------------------------------------------------- notices

bool TMediaPlayer::event(QEvent* e)
{
    if (e->type() == MciNotifyEvent::eventType()) {
        handleNotice(*static_cast<MciNotifyEvent*>(e));
        return true;
    }
    if (!dispatchHandlerError)
        return QWidget::event(e);
    // The input handlers raise EMCIDeviceError; Qt's frames above this one cannot be unwound,
    // so the error goes to the application's dispatch point from here.
    try {
        return QWidget::event(e);
    } catch (...) {
        dispatchHandlerError(std::current_exception());
        return true;
    }
}

void TMediaPlayer::handleNotice(const MciNotifyEvent& notice)
{
    if (autoEnable_ && Mode() == mpStopped)
        setAutoEnabled(afterStopped(autoEnabled_, caps_));
    switch (notice.notifyValue()) {
    case MCI_NOTIFY_SUCCESSFUL: notifyValue_ = nvSuccessful; break;
    case MCI_NOTIFY_SUPERSEDED: notifyValue_ = nvSuperseded; break;
    case MCI_NOTIFY_ABORTED: notifyValue_ = nvAborted; break;
    case MCI_NOTIFY_FAILURE: notifyValue_ = nvFailure; break;
    default: break;
    }
    qCDebug(lcPlayback, "notice 0x%x from device %u", unsigned(notice.notifyValue()), unsigned(notice.device()));
    emit stateChanged();
    emit Notify(this);
}

// ---------------------------------------------------------------- geometry

QSize TMediaPlayer::minimumButtonSize() const { return glyphs_->minimumButton(); }

void TMediaPlayer::adjustLayout()
{
    if (inLayout_)
        return;
    const QSize minButton = glyphs_->minimumButton();
    const BarLayout l = layoutBar({width(), height()}, visible_, {minButton.width(), minButton.height()});
    buttonWidth_ = l.buttonWidth;
    if (l.wanted == BarSize{width(), height()})
        return;
    inLayout_ = true;
    resize(l.wanted.width, l.wanted.height);
    inLayout_ = false;
    // The resize may have changed the width the buttons share.
    buttonWidth_ = layoutBar({width(), height()}, visible_, {minButton.width(), minButton.height()}).buttonWidth;
}

void TMediaPlayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    adjustLayout();
}

QSize TMediaPlayer::sizeHint() const
{
    const QSize minButton = glyphs_->minimumButton();
    const BarLayout l = layoutBar({width(), height()}, visible_, {minButton.width(), minButton.height()});
    return {l.wanted.width, l.wanted.height};
}

QRect TMediaPlayer::buttonRect(TMPBtnType kind) const
{
    int k = 0;
    for (auto b : kAllButtons) {
        if (!visible_.contains(b))
            continue;
        if (b == kind)
            return QRect(QPoint(buttonLeft(k, buttonWidth_), 0), QPoint(buttonLeft(k, buttonWidth_) + buttonWidth_ - 1, height() - 1));
        ++k;
    }
    return {};
}

// ---------------------------------------------------------------- painting

void TMediaPlayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Glyphs drawn for the pixels they land on: the screen's, or an image's when rendered.
    glyphs_->setDevicePixelRatio(p.paintEngine()->paintDevice()->devicePixelRatioF());
    const QPalette& pal = palette();
    const QColor frame = pal.color(QPalette::Shadow);
    const QColor face = pal.color(QPalette::Button);
    const QColor highlight = pal.color(QPalette::Light);
    const QColor shadow = pal.color(QPalette::Dark);
    const int h = height();
    const int bw = buttonWidth_;

    p.fillRect(rect(), face);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width() - 1, h - 1);

    int k = 0;
    for (auto kind : kAllButtons) {
        if (!visible_.contains(kind))
            continue;
        const int x = buttonLeft(k++, bw);
        const bool pressedLook = pressedLook_ && kind == current_;

        p.setPen(frame);
        p.setBrush(face);
        p.drawRect(x, 0, bw - 1, h - 1);
        if (pressedLook) {
            p.setPen(shadow);
            p.drawLine(x + 1, 1, x + 1, h - 2);
            p.drawLine(x + 1, 1, x + bw - 2, 1);
        } else {
            p.setPen(highlight);
            p.drawLine(x + 1, 1, x + 1, h - 3);
            p.drawLine(x + 1, 1, x + bw - 3, 1);
            p.setPen(shadow);
            p.drawLine(x + bw - 2, 1, x + bw - 2, h - 2);
            p.drawLine(x + 1, h - 2, x + bw - 2, h - 2);
        }

        const bool on = isEnabled() && buttonActive(kind);
        const GlyphLook look = !on ? GlyphLook::Disabled : colored_.contains(kind) ? GlyphLook::Colored : GlyphLook::Enabled;
        const QSize glyph = glyphs_->size(look, kind);
        const int shift = pressedLook ? 1 : 0;
        p.drawPixmap(x + bw / 2 - glyph.width() / 2 + shift, h / 2 - glyph.height() / 2 + shift, glyphs_->pixmap(look, kind));

        if (hasFocus() && kind == focused_) {
            QPen dots(pal.color(QPalette::WindowText));
            dots.setStyle(Qt::DotLine);
            p.setPen(dots);
            p.setBrush(Qt::NoBrush);
            p.drawRect(x + 3 + shift, 3 + shift, bw - 7, h - 7);
        }
    }
}

void TMediaPlayer::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    repaint();
    announceFocusedButton();
}

void TMediaPlayer::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    repaint();
}

void TMediaPlayer::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        announceButtonStates();
}

// ---------------------------------------------------------------- assistive tools

void TMediaPlayer::setFocusedButton(TMPBtnType kind)
{
    if (kind == focused_)
        return;
    focused_ = kind;
    if (hasFocus())
        announceFocusedButton();
}

void TMediaPlayer::announceFocusedButton()
{
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(accessibleIndex(focused_));
    announceToAssistiveTools(&event);
}

void TMediaPlayer::announceButtonStates()
{
    TButtonSet available;
    for (auto kind : kAllButtons)
        available.set(kind, isEnabled() && buttonActive(kind));
    for (auto kind : kAllButtons) {
        QAccessible::State changed;
        changed.disabled = available.contains(kind) != announcedAvailable_.contains(kind);
        changed.invisible = visible_.contains(kind) != announcedVisible_.contains(kind);
        if (!changed.disabled && !changed.invisible)
            continue;
        QAccessibleStateChangeEvent event(this, changed);
        event.setChild(accessibleIndex(kind));
        announceToAssistiveTools(&event);
    }
    announcedAvailable_ = available;
    announcedVisible_ = visible_;
    emit stateChanged();
}

// ---------------------------------------------------------------- mouse

void TMediaPlayer::press(int x)
{
    const auto hit = hitButton(x, visible_, buttonWidth_);
    if (!hit || !buttonActive(hit->button))
        return;
    current_ = hit->button;
    setFocusedButton(hit->button);
    pressedRect_ = QRect(hit->left, 0, buttonWidth_, height());
    pressing_ = true;
    pressedLook_ = true;
    repaint();
}

void TMediaPlayer::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    press(static_cast<int>(e->position().x()));
}

void TMediaPlayer::mouseDoubleClickEvent(QMouseEvent* e)
{
    mousePressEvent(e);
}

void TMediaPlayer::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressing_)
        return;
    const bool inside = pressedRect_.contains(e->position().toPoint());
    if (inside == pressedLook_)
        return;
    pressedLook_ = inside;
    repaint();
}

void TMediaPlayer::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool click = pressing_ && pressedLook_;
    pressing_ = false;
    if (!click)
        return;
    pressedLook_ = false;
    repaint();
    completeClick();
}

void TMediaPlayer::completeClick()
{
    runClick();
    if (autoEnable_ && lastError_ == 0 && deviceOpen_)
        applyAutoEnable(current_);
    emit stateChanged();
}

void TMediaPlayer::pressButton(TMPBtnType kind)
{
    // While the mouse holds a button down, its release decides what runs.
    if (pressing_ || !isEnabled() || !visible_.contains(kind) || !buttonActive(kind))
        return;
    current_ = kind;
    setFocusedButton(kind);
    update();
    completeClick();
}

// ---------------------------------------------------------------- keyboard

void TMediaPlayer::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const TMPBtnType next = neighbourButton(focused_, e->key() == Qt::Key_Left ? -1 : 1, visible_);
        if (next != focused_) {
            setFocusedButton(next);
            repaint();
        }
        return;
    }
    case Qt::Key_Space:
        if (!enabled_.contains(focused_))
            return;
        current_ = focused_;
        runClick();
        if (autoEnable_)
            applyAutoEnable(current_);
        emit stateChanged();
        return;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
}

#include "TMediaPlayer.h"

#include "AccessibleBar.h"
#include "Exception.h"
#include "MPGlyphs.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

using namespace media;

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent), glyphs_(std::make_unique<MPGlyphs>()), device_(this, [this] { showButtonStates(); })
{
    // Tab reaches the bar, a click never takes the focus from the control that has it.
    setFocusPolicy(Qt::TabFocus);
    installBarAccessibility();
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(240, 30);
    adjustLayout();
}

// device_ closes the device on its way out.
TMediaPlayer::~TMediaPlayer() = default;

// ---------------------------------------------------------------- settings

void TMediaPlayer::setAutoEnable(bool on)
{
    device_.autoEnable = on;
    showButtonStates();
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

// ---------------------------------------------------------------- device

void TMediaPlayer::Next()
{
    if (device_.Next() == btPlay)
        current_ = btPlay;
}

void TMediaPlayer::Previous()
{
    if (device_.Previous() == btPlay)
        current_ = btPlay;
}

void TMediaPlayer::runClick()
{
    bool doDefault = true;
    emit Click(this, current_, doDefault);
    if (!doDefault)
        return;
    current_ = device_.runButton(current_);
    emit PostClick(this, current_);
}

// ---------------------------------------------------------------- enabled set

void TMediaPlayer::showButtonStates()
{
    update();
    announceButtonStates();
}

bool TMediaPlayer::buttonActive(TMPBtnType kind) const
{
    return AutoEnable() ? autoEnabledButtons().contains(kind) : enabled_.contains(kind);
}

// ---------------------------------------------------------------- notices

bool TMediaPlayer::event(QEvent* e)
{
    if (e->type() == MciNotifyEvent::eventType()) {
        device_.handleNotice(*static_cast<MciNotifyEvent*>(e));
        emit stateChanged();
        emit Notify(this);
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
    if (AutoEnable() && Error() == 0 && deviceOpen())
        device_.applyAutoEnable(current_);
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
        // Space and a click follow different rules, and the bar keeps both as it has always
        // had them, since programs built on it see the difference. A click goes through the
        // look, because the mouse can only aim at what is drawn: it needs the button drawn
        // enabled, and changes the look only after a command that worked on an open device.
        // Space goes to the focused button, drawn enabled or not: it asks EnabledButtons
        // alone and changes the look whatever the command did. Before any open it is thus
        // the one input that brings "No MCI device open" to the error box.
        if (!enabled_.contains(focused_))
            return;
        current_ = focused_;
        runClick();
        if (AutoEnable())
            device_.applyAutoEnable(current_);
        emit stateChanged();
        return;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
}

/*
 * Asks the desktop over D-Bus to keep the screen on, trying the portal, the screen saver service
 * and the session manager in turn. setWanted records the wish and request sends an asynchronous
 * call, whose reply ends in granted or in refused, which moves on to the next service. Because the
 * wish can change while a call is under way, both look at wanted_ again. held_ names the service
 * that accepted, and release uses it to choose the matching withdrawal.
 */
#include "BusIdleInhibitor.h"

#include "DesktopLog.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace desktop {

namespace {

const QString kReason = QStringLiteral("Afspiller video");
const QString kApplication = QStringLiteral("Video");
constexpr std::uint32_t kIdleFlag = 8;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");

const char* name(BusIdleInhibitor::Via via)
{
    switch (via) {
    case BusIdleInhibitor::Via::Portal: return "the desktop portal";
    case BusIdleInhibitor::Via::ScreenSaver: return "org.freedesktop.ScreenSaver";
    case BusIdleInhibitor::Via::SessionManager: return "org.gnome.SessionManager";
    }
    return "?";
}

// The order of fallback; nullopt ends the chain.
std::optional<BusIdleInhibitor::Via> after(BusIdleInhibitor::Via via)
{
    switch (via) {
    case BusIdleInhibitor::Via::Portal: return BusIdleInhibitor::Via::ScreenSaver;
    case BusIdleInhibitor::Via::ScreenSaver: return BusIdleInhibitor::Via::SessionManager;
    case BusIdleInhibitor::Via::SessionManager: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// The subscription leaves the object path empty, which matches any request object, since the path
// is known only once the portal has replied. portalResponse therefore compares paths itself.
BusIdleInhibitor::BusIdleInhibitor(const QDBusConnection& bus, std::function<std::uint32_t()> windowId,
                                   QObject* parent)
    : QObject(parent), bus_(bus), windowId_(std::move(windowId))
{
    // The portal says that a request failed after it accepted it (its back end refused) with a
    // Response on the request object.
    bus_.connect(kPortalService, QString(), kPortalRequest, QStringLiteral("Response"), this,
                 SLOT(portalResponse(QDBusMessage)));
}

BusIdleInhibitor::~BusIdleInhibitor()
{
    wanted_ = false;
    // Waits for the withdrawal, at most a second, so that it is sent before the object is gone.
    release(true);
}

void BusIdleInhibitor::setWanted(bool wanted)
{
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    // One call at a time: switching on, off and on again while a call is pending sends nothing
    // new, and the reply to the first call is simply kept.
    if (wanted_ && !held_ && !requesting_)
        request(Via::Portal);
    else if (!wanted_)
        release(false);
}

void BusIdleInhibitor::request(Via via)
{
    const std::uint32_t window = windowId_ ? windowId_() : 0;
    QDBusMessage call;
    switch (via) {
    case Via::Portal: {
        call = QDBusMessage::createMethodCall(kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Inhibit"),
                                              QStringLiteral("Inhibit"));
        // Each portal request gets a token of its own, video1, then video2; the portal builds the
        // request object's path from it.
        const QVariantMap options{{QStringLiteral("reason"), kReason},
                                  {QStringLiteral("handle_token"), QStringLiteral("video%1").arg(++tokens_)}};
        // The window identifier is written in hexadecimal, so window 255 becomes x11:ff; without a
        // window it is an empty string.
        call << (window ? QStringLiteral("x11:%1").arg(window, 0, 16) : QString()) << kIdleFlag << options;
        break;
    }
    case Via::ScreenSaver:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << kApplication << kReason;
        break;
    case Via::SessionManager:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                              QStringLiteral("/org/gnome/SessionManager"),
                                              QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"));
        // D-Bus checks argument types as well as order, so the window and the flag must stay
        // unsigned 32-bit values.
        call << QStringLiteral("video") << window << kReason << kIdleFlag;
        break;
    }
    requesting_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, via](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared before the outcome is handled, because refused may start the next request, which
        // sets it again.
        requesting_ = false;
        if (w->isError())
            refused(via, w->error());
        else
            granted(via, w->reply());
    });
}

void BusIdleInhibitor::granted(Via via, const QDBusMessage& reply)
{
    held_ = via;
    const QVariant answer = reply.arguments().value(0);
    // The portal identifies an accepted request by an object path, the other two services by a
    // number. Only the one belonging to held_ is meaningful.
    if (via == Via::Portal)
        handle_ = answer.value<QDBusObjectPath>().path();
    else
        cookie_ = answer.toUInt();
    qCDebug(lcDesktop, "the screen stays on: %s took the request", name(via));
    // The wish was withdrawn while the call was under way. release had nothing to withdraw then,
    // so it is done now.
    if (!wanted_)
        release(false);
}

void BusIdleInhibitor::refused(Via via, const QDBusError& error)
{
    qCDebug(lcDesktop, "%s did not take the request to keep the screen on: %s", name(via),
            qPrintable(error.message()));
    if (!wanted_)
        return;
    // When the last service refuses too, wanted_ stays true and nothing is retried; a new attempt,
    // from the portal again, takes setWanted(false) and then setWanted(true).
    if (const auto next = after(via)) {
        request(*next);
        return;
    }
    qCDebug(lcDesktop, "nothing on the session bus keeps the screen on; playing on");
}

void BusIdleInhibitor::portalResponse(const QDBusMessage& signal)
{
    // Skips signals for other request objects, and code 0, which reports success.
    if (held_ != Via::Portal || signal.path() != handle_ || signal.arguments().value(0).toUInt() == 0)
        return;
    qCDebug(lcDesktop, "the desktop portal dropped the request to keep the screen on");
    held_.reset();
    // Goes on from the service after the portal, which has just given the request up.
    if (wanted_ && !requesting_)
        request(Via::ScreenSaver);
}

void BusIdleInhibitor::release(bool wait)
{
    if (!held_)
        return;
    QDBusMessage call;
    switch (*held_) {
    case Via::Portal:
        call = QDBusMessage::createMethodCall(kPortalService, handle_, kPortalRequest, QStringLiteral("Close"));
        break;
    case Via::ScreenSaver:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << cookie_;
        break;
    // The method is spelled Uninhibit here but UnInhibit for the screen saver; D-Bus names are
    // case-sensitive.
    case Via::SessionManager:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                              QStringLiteral("/org/gnome/SessionManager"),
                                              QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Uninhibit"));
        call << cookie_;
        break;
    }
    qCDebug(lcDesktop, "the screen may go idle again: withdrawn from %s", name(*held_));
    // The call already carries the path or cookie, so the hold can be forgotten before sending,
    // and a second release does nothing.
    held_.reset();
    if (wait) {
        bus_.call(call, QDBus::Block, 1000);
        return;
    }
    bus_.asyncCall(call);
}

}  // namespace desktop

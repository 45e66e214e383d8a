/*
 * Forwards D-Bus property reads and method calls to the service. Reads are answered from the
 * watch's stored state, except the position, which is asked of the device during the call.
 * Commands go through ask(), which queues them, so the slot returns before a button is pressed;
 * Raise alone runs at once.
 */
#include "MprisAdaptors.h"

#include "MprisService.h"

namespace desktop {

// The service is both parent and target, so the adaptor is deleted with it and service_ needs no
// null check.
MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void MprisRootAdaptor::Raise() { service_->raise(); }
void MprisRootAdaptor::Quit() { service_->ask(MprisService::Request::Quit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }
qlonglong MprisPlayerAdaptor::position() const { return service_->positionUs(); }
bool MprisPlayerAdaptor::canGoNext() const { return service_->state().canNext; }
bool MprisPlayerAdaptor::canGoPrevious() const { return service_->state().canPrevious; }
// sendChanges() compares with this same function, so a read and a PropertiesChanged signal follow
// one rule.
bool MprisPlayerAdaptor::canPlay() const { return MprisService::canPlay(service_->state()); }
bool MprisPlayerAdaptor::canPause() const { return service_->state().canPause; }

void MprisPlayerAdaptor::Next() { service_->ask(MprisService::Request::Next); }
void MprisPlayerAdaptor::Previous() { service_->ask(MprisService::Request::Previous); }
void MprisPlayerAdaptor::Pause() { service_->ask(MprisService::Request::Pause); }
void MprisPlayerAdaptor::PlayPause() { service_->ask(MprisService::Request::PlayPause); }
void MprisPlayerAdaptor::Stop() { service_->ask(MprisService::Request::Stop); }
void MprisPlayerAdaptor::Play() { service_->ask(MprisService::Request::Play); }
// The bar has no way to go to a given time: CanSeek says so, and these do nothing.
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}
// Files are opened only through Start and its dialog.
void MprisPlayerAdaptor::OpenUri(const QString&) {}

}  // namespace desktop

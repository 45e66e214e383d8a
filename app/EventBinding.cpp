/*
 * Turns dynamic properties of the form and its descendants into live signal connections. For each
 * event property the signal is looked up on the component and the handler on the form, and a small
 * slot object keeps the handler's method index. When the signal fires, that object calls the
 * handler by index. A missing name throws in the middle of the walk, leaving the connections made
 * before it in place.
 */
#include "EventBinding.h"

#include "Application.h"
#include "Exception.h"

#include <QMetaMethod>
#include <QObject>

namespace {

const QByteArray eventPrefix = QByteArrayLiteral("event.");

class HandlerBinding : public QObject {
    Q_OBJECT
public:
    HandlerBinding(QObject* component, QObject* form, int handlerIndex)
        : QObject(component), component_(component), form_(form), handlerIndex_(handlerIndex)
    {
    }

public slots:
    void fire()
    {
        Application::runHandler([this] {
            QObject* sender = component_;
            // Qt's calling convention: slot 0 is for the return value, unused here, and slot 1
            // holds the address of the argument, hence the local copy.
            void* args[] = {nullptr, &sender};
            form_->qt_metacall(QMetaObject::InvokeMetaMethod, handlerIndex_, args);
        });
    }

private:
    QObject* component_;
    QObject* form_;
    int handlerIndex_;
};

// The signal of that name with the fewest parameters: the handler takes only the sender.
QMetaMethod findSignal(const QMetaObject* meta, const QByteArray& name)
{
    QMetaMethod best;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal || m.name() != name)
            continue;
        // A signal with a default argument is listed twice, as clicked(bool) and clicked(); the
        // second wins with 0 parameters against 1.
        if (!best.isValid() || m.parameterCount() < best.parameterCount())
            best = m;
    }
    return best;
}

void bindComponent(QObject* component, QObject* form)
{
    const QMetaMethod fire = HandlerBinding::staticMetaObject.method(
        HandlerBinding::staticMetaObject.indexOfSlot("fire()"));
    for (const QByteArray& property : component->dynamicPropertyNames()) {
        if (!property.startsWith(eventPrefix))
            continue;
        const QByteArray signalName = property.mid(eventPrefix.size());
        const QString handler = component->property(property).toString();
        const QMetaMethod signal = findSignal(component->metaObject(), signalName);
        if (!signal.isValid())
            throw EResNotFound(QStringLiteral("Event %1 of %2 not found")
                                   .arg(QString::fromLatin1(signalName), component->objectName()));
        // The lookup compares text, so a handler declaring its parameter as a derived type is not
        // found.
        const QByteArray signature = handler.toLatin1() + "(QObject*)";
        const int index = form->metaObject()->indexOfMethod(signature.constData());
        if (index < 0)
            throw EResNotFound(QStringLiteral("Handler %1 not found").arg(handler));
        auto* binding = new HandlerBinding(component, form, index);
        QObject::connect(component, signal, binding, fire);
    }
}

}  // namespace

void bindEvents(QObject* form)
{
    bindComponent(form, form);
    // The form's own bindings are already among these children; they carry no dynamic properties,
    // so nothing is bound to them.
    for (QObject* child : form->findChildren<QObject*>())
        bindComponent(child, form);
}

#include "EventBinding.moc"

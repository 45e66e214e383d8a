// Binds the handlers named in the window description to the components' signals.
//
// A component carries a dynamic property "event.<signal>" whose value is the name of a form
// method taking the sender (Q_INVOKABLE void Name(QObject* Sender)). Each binding calls that
// method with the component as sender, through Application::runHandler, so an exception from a
// handler never unwinds through Qt. GUI thread only; a binding is a child of its component.
#pragma once

class QObject;

// Throws EResNotFound when a named signal or handler does not exist.
void bindEvents(QObject* form);

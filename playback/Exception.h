// The program's error kinds. Handlers never catch: whatever escapes an event handler reaches
// the application's one dispatch point, which shows it in the error box (EAbort silently
// ends the handler and shows nothing).
#pragma once

#include <QString>

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The class name shown where an error's kind is named (the start-up failure box).
    virtual const char* className() const { return "Exception"; }

private:
    QString message_;
    std::string utf8_;
};

class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    const char* className() const override { return "EAbort"; }
};

class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
    const char* className() const override { return "EMCIDeviceError"; }
};

class EResNotFound : public Exception {
public:
    using Exception::Exception;
    const char* className() const override { return "EResNotFound"; }
};

// The application's one dispatch point, for a widget's own input handlers: Qt Widgets is built
// without unwinding cleanups, so an error must be caught in the widget's event() and handed
// here rather than thrown through Qt. Set by the application object; null without one.
inline void (*dispatchHandlerError)(std::exception_ptr error) = nullptr;

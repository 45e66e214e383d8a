// Application: the application object. Owns the main window, loads Qt's Danish texts, and is
// the one place where an error that escaped an event handler is reported (the error box).
//
// GUI thread only. Handlers catch nothing: an exception that leaves an event handler ends up in
// handleException, through runHandler (the form's handler bindings), through
// dispatchHandlerError (a widget's own input handlers, caught in its event()), or, as the last
// net, through notify(). The first two never let an exception unwind through Qt's frames; the
// net works, but Qt Widgets skips its own cleanups on the way (a small leak per error).
#pragma once

#include <QApplication>

#include <exception>
#include <utility>

class TVideoForm;
class QTranslator;

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Creates the main window, once the default fonts are settled (ProportionalFont.h):
    // VideoForm points at it before its constructor runs and is reset to null if construction
    // fails.
    void createForm();

    // Shows the main window centred and runs the event loop until it is closed; then
    // destroys the window. The result is the process's exit code.
    int run();

    // Ends the program the way closing the main window does (logoff, shutdown, kill): the
    // window closes, every event loop ends, boxes and dialogs included, and run() destroys the
    // window, which closes the device. Before run() has shown the window, the loop ends at once.
    void endAsIfClosed();

    // Cancels any mouse grab and shows the error box unless the error is EAbort.
    static void handleException(std::exception_ptr error);

    // Runs an event handler; whatever escapes it goes to handleException.
    template <class Handler>
    static void runHandler(Handler&& handler)
    {
        try {
            std::forward<Handler>(handler)();
        } catch (...) {
            handleException(std::current_exception());
        }
    }

private:
    QTranslator* translator_ = nullptr;
};

// The error box: the application title as caption, the stop icon, the message with the "."
// rule applied.
void showErrorBox(const QString& message);

// What the program does when start-up fails: the "Application Error" box (or standard error
// when there is no application object to show it with). The caller ends with exit code 1.
void reportStartupFailure(std::exception_ptr error);

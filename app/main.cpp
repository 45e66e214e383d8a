// Entry point: checks that there is a display, creates the application object and the main
// window, and runs until the window is closed or a termination signal asks the same. Exit code
// 0 after a normal end, 1 when start-up fails.
#include "Application.h"
#include "DesktopDpi.h"
#include "FontConfigWarmUp.h"
#include "RuntimeDirNotice.h"
#include "TerminationSignals.h"
#include "Utf8Locale.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// On a Wayland desktop the program runs through Xwayland, as an X program: the video window
// opens where we place it next to the main window and the main window keeps the focus and
// stays above it, which a Wayland client may not decide for itself. Qt would otherwise pick
// its Wayland platform there when installed. A platform the user names wins.
void preferX11()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

QtMessageHandler qtHandler = nullptr;

// Qt ends the process with abort() when no window system answers; we end it with 1, as any
// other failed start.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    qtHandler(type, context, message);
    if (type != QtFatalMsg)
        return;
    std::fputs("video: the window system could not be reached, so the window cannot be shown.\n", stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!haveDisplay()) {
        std::fputs("video: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n",
                   stderr);
        return 1;
    }

    preferX11();
    dropRuntimeDirNotice();

    // The window adapts its layout to the screen's pixels per inch itself (font first, controls
    // after it, the window's outer size kept); Qt's own scaling of everything would do it twice.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // One DPI for the whole program, the desktop's (see DesktopDpi.h); Qt reads it when the
    // application object is created.
    followDesktopDpi();

    // The titles are Danish whatever the user's locale; Qt applies the environment's locale
    // when the application object is made, so the character set is settled before that.
    useUtf8Locale();

    // The program takes no arguments; Qt is not offered any to interpret either.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("video"), nullptr};

    FontConfigWarmUp fonts;
    std::optional<Application> app;
    try {
        qtHandler = qInstallMessageHandler(startupMessages);
        app.emplace(qtArgc, qtArgv);
        qInstallMessageHandler(qtHandler);
        fonts.wait();
        TerminationSignals terminations;
        QObject::connect(&terminations, &TerminationSignals::received, &*app, [&app] { app->endAsIfClosed(); });
        app->createForm();
        return app->run();
    } catch (...) {
        reportStartupFailure(std::current_exception());
        return 1;
    }
}

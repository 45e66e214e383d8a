#include "Application.h"

#include "AccessibleModalDialog.h"
#include "ApplicationTitle.h"
#include "DesktopSession.h"
#include "ErrorBoxText.h"
#include "Exception.h"
#include "MessageBox.h"
#include "ModalWindowKeeper.h"
#include "ProportionalFont.h"
#include "VideoM.h"

#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <new>
#include <typeinfo>

namespace {

struct ErrorDescription {
    QString className;
    QString message;
    bool silent = false;
};

QString demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(type.name());
}

ErrorDescription describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort& e) {
        return {QString::fromLatin1(e.className()), e.message(), true};
    } catch (const Exception& e) {
        return {QString::fromLatin1(e.className()), e.message()};
    } catch (const std::exception& e) {
        return {demangled(typeid(e)), QString::fromLocal8Bit(e.what())};
    } catch (...) {
        return {QStringLiteral("Exception"), QStringLiteral("Unknown exception")};
    }
}

// Brings the main window to the front, and the box or dialog that blocks it in front of it.
void raiseMainWindow()
{
    if (!VideoForm)
        return;
    if (VideoForm->isMinimized())
        VideoForm->showNormal();
    VideoForm->raise();
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = VideoForm;
    front->raise();
    front->activateWindow();
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    dispatchHandlerError = &Application::handleException;
    setWindowIcon(QIcon(QStringLiteral(":/video/video.xpm")));
    ModalWindowKeeper::install(this);
    installDialogAccessibility();

    translator_ = new QTranslator(this);
    if (translator_->load(QLocale(QLocale::Danish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator_);
}

Application::~Application()
{
    dispatchHandlerError = nullptr;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

void Application::createForm()
{
    // Settled before the window takes the menu bar's font from it.
    keepDefaultFontsProportional();
    void* memory = ::operator new(sizeof(TVideoForm));
    VideoForm = static_cast<TVideoForm*>(memory);
    try {
        new (memory) TVideoForm();
    } catch (...) {
        VideoForm = nullptr;
        ::operator delete(memory);
        throw;
    }
}

int Application::run()
{
    // The program ends when its main window closes, whatever other top-level windows (the
    // video's own window) are still open.
    setQuitOnLastWindowClosed(false);
    VideoForm->installEventFilter(this);
    VideoForm->show();
    int code = 0;
    {
        // The screen stays on while a film plays and the desktop's media controls drive the bar;
        // what was asked of the desktop is withdrawn before the window and its device go.
        desktop::DesktopSession session(VideoForm->MediaPlayer, {&raiseMainWindow, [this] { endAsIfClosed(); }});
        code = exec();
    }
    delete VideoForm;
    VideoForm = nullptr;
    return code;
}

void Application::endAsIfClosed()
{
    if (VideoForm && VideoForm->isVisible()) {
        VideoForm->close();
        return;
    }
    QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    // The main window closes when nothing refused the close; the quit is posted so the loop
    // ends once it takes it.
    if (watched == VideoForm && event->type() == QEvent::Close)
        QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
    return QApplication::eventFilter(watched, event);
}

void Application::handleException(std::exception_ptr error)
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    const ErrorDescription d = describe(error);
    if (d.silent)
        return;
    try {
        showErrorBox(d.message);
    } catch (...) {
        // Nothing is left to show it with; say it where someone may still read it.
        std::fprintf(stderr, "%s\n", qUtf8Printable(errorBoxText(d.message)));
    }
}

void showErrorBox(const QString& message)
{
    showMessageBox(theApplicationTitle(), errorBoxText(message), MessageIcon::Stop);
}

void reportStartupFailure(std::exception_ptr error)
{
    const ErrorDescription d = describe(error);
    const QString module = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
    // A code address tells nobody anything under address-space randomisation; we do not record
    // where an error was raised, and say so with zero.
    const QString text = startupFailureText(d.className, module, 0, d.message);
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    try {
        showMessageBox(QStringLiteral("Application Error"), text, MessageIcon::Stop);
    } catch (...) {
        // Already reported on standard error.
    }
}

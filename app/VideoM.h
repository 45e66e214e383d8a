// app/: the program's window and its handlers (the Start button's flow among them), the
// application object with its one error dispatch point, message and error boxes, start-up.
//
// TVideoForm (unit VideoM): the program's one window, built from its stored description
// (VideoM.ui): the transport bar MediaPlayer, the Start button, the open-file dialog and the
// Info menu. Its behaviour is the seven handlers below; the description binds each component's
// event to its handler by name.
//
// GUI thread only. The form owns its ten components; the application object owns the form.
// Handlers catch nothing: errors reach the application's error box.
#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class TMediaPlayer;
class TOpenDialog;

class TVideoForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TVideoForm(QWidget* parent = nullptr);
    ~TVideoForm() override;

    TMediaPlayer* MediaPlayer = nullptr;
    QPushButton* StartButton = nullptr;
    TOpenDialog* OpenDialog = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Info1 = nullptr;
    QAction* Programmren1 = nullptr;
    QAction* Kontakt1 = nullptr;
    QAction* Hjemmeside1 = nullptr;
    QAction* Version1 = nullptr;
    QAction* Test1 = nullptr;

    Q_INVOKABLE void StartButtonClick(QObject* Sender);
    Q_INVOKABLE void MediaPlayerNotify(QObject* Sender);
    Q_INVOKABLE void Programmren1Click(QObject* Sender);
    Q_INVOKABLE void Kontakt1Click(QObject* Sender);
    Q_INVOKABLE void Hjemmeside1Click(QObject* Sender);
    Q_INVOKABLE void Version1Click(QObject* Sender);
    Q_INVOKABLE void Test1Click(QObject* Sender);

    // The area holding the controls; it scrolls when the window is too small for them.
    QScrollArea* clientArea() const { return clientArea_; }

private:
    template <class T>
    T* component(const char* name);
    void adaptToScreen();

    QScrollArea* clientArea_ = nullptr;
};

// The main window; set before its constructor runs, null again if construction fails.
extern TVideoForm* VideoForm;

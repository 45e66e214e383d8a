#include "VideoM.h"

#include "AccessKeys.h"
#include "ControlsExtent.h"
#include "engine/EngineLayer.h"
#include "EventBinding.h"
#include "Exception.h"
#include "FormLayout.h"
#include "FrameCentring.h"
#include "MessageBox.h"
#include "TMediaPlayer.h"
#include "TOpenDialog.h"
#include "ui_VideoM.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <cmath>

TVideoForm* VideoForm = nullptr;

TVideoForm::TVideoForm(QWidget* parent) : QMainWindow(parent)
{
    Ui::TVideoForm description;
    description.setupUi(this);

    MediaPlayer = component<TMediaPlayer>("MediaPlayer");
    StartButton = component<QPushButton>("StartButton");
    OpenDialog = new TOpenDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setFilter(property("OpenDialog.Filter").toString());
    MainMenu1 = component<QMenuBar>("MainMenu1");
    Info1 = component<QMenu>("Info1");
    Programmren1 = component<QAction>("Programmren1");
    Kontakt1 = component<QAction>("Kontakt1");
    Hjemmeside1 = component<QAction>("Hjemmeside1");
    Version1 = component<QAction>("Version1");
    Test1 = component<QAction>("Test1");
    clientArea_ = component<QScrollArea>("ClientArea");

    // The menu bar is drawn in the desktop's menu font, not in the window's.
    QFont menuFont = QApplication::font(MainMenu1);
    menuFont.setResolveMask(QFont::AllPropertiesResolved);
    MainMenu1->setFont(menuFont);

    adaptToScreen();
    bindEvents(this);
    AccessKeys::install(clientArea_->widget());
    FrameCentring::install(this, property("OuterSize").toSize());
}

TVideoForm::~TVideoForm() = default;

template <class T>
T* TVideoForm::component(const char* name)
{
    T* found = findChild<T*>(QLatin1String(name));
    if (!found)
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(QLatin1String(name)));
    return found;
}

// The description was laid out for a screen of PixelsPerInch on which "0" was TextHeight pixels
// high. The font follows this screen's pixels per inch, and the controls follow the font.
//
// The screen's pixels per inch is Qt's logical DPI: on X11 the entry point has made it the
// desktop's (Xft.dpi where set, else the X server's resolution; DesktopDpi.h), so the window's
// font, the menu bar's and the window manager's frame all agree on it.
//
// How high "0" is: QFontMetrics::height() (ascent + descent) of the window's font. Our
// rasteriser measures the stored font (Liberation Sans in place of Arial, bold, 13 pixels) one
// pixel shorter than the stored TextHeight, so the measurement is expressed in the stored
// font's units: the stored font at its stored size counts as exactly TextHeight.
void TVideoForm::adaptToScreen()
{
    const int storedPpi = property("PixelsPerInch").toInt();
    const int storedTextHeight = property("TextHeight").toInt();
    const int storedFontHeight = property("FontHeight").toInt();

    const QScreen* screen = this->screen();
    const int ppi = screen ? int(std::lround(screen->logicalDotsPerInchY())) : storedPpi;

    QFont stored = font();
    stored.setPixelSize(-storedFontHeight);
    QFont adapted = font();
    adapted.setPixelSize(-scaledFontHeight(storedFontHeight, ppi, storedPpi));
    setFont(adapted);

    const int textHeight = MulDiv(QFontMetrics(adapted).height(), storedTextHeight, QFontMetrics(stored).height());
    for (QWidget* control : {static_cast<QWidget*>(MediaPlayer), static_cast<QWidget*>(StartButton)})
        control->setGeometry(scaleControl(control->geometry(), textHeight, storedTextHeight));
    ControlsExtent::install(clientArea_->widget());
}

void TVideoForm::StartButtonClick(QObject* Sender)
{
    // The media libraries load while the user chooses a file: neither the window's start nor
    // a program that is only looked at pays for them.
    media::prepareEngine();
    if (!OpenDialog->Execute())
        return;
    MediaPlayer->setFileName(OpenDialog->FileName());
    MediaPlayer->Open();
    MediaPlayer->setNotify(true);
}

void TVideoForm::MediaPlayerNotify(QObject* Sender)
{
    showInformation(QStringLiteral("Afspilning afsluttet"));
}

void TVideoForm::Programmren1Click(QObject* Sender)
{
    showMessage(QStringLiteral("Dette program er lavet af Quorvik"));
}

void TVideoForm::Kontakt1Click(QObject* Sender)
{
    showMessage(QStringLiteral("Email : ") + QStringLiteral(VIDEO_CONTACT_EMAIL));
}

void TVideoForm::Hjemmeside1Click(QObject* Sender)
{
    showMessage(QStringLiteral("Husk at besøge min hjemmeside : ") + QStringLiteral(VIDEO_HOMEPAGE));
}

void TVideoForm::Version1Click(QObject* Sender)
{
    showMessage(QStringLiteral("Dette er en BETA-version"));
}

void TVideoForm::Test1Click(QObject* Sender)
{
    showMessage(QStringLiteral("Da det kun er mig selv, der har testet programmet kan der stadig godt være fejl "
                               "og mangler, skulle du finde nogle så send en besked til mig på adressen : ")
                + QStringLiteral(VIDEO_CONTACT_EMAIL));
}

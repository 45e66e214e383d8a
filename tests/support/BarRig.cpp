/*
 * Lays out the bar above a focused button in a shown window; open() names the file, opens it, then
 * switches notification on.
 */
#include "BarRig.h"

#include "TMediaPlayer.h"

BarRig::BarRig()
{
    window.resize(330, 90);
    player = new TMediaPlayer(&window);
    player->setGeometry(35, 16, 253, 30);
    start = new QPushButton(QStringLiteral("&Start"), &window);
    start->setGeometry(35, 52, 75, 25);
    window.show();
    window.activateWindow();
    start->setFocus();
}

void BarRig::open(const QString& path)
{
    player->setFileName(path);
    player->Open();
    player->setNotify(true);
}

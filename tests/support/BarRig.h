// The transport bar as the main window holds it, for the gui tests: a window with the bar at
// its place and a "&Start" button below it that has the focus, all on the scripted media
// layer. Tests that listen to the bar's signals or its accessible side build on it.
//
// Threads: GUI thread only; needs a QApplication. The rig owns the fake and the window.
#pragma once

#include "FakeMci.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

class TMediaPlayer;

struct BarRig {
    FakeMci fake;
    FakeMci::Installed installed{fake};
    QWidget window;
    TMediaPlayer* player = nullptr;
    QPushButton* start = nullptr;

    BarRig();
    BarRig(const BarRig&) = delete;
    BarRig& operator=(const BarRig&) = delete;

    // What StartButtonClick does after a confirmed choice.
    void open(const QString& path = QStringLiteral("/data/clip.avi"));
};

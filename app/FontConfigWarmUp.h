// Reads the font configuration on a thread of its own while Qt connects to the display.
// Reading it (some sixty files of rules and the font caches) is the largest part of showing
// a window with text that an empty window does not pay, and it depends on nothing Qt does
// first. The main thread waits for it before the first widget asks for a font, so the font
// database then finds the configuration loaded.
#pragma once

#include <thread>

class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    void wait();

private:
    std::thread thread_;
};

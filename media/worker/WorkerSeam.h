// A seam for tests of the layer's wait cap: a function every media thread calls before it
// opens its file and before each positioning, once per request (never per packet). A test
// makes it block to play a worker that stops answering, as a read from a hung network
// share would. Also the number of media threads still running, so such a test can wait for
// the threads it let go before it ends.
//
// Threads: set by a test's GUI thread; called by media threads.
#pragma once

#include <functional>

namespace media::seam {

// An empty function: nothing is called.
void setWorkerStall(std::function<void()> stall);
void workerStall();

// Called by the thread that looks for the last picture once it has its turn to decode, before
// it opens its file: a test makes it block to play a search that a busy machine starves of
// processor time.
void setTailStall(std::function<void()> stall);
void tailStall();

// Called by the thread that prepares the pictures of the next moves, before each picture it
// decodes: a test holds it there to close a device whose preparing is under way.
void setPrepareStall(std::function<void()> stall);
void prepareStall();

// Media threads (and their helper threads) started and not yet finished.
int liveWorkerThreads();
void workerThreadStarted();
void workerThreadFinished();

}  // namespace media::seam

#pragma once

// The main window idle as the tests run it, for the benchmarks that drive it (they link the
// windows themselves; the support library does not).

#include "ui/main/FileListDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace bench {

// Runs the event loop until no progress is under way and no refresh waits (at most maxMs),
// then lets the coalesced command states and paints run. False when it did not get there.
inline bool SettleWindow(CFileListDialog &window, int maxMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while ((window.isRefreshPosted() || window.IsBusy()) && clock.elapsed() < maxMs);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return !window.isRefreshPosted() && !window.IsBusy();
}

} // namespace bench

// For tests that drive the main window: let the GUI thread run until no job
// is left (the show handler and the job's synchronised calls need it).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/MainUnit.h"
#include "programming/ProgUnit.h"

namespace zelvanor::testing {

inline void WaitForMainFormJob() {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while ((MainForm->Status.Busy.load() || TProgThread::Running()) && clock.elapsed() < 10000);
    ASSERT_FALSE(MainForm->Status.Busy.load());
    QCoreApplication::processEvents();
}

}  // namespace zelvanor::testing

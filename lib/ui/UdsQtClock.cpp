#include "UdsQtClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>

void TdsQtClock::Sleep(int64_t milliseconds) {
    if (milliseconds <= 0)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        TdsSystemClock::Sleep(milliseconds);
        return;
    }
    QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    // Blocks in the event dispatcher until an event comes; the timer makes sure one comes at the deadline,
    // so the thread neither spins nor oversleeps.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, &wake, [] {});
    wake.start(static_cast<int>(std::min<int64_t>(milliseconds, INT32_MAX)));
    while (!deadline.hasExpired()) {
        if (!wake.isActive())
            wake.start(static_cast<int>(
                std::max<int64_t>(1, std::min<int64_t>(deadline.remainingTime(), INT32_MAX))));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

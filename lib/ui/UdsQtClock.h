#pragma once
// The Qt backend of the clock port: the system clock, whose sleep on the user-interface thread keeps the
// event loop running (the window paints, timers fire, keys are answered) until the time is up. On any
// other thread (the downloader's workers) a sleep is a plain sleep.
#include "UdsClock.h"

class TdsQtClock : public TdsSystemClock {
public:
    void Sleep(int64_t milliseconds) override;
};

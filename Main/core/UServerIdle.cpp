#include "UServerIdle.h"

#include "UGlobal.h"
#include "UQelPlatform.h"
#include "UdsClock.h"
#include "UdsDialogs.h"
#include "UdsStrUtils.h"

namespace {

constexpr int64_t kLimitSeconds = 1800;

} // namespace

TServerIdle* GetServerIdle() {
    // Lives until the process ends: the front end may set Cancelled at any moment.
    static TServerIdle* instance = new TServerIdle();
    return instance;
}

bool TServerIdle::WaitServerReady(TdsWindow* ownerWindow) {
    struct TBusyScope {
        bool& busy;
        explicit TBusyScope(bool& flag) : busy(flag) { busy = true; }
        ~TBusyScope() { busy = false; }
    } scope(Busy);
    // Each wait starts uncancelled: an Esc left over from an earlier wait must not end this one.
    Cancelled = false;

    const int64_t start = TdsClock::TickCount();
    int waitTime = 0;
    bool ready = CheckServerReady(ownerWindow, waitTime);
    if (ready || waitTime == -1)
        return ready;
    int64_t lastCheck = start;
    do {
        if (Cancelled) {
            Cancelled = false;
            return false;
        }
        int64_t now = TdsClock::TickCount();
        if ((now - lastCheck) / 1000 > waitTime) {
            ready = CheckServerReady(ownerWindow, waitTime);
            if (ready || waitTime == -1)
                return ready;
            lastCheck = now;
        }
        TdsClock::Wait(TdsClock::kWaitSlice);
    } while ((TdsClock::TickCount() - start) / 1000 <= kLimitSeconds);
    // The action ends here; the user must learn that it was the server's load, not an error of theirs.
    TdsDialogs::ShowWarning("服务器繁忙，已等待30分钟仍未就绪，请稍后再试！");
    return false;
}

bool TServerIdle::CheckServerReady(TdsWindow* ownerWindow, int& waitTime) {
    bool busy = true;
    int wait = 0;
    if (!Global->Platform->GetStatus(ownerWindow, busy, wait)) {
        waitTime = -1;
        // The request leaves 400 and 404 unreported (a server without the operation); the action still
        // ends, so it says why.
        const std::string& code = Global->Platform->StatusCode;
        if (code == "400" || code == "404")
            TdsDialogs::ShowError(TdsStrUtils::Format(
                "服务器不支持状态查询（HTTP %s），无法确认服务器是否就绪，请检查服务器地址是否正确！",
                {code}));
        return false;
    }
    waitTime = wait;
    return !busy;
}

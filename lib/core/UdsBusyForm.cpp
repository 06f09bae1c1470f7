/*
 * Keeps the busy-indicator state that front ends draw. Start records the text and mode, pushes the
 * wait cursor once, bumps a generation number and calls DoShow; StopBusy undoes all of it through
 * DoHide. Each start returns a TdsBusyScope holding its generation, so a scope only stops the
 * showing it began. g_shown lets TdsBusyLowered find the indicator to lower during a prompt.
 */
#include "UdsBusyForm.h"

#include "UdsApplication.h"
#include "UdsClock.h"
#include "UdsDialogs.h"

#include <cstdio>
#include <utility>

namespace {

// The indicator shown last (there is one per program; tests may make more). User-interface thread only.
TdsBusyForm* g_shown = nullptr;

} // namespace

TdsBusyScope::TdsBusyScope(TdsBusyScope&& other) noexcept
    : form_(std::exchange(other.form_, nullptr)), generation_(other.generation_) {}

TdsBusyScope& TdsBusyScope::operator=(TdsBusyScope&& other) noexcept {
    if (this != &other) {
        Stop();
        form_ = std::exchange(other.form_, nullptr);
        generation_ = other.generation_;
    }
    return *this;
}

void TdsBusyScope::Stop() {
    TdsBusyForm* form = std::exchange(form_, nullptr);
    // Example: a scope gets generation 3; a restart while shown makes it 4, so that scope's Stop
    // does nothing.
    if (form && form->Showing() && form->Generation() == generation_)
        form->StopBusy();
}

TdsBusyForm::~TdsBusyForm() {
    if (cursorPushed_)
        TdsApplication::PopWaitCursor();
    if (g_shown == this)
        g_shown = nullptr;
}

std::string TdsBusyForm::ComposeText(int textStyle, const std::string& text) {
    switch (textStyle) {
    case 1:
        return text + " ...";
    case 2:
        return text + ", 请稍候...";
    default:
        return text;
    }
}

TdsBusyScope TdsBusyForm::Start(TdsWindow* container, int animation, bool cancelAllowed, int textStyle,
                                const std::string& text, bool gauge) {
    // A restart while shown does not push again; StopBusy pops the single push.
    if (!cursorPushed_) {
        TdsApplication::PushWaitCursor();
        cursorPushed_ = true;
    }
    container_ = container;
    gauge_ = gauge;
    cancelled_ = false;
    percent_ = 0;
    text_ = ComposeText(textStyle, text);
    showing_ = true;
    lowered_ = 0;
    // Bumped before DoShow, so earlier scopes go stale even if this show fails.
    ++generation_;
    g_shown = this;
    try {
        DoShow(container, animation, cancelAllowed);
    } catch (...) {
        StopBusy();
        throw;
    }
    TdsBusyScope scope(this, generation_);
    TdsApplication::ProcessMessages();
    return scope;
}

TdsBusyScope TdsBusyForm::StartBusy(TdsWindow* container, int animation, bool cancelAllowed, int textStyle,
                                    const std::string& text) {
    TdsBusyScope scope = Start(container, animation, cancelAllowed, textStyle, text, false);
    // Very short operations still show the indicator visibly.
    TdsClock::Wait(200);
    return scope;
}

TdsBusyScope TdsBusyForm::StartProgress(TdsWindow* container, int animation, bool cancelAllowed,
                                        int textStyle, const std::string& text) {
    return Start(container, animation, cancelAllowed, textStyle, text, true);
}

void TdsBusyForm::SetProgress(int percent) {
    percent_ = percent;
    DoProgress(percent);
    TdsApplication::ProcessMessages();
}

void TdsBusyForm::StopBusy() {
    if (!showing_)
        return;
    if (gauge_)
        TdsClock::Wait(200); // let a full gauge be seen
    showing_ = false;
    // Reset so a pending TdsBusyLowered has nothing to raise.
    lowered_ = 0;
    if (g_shown == this)
        g_shown = nullptr;
    TdsWindow* container = std::exchange(container_, nullptr);
    // The container may be closing already; re-enabling its controls must not fail.
    try {
        DoHide(container);
    } catch (...) {
    }
    // The exchange makes the pop happen once even if StopBusy runs twice.
    if (std::exchange(cursorPushed_, false))
        TdsApplication::PopWaitCursor();
    TdsApplication::ProcessMessages();
}

void TdsBusyForm::Lower(bool lowered) {
    if (!showing_)
        return;
    // Counted so nesting reaches DoLower once: two lowerings take it 0→1 (DoLower(true)) and 1→2,
    // then 2→1 and 1→0 (DoLower(false)).
    lowered_ += lowered ? 1 : -1;
    if ((lowered && lowered_ == 1) || (!lowered && lowered_ == 0))
        DoLower(lowered);
}

// Binds to the indicator shown now; one started later is not lowered by this object.
TdsBusyLowered::TdsBusyLowered() : form_(g_shown) {
    if (form_)
        form_->Lower(true);
}

TdsBusyLowered::~TdsBusyLowered() {
    // Stopped or replaced meanwhile: nothing to raise again.
    if (form_ && form_ == g_shown && form_->lowered_ > 0) {
        try {
            form_->Lower(false);
        } catch (...) {
        }
    }
}

void TdsConsoleBusyForm::DoShow(TdsWindow*, int, bool) {
    if (!verbose_)
        return;
    // Text() is already composed by Start, so the style suffix is in the line.
    std::string line = "[busy] " + TdsConsoleDialogs::OneLine(Text()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

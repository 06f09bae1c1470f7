#pragma once
// The busy indicator port. Core code shows and hides it around single requests and copies; the front
// end decides what showing means (a pop-up window, a console line, a test record).
#include "UdsWindow.h"

#include <string>

class TdsBusyForm;

// What starting the indicator returns: it stops the indicator when it goes out of scope, on every path
// out (exceptions included), unless the indicator has been stopped or started again meanwhile.
class [[nodiscard]] TdsBusyScope {
public:
    TdsBusyScope() = default;
    TdsBusyScope(TdsBusyForm* form, unsigned generation) : form_(form), generation_(generation) {}
    TdsBusyScope(TdsBusyScope&& other) noexcept;
    TdsBusyScope& operator=(TdsBusyScope&& other) noexcept;
    ~TdsBusyScope() { Stop(); }
    TdsBusyScope(const TdsBusyScope&) = delete;
    TdsBusyScope& operator=(const TdsBusyScope&) = delete;

    // Stops the indicator now (once).
    void Stop();

private:
    TdsBusyForm* form_ = nullptr;
    unsigned generation_ = 0;
};

// Animation kinds 0..7 (0 static picture, 1 load data, 2 communicate, 3 transfer, 4 copy file,
// 5 download, 6 upload, 7 scan); text styles 0 as is, 1 " ..." appended, 2 ", 请稍候..." appended.
class TdsBusyForm {
public:
    TdsBusyForm() = default;
    virtual ~TdsBusyForm();
    TdsBusyForm(const TdsBusyForm&) = delete;
    TdsBusyForm& operator=(const TdsBusyForm&) = delete;

    // container: the window whose controls are disabled meanwhile (may be null). Starting again while
    // shown replaces the text and the kind; the earlier scope then no longer stops it.
    TdsBusyScope StartBusy(TdsWindow* container, int animation, bool cancelAllowed, int textStyle,
                           const std::string& text);
    TdsBusyScope StartBusyText(TdsWindow* container, int animation, int textStyle, const std::string& text) {
        return StartBusy(container, animation, false, textStyle, text);
    }
    TdsBusyScope StartProgress(TdsWindow* container, int animation, bool cancelAllowed, int textStyle,
                               const std::string& text);
    TdsBusyScope StartProgressText(TdsWindow* container, int animation, int textStyle,
                                   const std::string& text) {
        return StartProgress(container, animation, false, textStyle, text);
    }
    void SetProgress(int percent);
    // Hides the indicator; nothing happens when it is not shown.
    void StopBusy();
    bool CancelPressed() const { return cancelled_; }
    // The user answered that the operation goes on after pressing cancel.
    void ClearCancel() { cancelled_ = false; }

    bool Showing() const { return showing_; }
    bool Lowered() const { return lowered_ > 0; }
    bool GaugeShown() const { return gauge_; }
    const std::string& Text() const { return text_; }
    int Percent() const { return percent_; }
    unsigned Generation() const { return generation_; }

    static std::string ComposeText(int textStyle, const std::string& text);

protected:
    // Front ends show/hide and repaint; the base keeps the state. A front end's cancel button calls
    // PressCancel().
    virtual void DoShow(TdsWindow* container, int animation, bool cancelAllowed) = 0;
    virtual void DoProgress(int percent) = 0;
    virtual void DoHide(TdsWindow* container) = 0;
    // Lowered: hidden for a prompt without ending the operation; raised again afterwards.
    virtual void DoLower(bool /*lowered*/) {}
    void PressCancel() { cancelled_ = true; }

private:
    friend class TdsBusyLowered;
    TdsBusyScope Start(TdsWindow* container, int animation, bool cancelAllowed, int textStyle,
                       const std::string& text, bool gauge);
    void Lower(bool lowered);

    TdsWindow* container_ = nullptr;
    bool showing_ = false;
    bool cursorPushed_ = false;
    bool gauge_ = false;
    bool cancelled_ = false;
    int lowered_ = 0;
    int percent_ = 0;
    unsigned generation_ = 0;
    std::string text_;
};

// While it lives, every busy indicator that is shown is lowered, so that a prompt asked in the middle
// of an operation (a certificate choice, a question during a download) is never hidden behind it.
// User-interface thread only.
class TdsBusyLowered {
public:
    TdsBusyLowered();
    ~TdsBusyLowered();
    TdsBusyLowered(const TdsBusyLowered&) = delete;
    TdsBusyLowered& operator=(const TdsBusyLowered&) = delete;

private:
    TdsBusyForm* form_;
};

// Console front end: optionally prints "[busy] text" lines on standard error; never cancelled.
class TdsConsoleBusyForm : public TdsBusyForm {
public:
    explicit TdsConsoleBusyForm(bool verbose = false) : verbose_(verbose) {}

protected:
    void DoShow(TdsWindow* container, int animation, bool cancelAllowed) override;
    void DoProgress(int) override {}
    void DoHide(TdsWindow*) override {}

private:
    bool verbose_;
};

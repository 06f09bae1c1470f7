#pragma once
// The base of the program's dialogs and windows: created when opened, shown modally, freed when closed.
// It owns a scratch table and a string list for its derived forms, sits centred on the main form with a
// dialog border, can turn Enter into a move to the next control, and leaves the choice of input method
// to the user.
#include "UVirtualTable.h"
#include "UdsFormTypes.h"
#include "UdsQtWindow.h"
#include "UdsStrUtils.h"

#include <QDialog>
#include <functional>
#include <memory>

class QHBoxLayout;

class TBusinessForm : public QDialog {
    Q_OBJECT
public:
    explicit TBusinessForm(QWidget* parent = nullptr);
    ~TBusinessForm() override;

    // Creates a T without owner, places it in bounds when their right edge is not 0, shows it modally,
    // frees it and returns its modal result.
    template <typename T> static int ShowModalForm(const TRect& bounds = {}) {
        return ShowModalInstance(new T(), bounds);
    }
    // The same for a form the caller created (to hand it data first); the form is freed in every case,
    // also when showing it throws.
    static int ShowModalInstance(TBusinessForm* form, const TRect& bounds = {});

    // The window the forms centre on; without one, the active window when a form is shown.
    static void SetMainForm(QWidget* form);
    static QWidget* MainForm();

    // Shows the form modally: mrOk, mrCancel, mrYes, mrNo or another result the form closed with;
    // closing it without one gives mrCancel.
    int ShowModal();
    void SetModalResult(int result) { done(result); }

    TVirtualTable& Table() { return *table_; }
    TdsStrings& Strings() { return strings_; }
    // The form as an owner for core calls (message boxes, the busy indicator).
    TdsWindow* Handle() { return &handle_; }

    // Enter moves to the next control (a focused button still takes it as a click).
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool on) { keyPreview_ = on; }
    // A dialog border keeps the size the form has when first shown; a sizeable one can be resized.
    bool Sizeable() const { return sizeable_; }
    void SetSizeable(bool on) { sizeable_ = on; }

protected:
    // The right-aligned "确定"/"取消" row (btnOk, btnCancel) most dialogs end with;
    // Cancel closes with mrCancel.
    QHBoxLayout* OkCancelButtons(std::function<void()> onOk);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyBounds(const TRect& bounds);
    void PlaceOnMainForm();
    void ResetInputMethods();

    std::unique_ptr<TVirtualTable> table_;
    TdsStrings strings_;
    TdsQtWindow handle_;
    bool keyPreview_ = false;
    bool sizeable_ = false;
    bool boundsApplied_ = false;
    bool shown_ = false;
};

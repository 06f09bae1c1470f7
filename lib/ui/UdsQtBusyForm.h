#pragma once
// The busy indicator of the window: a borderless top-most pop-up in the middle of the screen with the
// text, the static picture or an animation, the gauge and a cancel button. The core's TdsBusyForm keeps
// the state and calls in here to show, move the gauge, hide and lower it.
#include "UdsBusyForm.h"

#include <QFrame>
#include <QPointer>
#include <QVector>

class QLabel;
class QProgressBar;
class QPushButton;
class TdsBusyAnimation;

class TdsQtBusyForm : public QFrame, public TdsBusyForm {
    Q_OBJECT
public:
    TdsQtBusyForm();
    ~TdsQtBusyForm() override;

protected:
    void DoShow(TdsWindow* container, int animation, bool cancelAllowed) override;
    void DoProgress(int percent) override;
    void DoHide(TdsWindow* container) override;
    void DoLower(bool lowered) override;
    // Only StopBusy hides it while an operation runs (no Alt+F4 behind the operation's back).
    void closeEvent(QCloseEvent* event) override;

private:
    void LayOut(int animation, bool cancelAllowed);
    void FitToContent();
    void Centre();
    void DisableContainer(QWidget* container);
    void EnableContainer();

    QLabel* lblBusyText_;
    QLabel* Image1_;
    QProgressBar* Gauge1_;
    QPushButton* btnCancel_;
    TdsBusyAnimation* Animate1_;
    // The container's children this indicator disabled; only they are enabled again, so a control the
    // form had disabled on purpose stays disabled.
    QPointer<QWidget> container_;
    QVector<QPointer<QWidget>> disabled_;
};

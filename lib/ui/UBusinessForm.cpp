#include "UBusinessForm.h"

#include "UdsFonts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {

QPointer<QWidget>& MainFormPointer() {
    static QPointer<QWidget> form;
    return form;
}

} // namespace

TBusinessForm::TBusinessForm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      table_(std::make_unique<TVirtualTable>()), handle_(this) {
    setFont(TdsFonts::Song(9));
}

TBusinessForm::~TBusinessForm() = default;

QHBoxLayout* TBusinessForm::OkCancelButtons(std::function<void()> onOk) {
    auto* ok = new QPushButton("确定");
    ok->setObjectName("btnOk");
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, std::move(onOk));
    auto* cancel = new QPushButton("取消");
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return buttons;
}

int TBusinessForm::ShowModalInstance(TBusinessForm* form, const TRect& bounds) {
    std::unique_ptr<TBusinessForm> owned(form);
    if (bounds.Right != 0)
        form->ApplyBounds(bounds);
    return form->ShowModal();
}

void TBusinessForm::SetMainForm(QWidget* form) {
    MainFormPointer() = form;
}

QWidget* TBusinessForm::MainForm() {
    return MainFormPointer().data();
}

int TBusinessForm::ShowModal() {
    int result = exec();
    return result == QDialog::Rejected ? mrCancel : result;
}

void TBusinessForm::ApplyBounds(const TRect& bounds) {
    setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    boundsApplied_ = true;
}

void TBusinessForm::showEvent(QShowEvent* event) {
    if (!shown_) {
        shown_ = true;
        ResetInputMethods();
        if (!boundsApplied_)
            PlaceOnMainForm();
        // The size is known now: from the layout, or the bounds it was given.
        if (!sizeable_)
            setFixedSize(size());
    }
    QDialog::showEvent(event);
}

void TBusinessForm::PlaceOnMainForm() {
    QWidget* main = MainForm();
    if (!main || !main->isVisible())
        main = QApplication::activeWindow();
    if (main == this)
        main = nullptr;
    if (main)
        main = main->window();
    QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
    QRect frame = frameGeometry();
    frame.moveCenter(main ? main->frameGeometry().center() : screen->availableGeometry().center());
    // Never off the screen, the caption first.
    QRect area = screen->availableGeometry();
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
    // Kept above the main form by the window manager, without the main form owning it.
    if (main && windowHandle() && main->windowHandle())
        windowHandle()->setTransientParent(main->windowHandle());
}

void TBusinessForm::ResetInputMethods() {
    // No form forces an input method or its mode; a password field keeps its hints so that no input
    // method learns or predicts what is typed there.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    for (QWidget* w : widgets) {
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (edit && edit->echoMode() != QLineEdit::Normal)
            continue;
        w->setInputMethodHints(Qt::ImhNone);
    }
}

void TBusinessForm::keyPressEvent(QKeyEvent* event) {
    // Keys reach the form when the focused control leaves them; a button takes Enter itself.
    if (keyPreview_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

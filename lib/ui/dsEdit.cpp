#include "dsEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QValidator>

// The last guard: whatever road a text takes into the edit (a drop, the selection's middle-click paste,
// undo), the edit never holds a text its kind refuses. Keys and pastes are filtered more strictly before
// they get here.
class TdsEditValidator : public QValidator {
public:
    explicit TdsEditValidator(TdsEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int& pos) const override {
        // A pasted NUL goes, as in an edit that holds a C string: the database's SQL text would end there.
        if (input.contains(QChar(0))) {
            pos -= static_cast<int>(input.left(pos).count(QChar(0)));
            input.remove(QChar(0));
        }
        return TdsEditRules::CanHold(edit_->Options(), input.toStdString()) ? Acceptable : Invalid;
    }

private:
    TdsEdit* edit_;
};

TdsEdit::TdsEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new TdsEditValidator(this));
}

void TdsEdit::SetKind(TdsEditKind kind) {
    options_.Kind = kind;
    if (TdsEditRules::IsFloatKind(kind))
        setMaxLength(TdsEditRules::kFloatMaxLength);
}

void TdsEdit::SetReadOnlyEx(bool readOnly) {
    readOnlyEx_ = readOnly;
    setReadOnly(readOnly);
    QPalette p = palette();
    p.setColor(QPalette::Base, readOnly ? kReadOnlyColor : QApplication::palette(this).color(QPalette::Base));
    setPalette(p);
}

void TdsEdit::SetPrecision(int precision) {
    options_.Precision = TdsEditRules::ClampPrecision(precision);
}

void TdsEdit::SetMaxLengthEx(int bytes) {
    options_.MaxLengthEx = bytes > 0 ? bytes : 0;
}

TdsEditOptions TdsEdit::Options() const {
    TdsEditOptions options = options_;
    options.MaxLength = maxLength();
    return options;
}

void TdsEdit::SplitAtSelection(std::string& head, std::string& tail) const {
    QString all = text();
    int start = hasSelectedText() ? selectionStart() : cursorPosition();
    int length = hasSelectedText() ? selectionLength() : 0;
    head = all.left(start).toStdString();
    tail = all.mid(start + length).toStdString();
}

void TdsEdit::PasteFromClipboard() {
    if (isReadOnly())
        return;
    std::string head, tail;
    SplitAtSelection(head, tail);
    std::string text =
        TdsEditRules::PasteText(Options(), QApplication::clipboard()->text().toStdString(), head, tail);
    if (!text.empty())
        insert(QString::fromStdString(text));
}

QMenu* TdsEdit::CreateContextMenu() {
    QMenu* menu = createStandardContextMenu();
    // The standard menu's paste would take the clipboard as it is.
    for (QAction* action : menu->actions())
        if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste())) ||
            disconnect(action, &QAction::triggered, this, &QLineEdit::paste))
            connect(action, &QAction::triggered, this, &TdsEdit::PasteFromClipboard);
    return menu;
}

bool TdsEdit::event(QEvent* event) {
    // A text that is only the component's name is a placeholder of the form's making, never a value.
    if (event->type() == QEvent::Polish && !created_) {
        created_ = true;
        if (!objectName().isEmpty() && text() == objectName())
            clear();
    }
    return QLineEdit::event(event);
}

void TdsEdit::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && enterAsTab_) {
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteFromClipboard();
        event->accept();
        return;
    }
    // Control keys (Backspace, Ctrl+C, Ctrl+X…) carry no printable text, or come with Ctrl, Alt or Meta
    // alone: they pass. Ctrl with Alt is AltGr on some keyboards, and types.
    QString typed = event->text();
    Qt::KeyboardModifiers mods = event->modifiers();
    bool ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier, meta = mods & Qt::MetaModifier;
    bool typing = (!ctrl && !alt && !meta) || (ctrl && alt && !meta);
    if (typing && !isReadOnly() && !typed.isEmpty() && typed.at(0).unicode() >= 0x20 &&
        typed.at(0).unicode() != 0x7F) {
        std::string head, tail;
        SplitAtSelection(head, tail);
        if (!TdsEditRules::AcceptsTyped(Options(), typed.toStdString(), head, tail)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TdsEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        std::string head, tail;
        SplitAtSelection(head, tail);
        if (!TdsEditRules::AcceptsTyped(Options(), event->commitString().toStdString(), head, tail))
            event->setCommitString(QString());
    }
    QLineEdit::inputMethodEvent(event);
}

void TdsEdit::focusInEvent(QFocusEvent* event) {
    oldText_ = text();
    QLineEdit::focusInEvent(event);
}

void TdsEdit::focusOutEvent(QFocusEvent* event) {
    // Only a real move elsewhere writes the number: not the edit's own context menu opening, nor another
    // window (a message box) coming up over the form.
    bool leaving = event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
    if (leaving && !isReadOnly() && TdsEditRules::IsFloatKind(options_.Kind)) {
        QString formatted =
            QString::fromStdString(TdsEditRules::FormatFloat(text().toStdString(), Precision()));
        if (formatted != text())
            setText(formatted);
    }
    QLineEdit::focusOutEvent(event);
}

void TdsEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

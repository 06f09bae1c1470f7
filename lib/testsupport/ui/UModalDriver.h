#pragma once
// Drives the modal windows a test makes the program open, the way a person would: for each window that
// comes up (a box, a dialog), the next queued action runs with the window in hand: it reads the caption,
// the text and the buttons, then presses a button or a key. A window that comes up with no action left
// fails the test and is closed, so a test never hangs on a forgotten box.
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

// What a test sees of one modal window.
class TModalWindow {
public:
    explicit TModalWindow(QWidget* widget) : widget_(widget) {}
    QWidget* Widget() const { return widget_; }
    QString Caption() const;
    // A message box's text; for other windows the texts of their labels, one per line.
    QString Text() const;
    // The visible push buttons' texts from left to right (top to bottom within a column), "&" removed.
    QStringList Buttons() const;
    // The default button's text ("" when none).
    QString DefaultButton() const;
    // The kind of a message box's icon: "information", "warning", "critical", "question", or "".
    QString Icon() const;
    // Clicks the button whose text, with or without its "&", is the given one; fails the test when none.
    void Press(const QString& text);
    // A key press on the widget that has the focus inside the window.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types the text into the widget that has the focus.
    void Type(const QString& text);
    // A child by object name.
    template <typename T> T* Find(const QString& name) const { return widget_->findChild<T*>(name); }

private:
    QPointer<QWidget> widget_;
};

class TModalDriver : public QObject {
    Q_OBJECT
public:
    TModalDriver();
    ~TModalDriver() override;
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;

    using TAction = std::function<void(TModalWindow&)>;
    // The action for the next modal window that comes up.
    TModalDriver& Then(TAction action);
    // Shorthands: press a button of the next window; record its caption and text as "caption|text" too.
    TModalDriver& ThenPress(const QString& button);
    int Handled() const { return handled_; }
    int Pending() const { return static_cast<int>(actions_.size()); }
    // What every handled window showed: "caption|text".
    const QStringList& Seen() const { return seen_; }

private:
    void Poll();

    QTimer timer_;
    std::deque<TAction> actions_;
    QPointer<QWidget> current_;
    QStringList seen_;
    int handled_ = 0;
};

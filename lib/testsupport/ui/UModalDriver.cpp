/*
 * Reads what a modal window shows (caption, text, buttons in reading order, default button,
 * message-box icon) and drives it with clicks, keys and typing, while a driver watches for each
 * new modal window and hands it to the next queued action. TModalDriver polls every 10 ms for the
 * application's active modal widget. When it finds one other than the window it last handled, it
 * records "caption|text", pops the front action and queues a call of it with a TModalWindow around
 * that widget. TModalWindow holds the widget through a QPointer, so once the window is destroyed
 * every read returns empty and Press fails the test.
 */
#include "UModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The 0x1 placeholder keeps a doubled "&&" from being stripped along with the single ones: "A&&B
// &Save" becomes "A\x01B Save" and then "A&B Save".
QString WithoutAccelerator(QString text) {
    // "是(&Y)" -> "是(Y)", "&OK" -> "OK"; a doubled "&&" is a literal ampersand.
    text.replace("&&", QString(QChar(0x1)));
    text.remove('&');
    text.replace(QString(QChar(0x1)), "&");
    return text;
}

std::vector<QPushButton*> VisibleButtons(QWidget* window) {
    std::vector<QPushButton*> buttons;
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->isVisibleTo(window))
            buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [window](QPushButton* a, QPushButton* b) {
        QPoint pa = a->mapTo(window, QPoint(0, 0)), pb = b->mapTo(window, QPoint(0, 0));
        // Buttons whose top edges fall in the same 8-pixel band count as one row and are ordered
        // left to right. For example, y 100 and 103 are both band 12 and sort by x, while y 100
        // and 108 are bands 12 and 13, so the upper one comes first.
        return pa.y() / 8 != pb.y() / 8 ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

} // namespace

QString TModalWindow::Caption() const {
    return widget_ ? widget_->windowTitle() : QString();
}

QString TModalWindow::Text() const {
    if (!widget_)
        return {};
    // A message box answers with its main text alone, not with the texts of all its labels.
    if (auto* box = qobject_cast<QMessageBox*>(widget_.data()))
        return box->text();
    QStringList lines;
    // Labels come in findChildren order; hidden labels and empty ones are skipped.
    for (QLabel* label : widget_->findChildren<QLabel*>())
        if (label->isVisibleTo(widget_) && !label->text().isEmpty())
            lines << label->text();
    return lines.join('\n');
}

QStringList TModalWindow::Buttons() const {
    QStringList texts;
    if (widget_)
        for (QPushButton* b : VisibleButtons(widget_))
            texts << WithoutAccelerator(b->text());
    return texts;
}

QString TModalWindow::DefaultButton() const {
    if (!widget_)
        return {};
    if (auto* box = qobject_cast<QMessageBox*>(widget_.data()))
        return box->defaultButton() ? WithoutAccelerator(box->defaultButton()->text()) : QString();
    for (QPushButton* b : VisibleButtons(widget_))
        if (b->isDefault())
            return WithoutAccelerator(b->text());
    return {};
}

QString TModalWindow::Icon() const {
    auto* box = qobject_cast<QMessageBox*>(widget_.data());
    if (!box)
        return {};
    switch (box->icon()) {
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    default:
        return {};
    }
}

void TModalWindow::Press(const QString& text) {
    if (!widget_) {
        ADD_FAILURE() << "the window is gone";
        return;
    }
    for (QPushButton* b : VisibleButtons(widget_)) {
        // The raw text is compared first, so both "&OK" and "OK" find the same button; when two
        // buttons match, the first in reading order wins.
        if (b->text() == text || WithoutAccelerator(b->text()) == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    // The failure lists the buttons that were there, so a wrong text is easy to see in the test
    // output.
    ADD_FAILURE() << "no button \"" << text.toStdString() << "\" in \"" << Caption().toStdString()
                  << "\"; buttons: " << Buttons().join(", ").toStdString();
}

void TModalWindow::Key(int key, Qt::KeyboardModifiers modifiers) {
    if (!widget_)
        return;
    QWidget* target = QApplication::focusWidget();
    // The focused widget is used only when it sits in this window's top-level window; otherwise
    // the key goes to the modal widget itself.
    if (!target || target->window() != widget_->window())
        target = widget_;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void TModalWindow::Type(const QString& text) {
    if (!widget_)
        return;
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != widget_->window())
        target = widget_;
    QTest::keyClicks(target, text);
}

TModalDriver::TModalDriver() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &TModalDriver::Poll);
    timer_.start();
}

TModalDriver::~TModalDriver() {
    timer_.stop();
    // Every queued action must have met its window by the time the driver dies; the count of
    // leftover actions is reported.
    EXPECT_TRUE(actions_.empty()) << actions_.size() << " expected modal window(s) never came up";
}

TModalDriver& TModalDriver::Then(TAction action) {
    actions_.push_back(std::move(action));
    return *this;
}

TModalDriver& TModalDriver::ThenPress(const QString& button) {
    return Then([button](TModalWindow& w) { w.Press(button); });
}

void TModalDriver::Poll() {
    // A window that closed may come up again (a dialog shown twice): it is then a new one.
    if (current_ && !current_->isVisible())
        current_ = nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    // The window already handled is skipped, so one window gets exactly one action however many
    // polls see it.
    if (!modal || !modal->isVisible() || modal == current_)
        return;
    current_ = modal;
    // A person's keys go to the window in front; the offscreen platform does not activate it by itself,
    // and a loaded machine may not have done so yet: the focus a test sets would otherwise be lost.
    modal->activateWindow();
    QApplication::setActiveWindow(modal);
    TModalWindow window(modal);
    // The record is made before the action runs, while the window still shows what came up.
    seen_ << window.Caption() + "|" + window.Text();
    if (actions_.empty()) {
        ADD_FAILURE() << "an unexpected modal window came up: \"" << window.Caption().toStdString() << "\" "
                      << window.Text().toStdString();
        // A dialog is rejected, so its exec returns normally; any other widget is closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    TAction action = std::move(actions_.front());
    actions_.pop_front();
    ++handled_;
    // Run outside the timer's slot: Qt does not fire a timer again while its slot runs, so a window the
    // action opens (a button that asks a question) would otherwise never be driven.
    QMetaObject::invokeMethod(
        this, [action = std::move(action), window]() mutable { action(window); }, Qt::QueuedConnection);
}

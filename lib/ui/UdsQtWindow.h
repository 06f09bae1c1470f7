#pragma once
// The Qt front end's window handle: the widget a busy indicator disables or a prompt belongs to. Core
// code passes it on as a TdsWindow; only the Qt front end looks inside.
#include "UdsWindow.h"

#include <QPointer>
#include <QWidget>

class TdsQtWindow : public TdsWindow {
public:
    explicit TdsQtWindow(QWidget* widget = nullptr) : widget_(widget) {}
    // Null once the widget is gone (a closed container): whoever uses the handle then does nothing.
    QWidget* Widget() const { return widget_.data(); }
    void SetWidget(QWidget* widget) { widget_ = widget; }

    // The widget behind a handle of the Qt front end; null for null or another front end's handle.
    static QWidget* WidgetOf(TdsWindow* window) {
        auto* qt = dynamic_cast<TdsQtWindow*>(window);
        return qt ? qt->Widget() : nullptr;
    }

private:
    QPointer<QWidget> widget_;
};

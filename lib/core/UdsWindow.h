#pragma once
// The front end's window that a busy indicator disables or a prompt belongs to. Core code only passes
// it on and never looks inside; each front end derives its own handle (the Qt one holds a widget).
class TdsWindow {
public:
    virtual ~TdsWindow() = default;
};

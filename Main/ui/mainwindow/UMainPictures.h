#pragma once
// The main window's pictures, drawn in code: one 32 x 32 picture per tool button, named by the menu
// code of its action, their greyed variants for disabled buttons, and the background of the client area.
#include <QIcon>
#include <QPixmap>
#include <QString>

class TMainPictures {
public:
    static constexpr int kSize = 32;
    // The picture of a menu code ("TG"); a null pixmap for a code without one.
    static QPixmap Tool(const QString& code);
    // The same picture greyed, as a disabled button shows it.
    static QPixmap Disabled(const QPixmap& picture);
    // Normal and disabled picture together; an empty icon for a code without one.
    static QIcon Icon(const QString& code);
    // The background of the client area (stretched to the panel).
    static QPixmap Background();
};

#pragma once
// The Qt backend of the message and question boxes, the folder browser and the open and save file dialogs.
// Every box belongs to the active (modal) window so it stays in front of it. The file dialogs are Qt's own
// widgets rather than the desktop's, so they look the same everywhere and tests can drive them.
#include "UdsDialogs.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

class TdsQtDialogs : public TdsDialogsBackend {
public:
    void ShowMessageBox(const std::string& text, const std::string& caption, int kind) override;
    bool AskQuestionBox(const std::string& text, const std::string& caption, bool secondButtonDefault,
                        int kind) override;
    bool BrowseForFolder(const std::string& title, const std::string& root, std::string& folder) override;
    bool OpenFileDialog(const std::string& title, const std::string& filter, std::string& fileName) override;
    bool SaveFileDialog(const std::string& title, const std::string& filter, std::string& fileName) override;

    // The window a box or dialog belongs to: the preferred one when given, else the active modal window,
    // else the active window, else the first visible main window; never a pop-up such as the busy
    // indicator, which may vanish while the box is open.
    static QWidget* Owner(QWidget* preferred = nullptr);
    // Runs a dialog application-modally and deletes it afterwards, also when its owner is deleted
    // meanwhile. Returns the exec result.
    static int RunModal(QDialog* dialog);
    // A box not yet shown: Yes/No when question (No the default when noDefault, Esc always No), else OK.
    // The text is shown as plain text, whatever it holds.
    static QMessageBox* CreateBox(QWidget* owner, const QString& text, const QString& caption,
                                  QMessageBox::Icon icon, bool question, bool noDefault = true);
    // A Yes/No box run modally; true for Yes.
    static bool Ask(QWidget* owner, const QString& text, const QString& caption, bool noDefault,
                    QMessageBox::Icon icon);
    // An OK box run modally.
    static void Tell(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon);
    // The icons of the message kinds (information, warning, error) and of the question kinds (question,
    // warning, error).
    static QMessageBox::Icon MessageIcon(int kind);
    static QMessageBox::Icon QuestionIcon(int kind);
    // A text of the core as a box shows it: Windows line ends become line breaks.
    static QString Display(const std::string& text);

    // "描述|*.a;*.b|描述2|*.c" as Qt name filters, each "描述 (*.a *.b)".
    static QStringList NameFilters(const std::string& filter);
    // The extension a saved file gets when the user typed none: the first pattern of the filter, "bak"
    // for "*.bak"; empty when that pattern names no fixed extension ("*.*", "*").
    static QString ForcedExtension(const QString& nameFilter);
};

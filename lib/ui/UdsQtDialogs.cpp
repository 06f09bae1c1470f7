/*
 * Puts the core's message boxes, Yes/No questions, folder browser and file dialogs on Qt widgets.
 * Owner picks each box's window, CreateBox builds a box, and RunModal runs it application-modally
 * and deletes it, so answers are captured through connections made before RunModal. Path helpers
 * keep the folder browser inside an optional root; filter helpers turn "label|patterns" strings
 * into Qt name filters and the extension a saved file gets.
 */
#include "UdsQtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A window that can own a box: shown, and not a transient pop-up (the busy indicator, a tool tip).
QWidget* Usable(QWidget* widget) {
    // Starts at the widget's top-level window and climbs to each owner's window until one is
    // visible and not transient, frameless included; nullptr when the chain runs out.
    QWidget* w = widget ? widget->window() : nullptr;
    while (w && (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
                 w->windowType() == Qt::SplashScreen || w->windowFlags().testFlag(Qt::FramelessWindowHint)))
        w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    return w;
}

QString CleanAbsolute(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool IsInside(const QString& path, const QString& root) {
    // An empty root means no limit. The root gets a trailing slash before the prefix test, so with
    // root "/srv/data" the path "/srv/database" is outside and "/srv/data/x" inside; the root is
    // compared as given, so callers pass it cleaned.
    if (root.isEmpty())
        return true;
    const QString p = CleanAbsolute(path);
    return p == root || p.startsWith(root.endsWith('/') ? root : root + '/');
}

// The folder browser: Qt's own dialog in folder mode that does not let the user leave the root.
class TFolderDialog : public QFileDialog {
public:
    TFolderDialog(QWidget* owner, const QString& title, const QString& root)
        : QFileDialog(owner, title), root_(root) {
        setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        if (!root_.isEmpty()) {
            setSidebarUrls({QUrl::fromLocalFile(root_)});
            // Stepping into a folder outside the root sends the view straight back to the root.
            connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
                if (!IsInside(folder, root_))
                    setDirectory(root_);
            });
        }
    }

    // A choice outside the root keeps the dialog open: the view returns to the root and the
    // selection is cleared, so neither fileSelected nor Accepted results.
    void accept() override {
        const QString chosen = selectedFiles().value(0);
        if (!IsInside(chosen, root_)) {
            setDirectory(root_);
            selectFile(QString());
            return;
        }
        QFileDialog::accept();
    }

private:
    QString root_;
};

} // namespace

QWidget* TdsQtDialogs::Owner(QWidget* preferred) {
    QWidget* modal = Usable(QApplication::activeModalWidget());
    // A given owner under a modal window would put the box behind that window.
    if (QWidget* owner = Usable(preferred); owner && (!modal || owner == modal))
        return owner;
    if (modal)
        return modal;
    if (QWidget* active = Usable(QApplication::activeWindow()))
        return active;
    // Last resort: the first visible main window in Qt's top-level list; with none the box has no
    // owner.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

int TdsQtDialogs::RunModal(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    // Every other window of the program waits for the answer.
    dialog->setWindowModality(Qt::ApplicationModal);
    const int result = dialog->exec();
    // The guard is null if the owner deleted the dialog during exec, and deleting null does
    // nothing.
    delete guard.data();
    return result;
}

QString TdsQtDialogs::Display(const std::string& text) {
    QString s = QString::fromStdString(text);
    // "\r\n" goes before single '\r', so "a\r\nb" becomes "a\nb", not two breaks.
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

QMessageBox::Icon TdsQtDialogs::MessageIcon(int kind) {
    switch (kind) {
    case mkWarning:
        return QMessageBox::Warning;
    case mkError:
        return QMessageBox::Critical;
    default:
        return QMessageBox::Information;
    }
}

QMessageBox::Icon TdsQtDialogs::QuestionIcon(int kind) {
    switch (kind) {
    case mkWarning:
        return QMessageBox::Warning;
    case mkError:
        return QMessageBox::Critical;
    default:
        return QMessageBox::Question;
    }
}

QMessageBox* TdsQtDialogs::CreateBox(QWidget* owner, const QString& text, const QString& caption,
                                     QMessageBox::Icon icon, bool question, bool noDefault) {
    auto* box = new QMessageBox(icon, caption, text,
                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    // Server answers and file contents reach boxes; none of it is markup.
    box->setTextFormat(Qt::PlainText);
    if (question) {
        // noDefault makes No the Enter answer; Esc gives No either way, so Ask is true only for
        // Yes.
        box->setDefaultButton(noDefault ? QMessageBox::No : QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

bool TdsQtDialogs::Ask(QWidget* owner, const QString& text, const QString& caption, bool noDefault,
                       QMessageBox::Icon icon) {
    return RunModal(CreateBox(owner, text, caption, icon, true, noDefault)) == QMessageBox::Yes;
}

void TdsQtDialogs::Tell(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon) {
    RunModal(CreateBox(owner, text, caption, icon, false));
}

void TdsQtDialogs::ShowMessageBox(const std::string& text, const std::string& caption, int kind) {
    Tell(Owner(), Display(text), Display(caption), MessageIcon(kind));
}

bool TdsQtDialogs::AskQuestionBox(const std::string& text, const std::string& caption,
                                  bool secondButtonDefault, int kind) {
    return Ask(Owner(), Display(text), Display(caption), secondButtonDefault, QuestionIcon(kind));
}

bool TdsQtDialogs::BrowseForFolder(const std::string& title, const std::string& root, std::string& folder) {
    QString rootPath;
    // A root that is not an existing folder is dropped, leaving the browser unrestricted.
    if (!root.empty() && QFileInfo(QString::fromStdString(root)).isDir())
        rootPath = CleanAbsolute(QString::fromStdString(root));
    QString start = QString::fromStdString(folder);
    // The start falls back to the root, or home without one, when the folder is empty, missing or
    // outside the root.
    if (start.isEmpty() || !QFileInfo(start).isDir() || !IsInside(start, rootPath))
        start = rootPath.isEmpty() ? QDir::homePath() : rootPath;

    auto* dialog = new TFolderDialog(Owner(), QString::fromStdString(title), rootPath);
    dialog->setDirectory(start);
    QString chosen;
    // The answer is read before RunModal deletes the dialog.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString& f) { chosen = f; });
    if (RunModal(dialog) != QDialog::Accepted || chosen.isEmpty())
        return false;
    // Returned cleaned and absolute: "/srv/data/./a/" comes back as "/srv/data/a".
    folder = CleanAbsolute(chosen).toStdString();
    return true;
}

QStringList TdsQtDialogs::NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Parts go in label/pattern pairs: "备份|*.bak;*.old|全部|*.*" gives "备份 (*.bak *.old)" and "全部
    // (*.*)"; simplified folds spaces left by "; " separators.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(';', ' ');
        // The text often names its patterns already ("数据备份文件(*.bak)"); HideNameFilterDetails shows it
        // as written.
        filters << parts[i].trimmed() + " (" + patterns.simplified() + ")";
    }
    // An odd last part is its own label and pattern; an empty filter splits into one empty part
    // and yields no filters, so the dialog keeps its default.
    if (parts.size() % 2 == 1 && !parts.back().trimmed().isEmpty())
        filters << parts.back().trimmed() + " (" + parts.back().trimmed() + ")";
    return filters;
}

QString TdsQtDialogs::ForcedExtension(const QString& nameFilter) {
    static const QRegularExpression patterns(R"(\(([^()]*)\)\s*$)");
    const auto match = patterns.match(nameFilter);
    if (!match.hasMatch())
        return {};
    // Only the last parenthesised group and its first pattern count: "x (*.bak *.old)" gives
    // "bak".
    const QString first = match.captured(1).split(' ', Qt::SkipEmptyParts).value(0);
    // A fixed extension has no wildcard, dot or bracket after "*.", so "*.*", "*" and "*.tar.gz"
    // give none.
    static const QRegularExpression fixed(R"(^\*\.([^*?.\[\]]+)$)");
    const auto ext = fixed.match(first);
    return ext.hasMatch() ? ext.captured(1) : QString();
}

namespace {

bool RunFileDialog(bool save, const std::string& title, const std::string& filter, std::string& fileName) {
    auto* dialog = new QFileDialog(TdsQtDialogs::Owner(), QString::fromStdString(title));
    // Overwriting is the caller's question, in the system's words.
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                       QFileDialog::HideNameFilterDetails);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening needs an existing file; saving takes any name.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = TdsQtDialogs::NameFilters(filter);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);

    const QString proposal = QString::fromStdString(fileName);
    if (!proposal.isEmpty()) {
        const QFileInfo info(proposal);
        // A trailing slash or existing folder only sets the start; otherwise a name with a slash
        // also moves to its folder, relative to the working folder when not absolute, and the name
        // is preselected.
        if (proposal.endsWith('/') || info.isDir()) {
            dialog->setDirectory(proposal);
        } else {
            if (proposal.contains('/'))
                dialog->setDirectory(info.absolutePath());
            dialog->selectFile(info.fileName());
        }
    }

    QString chosen, nameFilter;
    // The chosen filter is read here too, while the dialog still exists.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&](const QString& f) {
        chosen = f;
        nameFilter = dialog->selectedNameFilter();
    });
    if (TdsQtDialogs::RunModal(dialog) != QDialog::Accepted || chosen.isEmpty())
        return false;
    if (save) {
        const QString extension = TdsQtDialogs::ForcedExtension(nameFilter);
        const QString name = QFileInfo(chosen).fileName();
        // Only the file's own name is checked, so folder dots don't count: with "(*.bak)",
        // "backup" and "backup." both become "backup.bak"; "backup.old" stays.
        if (!extension.isEmpty() && !name.contains('.'))
            chosen += '.' + extension;
        else if (!extension.isEmpty() && name.endsWith('.'))
            chosen += extension;
    }
    fileName = chosen.toStdString();
    return true;
}

} // namespace

bool TdsQtDialogs::OpenFileDialog(const std::string& title, const std::string& filter,
                                  std::string& fileName) {
    return RunFileDialog(false, title, filter, fileName);
}

bool TdsQtDialogs::SaveFileDialog(const std::string& title, const std::string& filter,
                                  std::string& fileName) {
    return RunFileDialog(true, title, filter, fileName);
}

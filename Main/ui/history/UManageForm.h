#pragma once
// The base of the list windows (history, log): a cool bar with the main tool bar (the derived forms'
// buttons, then page setup, preview, print and export) and the system tool bar (return), the grid of
// the list, a status bar with the row count, and the in-memory table behind the list.
#include "UBusinessForm.h"

#include <memory>

class QAction;
class QToolButton;
class TdsCoolBar;
class TdsGrid;
class TdsStatusBar;
class TdsToolBar;
class TVirtualTable;

class TManageForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TManageForm(QWidget* parent = nullptr);
    ~TManageForm() override;

    TdsGrid* Grid() const { return dgdMain_; }
    TVirtualTable& Data() { return *vdsMain_; }

protected:
    // A button of the main tool bar for the derived form, placed before the output buttons: its
    // picture, the action named as the component and the button named after it.
    QAction* AddToolAction(const QString& name, const QString& text, const QString& picture,
                           const QString& buttonName);
    // The grid loaded from vdsMain, the row count in the status bar; the derived forms' hook after it.
    void LoadGrid();
    virtual void GridLoaded() {}
    // Fits the bands and places the grid 2 pixels below the cool bar and from both sides, down to the
    // status bar.
    void resizeEvent(QResizeEvent* event) override;
    QSize sizeHint() const override;

    TdsCoolBar* cbrMain_;
    TdsToolBar* tbrMain_;
    TdsToolBar* tbrSystem_;
    TdsGrid* dgdMain_;
    TdsStatusBar* sbrMain_;
    std::unique_ptr<TVirtualTable> vdsMain_;
    QAction* actPageSetup_;
    QAction* actPrintPreview_;
    QAction* actPrint_;
    QAction* actExport_;
    QAction* actClose_;

private:
    void PlaceControls();
    QAction* firstOutputAction_ = nullptr;
};

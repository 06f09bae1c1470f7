#pragma once
// "用户管理": the user list with its three modes (browsing, adding, modifying) on the page "用户管理",
// and the rights per menu entry on the page "权限分配": a user tree and the tri-state menu tree of the
// main menu. The checks, statements and the tree's rules are core's (TUserManageBiz, TRightsTree); the
// dialog works on its own copies of the user and rights tables and reloads them after every change.
#include "UBusinessForm.h"
#include "URightsTree.h"
#include "UUserManageBiz.h"

#include <QTreeWidget>

#include <functional>

class QPushButton;
class QTabWidget;
class TdsActionMenu;
class TdsEdit;
class TdsGrid;

// A tree whose items carry a state picture as their icon; a click on that picture (or the space bar on
// the current item) is reported, the rest of the item selects as usual.
class TMenuStateTree : public QTreeWidget {
    Q_OBJECT
public:
    // The item's state (TMenuState) as data beside its picture, and its menu code.
    static constexpr int kStateRole = Qt::UserRole + 2;
    static constexpr int kCodeRole = Qt::UserRole;

    explicit TMenuStateTree(QWidget* parent = nullptr);
    std::function<void(QTreeWidgetItem* item)> OnStateClick;
    // Where the item's state picture is drawn, in viewport coordinates.
    QRect StateRect(QTreeWidgetItem* item) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TUserManageForm : public TBusinessForm {
    Q_OBJECT
public:
    // menuTable: the main window's menu table (TdsActionMenu::LoadMenuTable), read when it is made.
    explicit TUserManageForm(TVirtualTable& menuTable, QWidget* parent = nullptr);

    // The dialog over the menu's table, shown modally and freed.
    static int Execute(const TdsActionMenu& menu);
    // The same over the main menu.
    static int Execute();

    TUserEditMode Mode() const { return mode_; }
    bool EditingRights() const { return editingRights_; }

    // The menu tree's state pictures (1 unchecked, 2 checked, 3 partly checked, 4 the root) and the user
    // tree's pictures (1 preset user, 2 other user), drawn.
    static QPixmap StatePicture(int state);
    static QPixmap UserPicture(int index);

private:
    // ---- The user page ----
    void LoadUserList(const std::string& selectCode);
    void ShowCurrentUser();
    void SetMode(TUserEditMode mode);
    void AddUser();
    void ModifyUser();
    void DeleteCurrentUser();
    void SaveUser();
    // The current row's code and preset flag; false when there is no current row.
    bool CurrentUser(std::string& code, bool& reserved) const;

    // ---- The rights page ----
    void BuildUserTree();
    void BuildMenuTree();
    void UserChosen();
    void ShowStates();
    void ModifyRights();
    void SaveRights();
    void SetEditingRights(bool editing);
    void StateClicked(QTreeWidgetItem* item);
    // The chosen user of the user tree; false for none or the root.
    bool ChosenUser(std::string& code, bool& reserved) const;

    void PageChanged(int index);

    TUserManageBiz biz_;
    TVirtualTable users_;
    TVirtualTable authorities_;
    TRightsTree rights_;
    TUserEditMode mode_ = umBrowsing;
    bool editingRights_ = false;
    int page_ = 0;
    bool revertingPage_ = false;

    QTabWidget* pages_;
    TdsGrid* dgdUser_;
    TdsEdit* edtCode_;
    TdsEdit* edtName_;
    TdsEdit* edtPassword_;
    QPushButton* btnAdd_;
    QPushButton* btnModify_;
    QPushButton* btnDelete_;
    QWidget* pnlSave_;
    QTreeWidget* tvUser_;
    TMenuStateTree* tvMenu_;
    QPushButton* btnModifyRight_;
    QWidget* pnlSaveRight_;
};

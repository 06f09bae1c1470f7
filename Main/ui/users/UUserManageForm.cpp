/*
 * Builds the two-page user-management dialog and routes its buttons, grid and trees to the
 * TUserManageBiz and TRightsTree calls. On the user page, the grid and three edits move between
 * browsing, adding and modifying; each save or delete reloads the user table and rebuilds the user
 * tree. On the rights page, the chosen user's authority rows are loaded into rights_ and painted
 * onto the menu tree as state pictures. mode_ and editingRights_ both lock their page, and
 * PageChanged uses them to refuse a tab switch while either is set.
 */
#include "UUserManageForm.h"

#include "UMainMenu.h"
#include "UdsActionMenu.h"
#include "UdsDialogs.h"
#include "dsEdit.h"
#include "dsGrid.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <numbers>

namespace {

// Shared with TMenuStateTree::kCodeRole; it sits apart from kReservedRole and kStateRole, so all
// three can sit on one item.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kReservedRole = Qt::UserRole + 1;

QPushButton* Button(const char* name, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // With autoDefault off, a focused button does not turn into the default button that Enter
    // would press.
    b->setAutoDefault(false);
    return b;
}

TdsEdit* Edit(const char* name) {
    auto* e = new TdsEdit;
    e->setObjectName(name);
    // Caps input at the same field length the business layer uses.
    e->setMaxLength(TUserManageBiz::kFieldLength);
    return e;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// ---- TMenuStateTree ----

TMenuStateTree::TMenuStateTree(QWidget* parent) : QTreeWidget(parent) {}

// Fills in a style option the way the view paints the item, then asks the style where the
// decoration goes, so the hit area follows the current style. An invalid index yields an empty
// rect, which contains no point.
QRect TMenuStateTree::StateRect(QTreeWidgetItem* item) const {
    QModelIndex index = indexFromItem(item);
    if (!index.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration;
    // Falls back to 16x16, the size of the pixmaps StatePicture draws.
    option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
    option.icon = item->icon(0);
    option.text = item->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void TMenuStateTree::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // The hit is tested before the base handler runs, against the item under the press.
    bool onState =
        item && event->button() == Qt::LeftButton && StateRect(item).contains(event->position().toPoint());
    // The base handler runs first, so the item is already current when OnStateClick sees it.
    QTreeWidget::mousePressEvent(event);
    if (onState && OnStateClick)
        OnStateClick(item);
}

void TMenuStateTree::keyPressEvent(QKeyEvent* event) {
    // Space is accepted and not passed on, so the base class does not also act on it.
    if (event->key() == Qt::Key_Space && currentItem() && OnStateClick) {
        OnStateClick(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// ---- TUserManageForm ----

TUserManageForm::TUserManageForm(TVirtualTable& menuTable, QWidget* parent) : TBusinessForm(parent) {
    setObjectName("UserManageForm");
    setWindowTitle("用户管理");

    // The user page.
    dgdUser_ = new TdsGrid;
    dgdUser_->setObjectName("dgdUser");
    TdsGridColumn code, name, reserve, password;
    code.FieldName = "FCode";
    code.Heading = "用户代码";
    code.Width = 110;
    name.FieldName = "FName";
    name.Heading = "用户名称";
    name.Width = 130;
    reserve.FieldName = "FReserve";
    reserve.Heading = "预置";
    reserve.Width = 48;
    reserve.DataType = cdtCheck;
    // These strings match what LoadUserList writes into the cell and what CurrentUser compares
    // against.
    reserve.CheckValues = "True|False";
    reserve.ReadOnly = true;
    password.FieldName = "FPassword";
    password.Heading = "密码";
    // The password is kept in a hidden, non-printable column only so ShowCurrentUser can fill the
    // password edit from the grid.
    password.Visible = false;
    password.VisibleEx = false;
    password.Printable = false;
    dgdUser_->SetColumns({code, name, reserve, password});
    dgdUser_->SetGridModeEx(gmxView);
    dgdUser_->setMinimumSize(380, 220);
    // ShowCurrentUser ignores this signal unless the form is browsing, so moving rows cannot
    // overwrite edits.
    connect(dgdUser_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowCurrentUser(); });

    edtCode_ = Edit("edtCode");
    edtName_ = Edit("edtName");
    edtPassword_ = Edit("edtPassword");
    edtPassword_->setEchoMode(QLineEdit::Password);
    auto* fields = new QGroupBox;
    auto* fieldGrid = new QGridLayout(fields);
    int row = 0;
    for (auto [label, edit] : {std::pair<const char*, TdsEdit*>{"代码:", edtCode_},
                               {"名称:", edtName_},
                               {"密码:", edtPassword_}}) {
        auto* l = new QLabel(label);
        l->setBuddy(edit);
        fieldGrid->addWidget(l, row, 0);
        fieldGrid->addWidget(edit, row, 1);
        ++row;
    }

    btnAdd_ = Button("btnAdd", "新增(&N)");
    btnModify_ = Button("btnModify", "修改(&M)");
    btnDelete_ = Button("btnDelete", "删除(&D)");
    connect(btnAdd_, &QPushButton::clicked, this, &TUserManageForm::AddUser);
    connect(btnModify_, &QPushButton::clicked, this, &TUserManageForm::ModifyUser);
    connect(btnDelete_, &QPushButton::clicked, this, &TUserManageForm::DeleteCurrentUser);
    auto* btnSave = Button("btnSave", "保存(&S)");
    auto* btnCancel = Button("btnCancel", "取消(&C)");
    connect(btnSave, &QPushButton::clicked, this, &TUserManageForm::SaveUser);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // Browsing is set first because ShowCurrentUser does nothing in any other mode; the edits
        // are then refilled from the grid, which drops the typed values.
        SetMode(umBrowsing);
        ShowCurrentUser();
    });
    pnlSave_ = new QWidget;
    pnlSave_->setObjectName("pnlSave");
    auto* saveRow = new QHBoxLayout(pnlSave_);
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRow->addWidget(btnSave);
    saveRow->addWidget(btnCancel);

    auto* userButtons = new QVBoxLayout;
    userButtons->addWidget(fields);
    userButtons->addWidget(btnAdd_);
    userButtons->addWidget(btnModify_);
    userButtons->addWidget(btnDelete_);
    userButtons->addSpacing(8);
    userButtons->addWidget(pnlSave_);
    userButtons->addStretch(1);
    auto* userPage = new QWidget;
    userPage->setObjectName("tshUser");
    auto* userLayout = new QHBoxLayout(userPage);
    userLayout->addWidget(dgdUser_, 1);
    userLayout->addLayout(userButtons);

    // The rights page.
    tvUser_ = new QTreeWidget;
    tvUser_->setObjectName("tvUser");
    tvUser_->setHeaderHidden(true);
    tvUser_->setItemsExpandable(false);
    tvUser_->setMinimumWidth(140);
    connect(tvUser_, &QTreeWidget::currentItemChanged, this, [this] { UserChosen(); });
    tvMenu_ = new TMenuStateTree;
    tvMenu_->setObjectName("tvMenu");
    tvMenu_->setHeaderHidden(true);
    tvMenu_->setMinimumSize(260, 440);
    tvMenu_->OnStateClick = [this](QTreeWidgetItem* item) { StateClicked(item); };
    // The root does not collapse.
    connect(tvMenu_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        // Only the first top-level item, the menu root, is re-expanded; other branches may
        // collapse.
        if (item == tvMenu_->topLevelItem(0))
            item->setExpanded(true);
    });
    btnModifyRight_ = Button("btnModifyRight", "修改权限");
    connect(btnModifyRight_, &QPushButton::clicked, this, &TUserManageForm::ModifyRights);
    auto* btnSaveRight = Button("btnSaveRight", "保存(&S)");
    auto* btnCancelRight = Button("btnCancelRight", "取消(&C)");
    connect(btnSaveRight, &QPushButton::clicked, this, &TUserManageForm::SaveRights);
    connect(btnCancelRight, &QPushButton::clicked, this, [this] {
        // UserChosen rebuilds rights_ from authorities_, which drops every toggle made since
        // ModifyRights.
        SetEditingRights(false);
        UserChosen();
    });
    pnlSaveRight_ = new QWidget;
    pnlSaveRight_->setObjectName("pnlSaveRight");
    auto* saveRightRow = new QVBoxLayout(pnlSaveRight_);
    saveRightRow->setContentsMargins(0, 0, 0, 0);
    saveRightRow->addWidget(btnSaveRight);
    saveRightRow->addWidget(btnCancelRight);
    auto* rightButtons = new QVBoxLayout;
    rightButtons->addWidget(btnModifyRight_);
    rightButtons->addSpacing(8);
    rightButtons->addWidget(pnlSaveRight_);
    rightButtons->addStretch(1);
    auto* rightsPage = new QWidget;
    rightsPage->setObjectName("tshAuthority");
    auto* rightsLayout = new QHBoxLayout(rightsPage);
    rightsLayout->addWidget(tvUser_);
    rightsLayout->addWidget(tvMenu_, 1);
    rightsLayout->addLayout(rightButtons);

    pages_ = new QTabWidget;
    pages_->setObjectName("pgcMain");
    pages_->addTab(userPage, "用户管理");
    pages_->addTab(rightsPage, "权限分配");
    connect(pages_, &QTabWidget::currentChanged, this, &TUserManageForm::PageChanged);

    auto* btnReturn = Button("btnReturn", "返回");
    connect(btnReturn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnReturn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(bottom);

    // The order matters. rights_ must be built before BuildMenuTree reads its entries, and the
    // menu tree must exist before LoadUserList reaches BuildUserTree and then ShowStates. SetMode
    // and SetEditingRights come last to set the enabled states and hide both save panels.
    rights_.Build(menuTable);
    biz_.LoadAuthorities(authorities_);
    BuildMenuTree();
    LoadUserList("");
    SetMode(umBrowsing);
    SetEditingRights(false);
}

int TUserManageForm::Execute(const TdsActionMenu& menu) {
    TVirtualTable table;
    menu.LoadMenuTable(table);
    // The table is passed by reference to the constructor, which builds rights_ from it before
    // ShowModalInstance is called.
    return ShowModalInstance(new TUserManageForm(table));
}

int TUserManageForm::Execute() {
    TdsActionMenu menu(MainMenu());
    return Execute(menu);
}

// ---- The user page ----

void TUserManageForm::LoadUserList(const std::string& selectCode) {
    biz_.LoadUsers(users_);
    // Grid rows are 1-based, and row 0 means no current row, hence r + 1 here.
    dgdUser_->LoadFromTable(users_);
    // The preset flag as the check cell shows it, whatever form the engine gives it in.
    const int reserve = users_.FieldIndex("FReserve");
    for (int r = 0; reserve >= 0 && r < users_.RecordCount(); ++r)
        dgdUser_->SetCell(r + 1, "FReserve", users_.Value(r, reserve).AsBoolean() ? "True" : "False");
    // LocateRow returning 0 means the code was not found, so an unknown or empty code selects the
    // first row.
    if (selectCode.empty() || dgdUser_->LocateRow("FCode", selectCode) == 0)
        dgdUser_->SetCurrentRow(1);
    // The user tree is rebuilt from the same reloaded table, so both pages list the same users.
    BuildUserTree();
    ShowCurrentUser();
}

bool TUserManageForm::CurrentUser(std::string& code, bool& reserved) const {
    int row = dgdUser_->CurrentRow();
    if (row == 0)
        return false;
    code = dgdUser_->GetCell(row, "FCode");
    reserved = dgdUser_->GetCell(row, "FReserve") == "True";
    return true;
}

void TUserManageForm::ShowCurrentUser() {
    if (mode_ != umBrowsing)
        return;
    int row = dgdUser_->CurrentRow();
    edtCode_->setText(row ? Q(dgdUser_->GetCell(row, "FCode")) : QString());
    edtName_->setText(row ? Q(dgdUser_->GetCell(row, "FName")) : QString());
    edtPassword_->setText(row ? Q(dgdUser_->GetCell(row, "FPassword")) : QString());
}

void TUserManageForm::SetMode(TUserEditMode mode) {
    mode_ = mode;
    const bool browsing = mode == umBrowsing;
    dgdUser_->setEnabled(browsing);
    btnAdd_->setEnabled(browsing);
    btnModify_->setEnabled(browsing);
    btnDelete_->setEnabled(browsing);
    pnlSave_->setVisible(!browsing);
    // Only a new user's code is editable. Name and password are editable while adding or
    // modifying, and the grid and page buttons are disabled so the current row cannot change
    // mid-edit.
    edtCode_->SetReadOnlyEx(mode != umAdding);
    edtName_->SetReadOnlyEx(browsing);
    edtPassword_->SetReadOnlyEx(browsing);
}

void TUserManageForm::AddUser() {
    SetMode(umAdding);
    edtCode_->clear();
    edtName_->clear();
    edtPassword_->clear();
    edtCode_->setFocus();
}

void TUserManageForm::ModifyUser() {
    std::string code;
    bool reserved = false;
    if (!CurrentUser(code, reserved))
        return;
    SetMode(umModifying);
    // A preset user keeps its name.
    edtName_->SetReadOnlyEx(reserved);
    (reserved ? edtPassword_ : edtName_)->setFocus();
}

void TUserManageForm::DeleteCurrentUser() {
    std::string code;
    bool reserved = false;
    if (!CurrentUser(code, reserved))
        return;
    // The business call decides whether the row may go; the form reloads only on success. Both
    // tables are reloaded because the form works on its own copies of them.
    if (biz_.DeleteUserPage(code, reserved)) {
        biz_.LoadAuthorities(authorities_);
        LoadUserList("");
    }
}

void TUserManageForm::SaveUser() {
    std::string current;
    bool reserved = false;
    // Modifying needs the current row for its preset flag. When adding, reserved stays false.
    if (mode_ == umModifying && !CurrentUser(current, reserved))
        return;
    TUserField focus = ufNone;
    std::string saved;
    if (!biz_.SaveUserPage(mode_, edtCode_->text().toStdString(), edtName_->text().toStdString(),
                           edtPassword_->text().toStdString(), reserved, focus, saved)) {
        // On failure, focus moves to the field the business layer blamed; ufNone leaves focus
        // alone. The mode is kept, so the typed values stay.
        TdsEdit* edit = focus == ufCode       ? edtCode_
                        : focus == ufName     ? edtName_
                        : focus == ufPassword ? edtPassword_
                                              : nullptr;
        if (edit)
            edit->setFocus();
        return;
    }
    // Browsing must be restored before LoadUserList, or its ShowCurrentUser would skip refreshing
    // the edits.
    SetMode(umBrowsing);
    LoadUserList(saved);
}

// ---- The rights page ----

QPixmap TUserManageForm::UserPicture(int index) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // Index 1 draws an orange figure with a star; any other index draws a plain blue one.
    const QColor body = index == 1 ? QColor(190, 120, 20) : QColor(40, 100, 180);
    g.setPen(Qt::NoPen);
    g.setBrush(body.lighter(130));
    g.drawEllipse(QRectF(5, 1.5, 6, 6));
    g.setBrush(body);
    QPainterPath shoulders;
    shoulders.moveTo(2, 15);
    shoulders.cubicTo(2, 9, 14, 9, 14, 15);
    shoulders.closeSubpath();
    g.drawPath(shoulders);
    if (index == 1) {
        // The preset users carry a small star.
        QPainterPath star;
        const QPointF c(12.5, 4);
        // Ten vertices alternate an outer radius of 3.4 and an inner one of 1.4, 36° apart,
        // starting straight up. For example, i = 0 is at -90° and gives (12.5, 0.6); i = 1 is at
        // -54° and gives about (13.32, 2.87).
        for (int i = 0; i < 10; ++i) {
            double r = i % 2 ? 1.4 : 3.4;
            double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        g.setBrush(QColor(250, 210, 40));
        g.setPen(QPen(QColor(150, 100, 0), 0.6));
        g.drawPath(star);
    }
    return p;
}

QPixmap TUserManageForm::StatePicture(int state) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (state == msRoot) {
        // The menu: a window with lines of entries.
        g.setPen(QPen(QColor(50, 70, 120), 1));
        g.setBrush(Qt::white);
        g.drawRect(QRectF(1.5, 1.5, 13, 13));
        g.fillRect(QRectF(2, 2, 12, 3), QColor(60, 110, 200));
        g.setPen(QPen(QColor(80, 80, 80), 1));
        for (int y : {8, 10, 12})
            g.drawLine(QPointF(4, y + 0.5), QPointF(12, y + 0.5));
        return p;
    }
    // Every state other than msRoot gets the empty box. msChecked adds a tick, msPartly adds a
    // translucent square, and any other value leaves the box blank.
    g.setPen(QPen(QColor(60, 60, 60), 1));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (state == msChecked) {
        QPainterPath tick;
        tick.moveTo(4.5, 8);
        tick.lineTo(7, 10.8);
        tick.lineTo(11.8, 5);
        g.setPen(QPen(QColor(0, 120, 0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.setBrush(Qt::NoBrush);
        g.drawPath(tick);
    } else if (state == msPartly) {
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0, 120, 0, 150));
        g.drawRect(QRectF(5, 5, 6, 6));
    }
    return p;
}

void TUserManageForm::BuildUserTree() {
    // Blocking signals keeps clear() and setCurrentItem from calling UserChosen on a half-built
    // tree.
    const QSignalBlocker block(tvUser_);
    tvUser_->clear();
    auto* root = new QTreeWidgetItem(tvUser_, QStringList{"用户列表"});
    const int code = users_.FieldIndex("FCode"), reserve = users_.FieldIndex("FReserve");
    for (int r = 0; code >= 0 && r < users_.RecordCount(); ++r) {
        bool preset = reserve >= 0 && users_.Value(r, reserve).AsBoolean();
        auto* item = new QTreeWidgetItem(root, QStringList{Q(users_.Value(r, code).AsString())});
        item->setIcon(0, UserPicture(preset ? 1 : 2));
        item->setData(0, kCodeRole, item->text(0));
        item->setData(0, kReservedRole, preset);
    }
    tvUser_->expandAll();
    // Selecting the root means no user is chosen, so rights_ is cleared and the menu tree shows
    // the no-user states.
    tvUser_->setCurrentItem(root);
    rights_.Clear();
    ShowStates();
}

void TUserManageForm::BuildMenuTree() {
    tvMenu_->clear();
    auto* root = new QTreeWidgetItem(tvMenu_, QStringList{TRightsTree::kRootCaption});
    root->setIcon(0, StatePicture(msRoot));
    root->setData(0, TMenuStateTree::kStateRole, msRoot);
    // Each entry's parent must already be in the map when the entry is reached; at() throws
    // std::out_of_range for a parent listed later.
    std::map<const RMenuNodeData*, QTreeWidgetItem*> items{{&rights_.Root(), root}};
    for (RMenuNodeData* n : rights_.Entries()) {
        auto* item = new QTreeWidgetItem(items.at(n->Parent), QStringList{Q(n->Caption)});
        item->setData(0, kCodeRole, Q(n->Code));
        items[n] = item;
    }
    tvMenu_->expandAll();
    ShowStates();
}

void TUserManageForm::ShowStates() {
    QTreeWidgetItemIterator it(tvMenu_);
    for (; *it; ++it) {
        QTreeWidgetItem* item = *it;
        // Top-level items are skipped, so the root keeps its msRoot picture.
        if (!item->parent())
            continue;
        // An item whose code rights_ cannot find keeps its previous picture and state.
        if (const RMenuNodeData* n = rights_.Find(item->data(0, kCodeRole).toString().toStdString())) {
            item->setIcon(0, StatePicture(n->State));
            item->setData(0, TMenuStateTree::kStateRole, n->State);
        }
    }
}

bool TUserManageForm::ChosenUser(std::string& code, bool& reserved) const {
    QTreeWidgetItem* item = tvUser_->currentItem();
    // The root "用户列表" has no parent, so choosing it counts as no user.
    if (!item || !item->parent())
        return false;
    code = item->data(0, kCodeRole).toString().toStdString();
    reserved = item->data(0, kReservedRole).toBool();
    return true;
}

void TUserManageForm::UserChosen() {
    std::string code;
    bool reserved = false;
    if (ChosenUser(code, reserved))
        rights_.SelectUser(code, reserved, authorities_);
    else
        rights_.Clear();
    ShowStates();
}

void TUserManageForm::ModifyRights() {
    std::string code;
    bool reserved = false;
    bool chosen = ChosenUser(code, reserved);
    // The business layer decides, even when no user is chosen, so it also handles the refusal for
    // that case.
    if (TUserManageBiz::MayEditRights(chosen, code, reserved))
        SetEditingRights(true);
}

void TUserManageForm::SetEditingRights(bool editing) {
    editingRights_ = editing;
    // The user tree is locked while editing, so the user whose rights are being toggled cannot
    // change.
    tvUser_->setEnabled(!editing);
    btnModifyRight_->setEnabled(!editing);
    pnlSaveRight_->setVisible(editing);
}

void TUserManageForm::StateClicked(QTreeWidgetItem* item) {
    if (!editingRights_ || !item || !item->parent())
        return;
    if (RMenuNodeData* n = rights_.Find(item->data(0, kCodeRole).toString().toStdString()))
        if (rights_.Toggle(*n))
            ShowStates();
}

void TUserManageForm::SaveRights() {
    std::string code;
    bool reserved = false;
    if (!ChosenUser(code, reserved))
        return;
    // On a failed save, editing continues with the toggles intact.
    if (!biz_.SaveAuthorities(code, rights_.CheckedCodes()))
        return;
    biz_.LoadAuthorities(authorities_);
    SetEditingRights(false);
    // UserChosen reloads the saved user's states from the freshly loaded authorities_.
    UserChosen();
}

void TUserManageForm::PageChanged(int index) {
    if (revertingPage_)
        return;
    // A page being edited is left only through its own "保存" or "取消".
    if (mode_ != umBrowsing || editingRights_) {
        // setCurrentIndex re-emits currentChanged from inside this handler; the flag makes that
        // nested call return at once. page_ holds the last page that was allowed. Example: while
        // modifying on page 0, a click on page 1 is switched back to page 0 and the warning
        // follows.
        revertingPage_ = true;
        pages_->setCurrentIndex(page_);
        revertingPage_ = false;
        TdsDialogs::ShowWarning("数据正处于编辑状态，请选择保存或取消！");
        return;
    }
    page_ = index;
    if (index == 1) {
        // setCurrentItem only emits currentItemChanged when the root was not already current, so
        // UserChosen is called directly as well.
        tvUser_->setCurrentItem(tvUser_->topLevelItem(0));
        UserChosen();
    }
}

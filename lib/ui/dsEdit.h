#pragma once
// The program's own edit: a line edit that takes from the keyboard and from pastes only what its kind
// allows (lib/core's TdsEditRules), writes numbers with their decimals when it is left, and moves on
// with Enter.
#include "UdsEditRules.h"

#include <QColor>
#include <QLineEdit>
#include <QVariant>

class QMenu;

class TdsEdit : public QLineEdit {
    Q_OBJECT
public:
    // The background of an edit that only shows a value.
    static inline const QColor kReadOnlyColor{255, 251, 240};

    explicit TdsEdit(QWidget* parent = nullptr);

    TdsEditKind Kind() const { return options_.Kind; }
    // The number kinds hold at most 15 characters.
    void SetKind(TdsEditKind kind);
    bool ReadOnlyEx() const { return readOnlyEx_; }
    // Read-only on the cream background, or editable on the window colour.
    void SetReadOnlyEx(bool readOnly);
    int Precision() const { return options_.Precision; }
    // Clamped to 0..4.
    void SetPrecision(int precision);
    bool AllowMinus() const { return options_.AllowMinus; }
    void SetAllowMinus(bool allow) { options_.AllowMinus = allow; }
    bool EnterAsTab() const { return enterAsTab_; }
    void SetEnterAsTab(bool on) { enterAsTab_ = on; }
    // Code page 936 bytes the text may take (0: no such limit); while set, pastes are not cut to
    // MaxLength but refused when they do not fit.
    int MaxLengthEx() const { return options_.MaxLengthEx; }
    void SetMaxLengthEx(int bytes);
    Qt::Alignment Alignment() const { return alignment(); }
    void SetAlignment(Qt::Alignment alignment) { setAlignment(alignment); }
    // The text when the edit last received the focus.
    const QString& OldText() const { return oldText_; }
    const QString& TagStr() const { return tagStr_; }
    void SetTagStr(const QString& tag) { tagStr_ = tag; }
    const QVariant& Data() const { return data_; }
    void SetData(const QVariant& data) { data_ = data; }
    // The text without surrounding blanks; forms read edits through this.
    QString TrimText() const { return text().trimmed(); }

    // The context menu, with its paste going through the kind's filter.
    QMenu* CreateContextMenu();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TdsEditValidator;
    TdsEditOptions Options() const;
    // The texts before and after the selection (or the cursor), as the rules take them.
    void SplitAtSelection(std::string& head, std::string& tail) const;
    void PasteFromClipboard();

    TdsEditOptions options_;
    bool readOnlyEx_ = false;
    bool enterAsTab_ = true;
    bool created_ = false;
    QString oldText_;
    QString tagStr_;
    QVariant data_;
};

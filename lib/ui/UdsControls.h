#pragma once
// The program's own small controls: panel, combo box, hyperlink, tool bar, cool bar and status bar.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QToolBar>

#include <memory>
#include <string>
#include <vector>

class QToolButton;

// A frame that never shows a caption given before its window exists and can switch its controls on and
// off at once.
class TdsPanel : public QFrame {
    Q_OBJECT
public:
    explicit TdsPanel(QWidget* parent = nullptr);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    // Every direct child control; labels only when asked to.
    void EnableChildren(bool enabled, bool labels = false);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    bool created_ = false;
};

// A combo box 120 wide showing 20 lines when dropped down, with three lists of values that run parallel
// to its items; Enter moves to the next control.
class TdsComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    explicit TdsComboBox(QWidget* parent = nullptr);

    QStringList& Values() { return values_; }
    QStringList& Values2() { return values2_; }
    QStringList& Values3() { return values3_; }
    // An item with the values that go with it.
    void AddItem(const QString& text, const QString& value = {}, const QString& value2 = {},
                 const QString& value3 = {});
    // Items, the three lists and the text.
    void Clear();

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList values_, values2_, values3_;
};

enum TdsLinkType : int { dltUrl, dltMail };

// A label that opens a web address or a mail to an address with the desktop, through the application
// port; blue, underlined while the mouse is over it.
class TdsHyperlink : public QLabel {
    Q_OBJECT
public:
    explicit TdsHyperlink(QWidget* parent = nullptr);

    TdsLinkType LinkType() const { return linkType_; }
    void SetLinkType(TdsLinkType type);
    const QString& LinkText() const { return linkText_; }
    // The label shows the link text too while it shows nothing else.
    void SetLinkText(const QString& text);
    // What a click opens, also the hint.
    QString Target() const { return QString::fromStdString(Target(linkType_, linkText_.toStdString())); }
    // "http://" or "mailto:" before the text unless it already begins so (any letter case); a web address
    // that begins with "https://" keeps it.
    static std::string Target(TdsLinkType type, const std::string& linkText);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetUnderline(bool on);

    TdsLinkType linkType_ = dltUrl;
    QString linkText_;
    bool pressed_ = false;
};

// A flat tool bar of buttons with captions under their pictures and hints, one row, no edges.
class TdsToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TdsToolBar(QWidget* parent = nullptr);
    // Adds the action's button named after the component and sized as given (0: its natural size).
    QToolButton* AddButton(QAction* action, const QString& name, int width = 0, int height = 0);
    // The sum of the widths of its visible buttons (separators included): the width it needs.
    int OptimalWidth() const;
};

class TdsCoolBar;

// One band of a cool bar: a grip and one control. Widths are those of the control's part.
class TdsCoolBand : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGripWidth = 10;
    explicit TdsCoolBand(TdsCoolBar* bar);

    QWidget* Control() const { return control_; }
    // The band takes the control over (its parent becomes the band).
    void SetControl(QWidget* control);
    int MinWidth() const { return minWidth_; }
    void SetMinWidth(int width);
    // The width it asks for; the last band of the row takes what is left.
    int BandWidth() const { return width_; }
    void SetBandWidth(int width);
    int MinHeight() const { return minHeight_; }
    void SetMinHeight(int height);
    // Height the band needs for its control.
    int NeededHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TdsCoolBar;
    TdsCoolBar* bar_;
    QWidget* control_ = nullptr;
    int minWidth_ = 0;
    int width_ = 0;
    int minHeight_ = 0;
};

// Bands side by side on one row, as high as its highest band; created with two bands. A double-click
// on a band's grip maximises it.
class TdsCoolBar : public QFrame {
    Q_OBJECT
public:
    explicit TdsCoolBar(QWidget* parent = nullptr);

    int BandCount() const { return static_cast<int>(bands_.size()); }
    TdsCoolBand* Band(int index) const { return bands_.at(static_cast<size_t>(index)); }
    TdsCoolBand* AddBand();
    // Each band holding a TdsToolBar gets that tool bar's optimal width as its minimum and its width.
    void FitBands();
    // The band takes all the row but the minimum widths of the others.
    void MaximizeBand(TdsCoolBand* band);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TdsCoolBand;
    void LayoutBands();

    std::vector<TdsCoolBand*> bands_;
};

enum TdsPanelBevel : int { pbNone, pbLowered, pbRaised };

class TdsStatusBar;

// One panel of a status bar, with its own font and text colour.
class TdsStatusPanel {
public:
    explicit TdsStatusPanel(TdsStatusBar* bar);

    const QString& Text() const { return text_; }
    void SetText(const QString& text);
    int Width() const { return width_; }
    void SetWidth(int width);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    TdsPanelBevel Bevel() const { return bevel_; }
    void SetBevel(TdsPanelBevel bevel);
    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font);
    const QColor& Color() const { return color_; }
    void SetColor(const QColor& color);

private:
    TdsStatusBar* bar_;
    QString text_;
    int width_ = 50;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    TdsPanelBevel bevel_ = pbLowered;
    QFont font_;
    QColor color_;
};

// A status bar of panels addressed by index; the last panel reaches to the right edge.
class TdsStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TdsStatusBar(QWidget* parent = nullptr);
    ~TdsStatusBar() override;

    int PanelCount() const { return static_cast<int>(panels_.size()); }
    TdsStatusPanel& Panels(int index) { return *panels_.at(static_cast<size_t>(index)); }
    TdsStatusPanel& AddPanel();
    // The screen part of a panel within the bar.
    QRect PanelRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::unique_ptr<TdsStatusPanel>> panels_;
};

#pragma once
// A block of paragraphs, each with its own font, colour, alignment and an optional one-pixel shadow,
// wrapped to the widget's width: the text of the declaration prompt and the notices' reading pane.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

struct TAAParagraph {
    QString Text;
    QFont Font;
    QColor Color = Qt::black;
    Qt::Alignment Alignment = Qt::AlignLeft;
    bool Shadow = false;
};

class TAAText : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kShadowColor{160, 160, 160};

    explicit TAAText(QWidget* parent = nullptr);

    const std::vector<TAAParagraph>& Paragraphs() const { return paragraphs_; }
    void SetParagraphs(std::vector<TAAParagraph> paragraphs);
    void Clear() { SetParagraphs({}); }
    // The paragraphs' texts, one per line (what a reader sees, without the fonts).
    QString PlainText() const;

    // Space around the text.
    int Border() const { return border_; }
    void SetBorder(int pixels);
    // Extra space between lines, in percent of a line's height.
    int RowPitch() const { return rowPitch_; }
    void SetRowPitch(int percent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays out every paragraph at the width and draws it when a painter is given; the height used.
    int Layout(int width, class QPainter* painter) const;

    std::vector<TAAParagraph> paragraphs_;
    int border_ = 0;
    int rowPitch_ = 0;
};

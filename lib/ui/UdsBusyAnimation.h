#pragma once
// The busy indicator's animation and static picture, drawn in code: each animation kind is a small scene
// (computers, folders, pages, a globe, a database) whose moving part follows the frame number. The clip
// plays while the widget is shown and stops when it is hidden, so it costs nothing between operations.
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TdsBusyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrames = 30;
    static constexpr int kFrameMs = 50;

    explicit TdsBusyAnimation(QWidget* parent = nullptr);

    // Kinds 1..7 have a clip; false (and nothing changes) for any other kind.
    static bool HasClip(int kind);
    // Kinds 1 and 3 sit left of the text like the static picture; the others below it.
    static bool BesideText(int kind) { return kind == 1 || kind == 3; }
    static QSize ClipSize(int kind);

    // Loads a kind's clip (sized to it) from its first frame; the clip plays while the widget is shown.
    void Open(int kind);
    int Kind() const { return kind_; }
    int Frame() const { return frame_; }
    // Frames advanced since the clip was opened (grows while it plays).
    int Advanced() const { return advanced_; }
    bool Playing() const { return timer_.isActive(); }

    // The static picture of kind 0: an hourglass, 48 by 48.
    static QPixmap HourglassPicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Advance();

    QTimer timer_;
    int kind_ = 0;
    int frame_ = 0;
    int advanced_ = 0;
};

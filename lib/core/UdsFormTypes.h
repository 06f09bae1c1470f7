#pragma once
// What core code and the forms of every front end share about a window: the modal result a form closes
// with and a screen rectangle to place one in.

// Modal results as the forms return them.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// A screen rectangle by its edges (right and bottom exclusive); all zero stands for none.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

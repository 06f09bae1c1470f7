#pragma once
// "税控IC卡维护": the taxpayer's register of tax IC cards and their tax disks, either one ordinary card
// or a main card with its extension cards. Saving replaces the register as a whole in one transaction
// (TTaxMediaBiz builds the statements and refuses what cannot be stored).
#include "UBusinessForm.h"
#include "UTaxMediaBiz.h"

class QRadioButton;
class TdsGrid;

class TICCardsForm : public TBusinessForm {
    Q_OBJECT
public:
    explicit TICCardsForm(QWidget* parent = nullptr);

    // Opens the dialog modally and frees it: mrOk when the register was saved (the caller then lets
    // pending messages through and refreshes the declaration action).
    static int Execute();

    bool SingleMode() const;

private:
    void LoadGrids();
    void SetSingleMode(bool single, bool focusGrid);
    void PadNumberCell(TdsGrid* grid, int row, int column);
    void Save();
    static TCardEntry Entry(const TdsGrid* grid, int row);

    TdsGrid* dgdCards0_;
    TdsGrid* dgdCards1_;
    TdsGrid* dgdCards2_;
    QRadioButton* rbtnSingle_;
    QRadioButton* rbtnExtension_;
};

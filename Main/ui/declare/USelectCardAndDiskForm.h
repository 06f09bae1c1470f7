#pragma once
// "选择报税卡、报税盘": the registered cards with their disks, one to pick for the operation.
#include "UBusinessForm.h"
#include "UModalForms.h"
#include "UTaxMediaBiz.h"

class TdsGrid;

class TFrmSelectCardAndDisk : public TBusinessForm {
    Q_OBJECT
public:
    explicit TFrmSelectCardAndDisk(QWidget* parent = nullptr);

    // Opens the chooser; true with the chosen row's numbers and captions when it closed with "确定".
    static bool SelectCardAndDisk(TCardAndDisk& choice);

    // The selected data row; false when none is selected.
    bool SelectedRow(TCardEntry& row) const;

private:
    void BtnConfirmClick();

    TdsGrid* grid_;
};

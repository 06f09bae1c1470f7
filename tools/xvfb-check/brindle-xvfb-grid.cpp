// brindle-xvfb-grid: a list with its check column, for the check under a real X server. Once shown it
// writes "cell=X,Y" (the screen point of row 2's check cell) to standard output; when the form closes it
// writes "checked=ROWS" (the checked rows, comma-separated). Exit 0 when it was closed by a key, 2 when
// nobody closed it within 10 seconds.
#include "UBusinessForm.h"
#include "UVirtualTable.h"
#include "UdsFonts.h"
#include "UdsQtFrontEnd.h"
#include "dsGrid.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TdsFonts::Install();
    TdsQtFrontEnd::InstallTranslations();

    TBusinessForm form;
    form.setWindowTitle("brindle-xvfb-grid");
    auto* grid = new TdsGrid;
    grid->setObjectName("dgdMain");
    TdsGridColumn code, name;
    code.FieldName = "FCode";
    code.Heading = "用户代码";
    code.Width = 90;
    name.FieldName = "FName";
    name.Heading = "用户名称";
    name.Width = 120;
    grid->SetColumns({code, name});
    grid->SetCheckColumnVisible(true);
    TVirtualTable users;
    users.AddField("FCode");
    users.AddField("FName");
    users.Open();
    users.AppendRecord({TdsValue::Text("admin"), TdsValue::Text("系统管理员")});
    users.AppendRecord({TdsValue::Text("clerk"), TdsValue::Text("张三")});
    users.AppendRecord({TdsValue::Text("audit"), TdsValue::Text("李四")});
    grid->LoadFromTable(users);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(grid);
    form.resize(320, 160);
    grid->setFocus();

    QTimer::singleShot(0, &form, [grid] {
        QPoint cell = grid->viewport()->mapToGlobal(grid->visualRect(grid->model()->index(1, 0)).center());
        std::printf("cell=%d,%d\n", cell.x(), cell.y());
        std::fflush(stdout);
    });
    bool timedOut = false;
    QTimer::singleShot(10000, &form, [&] {
        timedOut = true;
        form.reject();
    });
    form.ShowModal();
    std::string rows;
    for (int r : grid->CheckedRows())
        rows += (rows.empty() ? "" : ",") + std::to_string(r);
    std::printf("checked=%s\n", rows.c_str());
    std::fflush(stdout);
    return timedOut ? 2 : 0;
}

// Times the data grid on a list of a given size beside the in-memory copy of the same table
// (TVirtualTable::AssignDataSet, the copy every query result goes through); grid_bench.sh runs it.
//   grid_bench ROWS
// prints one line "rows=R copy=S load=S screen=S sort=S": the copy, LoadFromTable, the list loaded and
// painted on the (offscreen) screen, and a sort by two fields through the grid's internal table.
#include "UVirtualTable.h"
#include "dsGrid.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Six columns as a declaration list has them: times, card numbers, acceptance numbers, a kind, an
// amount and a remark.
void Build(TVirtualTable& t, int rows) {
    t.AddField("FDeclareTime", ftString, 19);
    t.AddField("FMediaID", ftString, 14);
    t.AddField("FAcceptID", ftString, 20);
    t.AddField("FKind", ftInteger);
    t.AddField("FAmount", ftFloat);
    t.AddField("FRemark", ftString, 40);
    t.Open();
    uint64_t seed = 7;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(seed >> 33);
    };
    char when[32], media[32], accept[32];
    for (int r = 0; r < rows; ++r) {
        unsigned n = next();
        std::snprintf(when, sizeof when, "2026-%02u-%02u %02u:%02u:%02u", 1 + n % 12, 1 + n % 28, n % 24,
                      n % 60, (n >> 8) % 60);
        std::snprintf(media, sizeof media, "3701010000%04u", n % 10000);
        std::snprintf(accept, sizeof accept, "3701%012u", next());
        t.AppendRecord({TdsValue::Text(when), TdsValue::Text(media), TdsValue::Text(accept),
                        TdsValue::Integer(n % 3), TdsValue::Float((next() % 1000000) / 100.0),
                        TdsValue::Text(n % 5 ? "正常申报" : " 补报 ")});
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    int rows = argc == 2 ? std::atoi(argv[1]) : 0;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: grid_bench ROWS\n");
        return 2;
    }
    TVirtualTable table;
    Build(table, rows);

    auto start = std::chrono::steady_clock::now();
    TVirtualTable copy;
    copy.AssignDataSet(table);
    double copySeconds = Since(start);

    std::vector<TdsGridColumn> columns(6);
    const char* fields[] = {"FDeclareTime", "FMediaID", "FAcceptID", "FKind", "FAmount", "FRemark"};
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].FieldName = fields[i];
        columns[i].Heading = fields[i];
        columns[i].Width = 110;
    }
    columns[3].DataType = cdtInteger;
    columns[4].DataType = cdtCurrency;
    columns[4].DisplayFormat = "￥#,##0.00";

    TdsGrid loadOnly;
    loadOnly.SetColumns(columns);
    start = std::chrono::steady_clock::now();
    loadOnly.LoadFromTable(table);
    double loadSeconds = Since(start);

    // What a person waits for: the list loaded into a shown window and painted.
    TdsGrid grid;
    grid.SetColumns(columns);
    grid.SetCheckColumnVisible(true);
    grid.resize(800, 500);
    grid.show();
    QApplication::processEvents();
    start = std::chrono::steady_clock::now();
    grid.LoadFromTable(table);
    grid.viewport()->repaint();
    QApplication::processEvents();
    double screenSeconds = Since(start);

    start = std::chrono::steady_clock::now();
    bool sorted = grid.SortByOrder("FKind ASC; FAmount DESC");
    grid.viewport()->repaint();
    double sortSeconds = Since(start);
    if (!sorted || grid.RowCount() != rows) {
        std::fprintf(stderr, "grid_bench: the sort failed\n");
        return 1;
    }
    std::printf("rows=%d copy=%.6f load=%.6f screen=%.6f sort=%.6f\n", rows, copySeconds, loadSeconds,
                screenSeconds, sortSeconds);
    return 0;
}

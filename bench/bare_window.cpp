// The peer of the start-up benchmark: a bare Qt main window with a Chinese menu and status bar, ended
// right after its first paint, as Brindle is with BRINDLE_QUIT_AFTER_PAINT=1.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace {

class TBareWindow : public QMainWindow {
protected:
    void paintEvent(QPaintEvent* event) override {
        QMainWindow::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TBareWindow window;
    window.setWindowTitle("远程抄报税系统");
    for (const char* menu : {"文件(&F)", "报税管理(&T)", "系统管理(&S)", "帮助(&H)"})
        window.menuBar()->addMenu(QString::fromUtf8(menu))->addAction("退出系统(&X)");
    window.setCentralWidget(new QLabel("远程抄报税系统"));
    window.statusBar()->showMessage("用户代码 admin 用户名称 系统管理员");
    window.showMaximized();
    return QApplication::exec();
}

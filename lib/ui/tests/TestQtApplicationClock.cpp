// The application and clock backends of the Qt front end: the hourglass, the orderly end of the program,
// opening files and addresses, and sleeps that keep the event loop running on the user-interface thread only.
#include "UTestSupport.h"
#include "UdsApplication.h"
#include "UdsClock.h"
#include "UdsQtFrontEnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

class QtApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { TdsQtFrontEnd::Install(); }
    void TearDown() override { TdsQtFrontEnd::Uninstall(); }
};

// Takes what QDesktopServices would hand to the desktop.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened << url; }
};

// The main window's close question stands for itself: it refuses and counts.
class TRefusingWindow : public QMainWindow {
public:
    int CloseEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++CloseEvents;
        event->ignore();
    }
};

int64_t ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

TEST_F(QtApplicationTest, HourglassFollowsTheOutermostPushAndPop) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    TdsApplication::PushWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
        TdsWaitCursor nested;
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    TdsApplication::PopWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A stray pop restores no cursor that someone else set.
    QApplication::setOverrideCursor(Qt::IBeamCursor);
    TdsApplication::PopWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    QApplication::restoreOverrideCursor();
}

TEST_F(QtApplicationTest, ProcessMessagesRunsPendingEventsWithoutBlocking) {
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    const int64_t start = TdsClock::TickCount();
    TdsApplication::ProcessMessages();
    EXPECT_EQ(fired, 1);
    // Nothing pending: it returns at once.
    TdsApplication::ProcessMessages();
    EXPECT_LT(TdsClock::TickCount() - start, 50);
}

// Terminate ends the event loop whether it is called while the loop runs or before it starts, and the
// windows are not asked to close (that would bring up the close question).
TEST_F(QtApplicationTest, TerminateLeavesTheEventLoopWithoutClosingWindows) {
    for (bool beforeLoop : {false, true}) {
        SCOPED_TRACE(beforeLoop ? "before the loop" : "inside the loop");
        TdsQtFrontEnd::Uninstall();
        TdsQtFrontEnd::Install();
        TRefusingWindow main;
        main.show();
        if (beforeLoop)
            TdsApplication::Terminate();
        else
            QTimer::singleShot(10, [] { TdsApplication::Terminate(); });
        // A loop that does not end fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(TdsApplication::Terminated());
        EXPECT_EQ(main.CloseEvents, 0);
        EXPECT_TRUE(main.isVisible());
    }
}

TEST_F(QtApplicationTest, ShellOpenHandsDocumentsToTheDesktopAndStartsExecutables) {
    TTempFolder tmp;
    std::filesystem::create_directories(tmp / "work");
    WriteFileBytes(tmp / "notes.txt", "x");
    WriteFileBytes(tmp / "run.sh", "#!/bin/sh\npwd > started.txt\necho \"$1\" >> started.txt\n");
    ::chmod((tmp / "run.sh").c_str(), 0755);
    TUrlRecorder recorder;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "Open");

    struct {
        std::string file, parameters, folder;
        QUrl opened; // what reaches the desktop; empty for a program started by us
    } cases[] = {
        {tmp / "notes.txt", "", "", QUrl::fromLocalFile(QString::fromStdString(tmp / "notes.txt"))},
        {"notes.txt", "", tmp.Path(), QUrl::fromLocalFile(QString::fromStdString(tmp / "notes.txt"))},
        {"https://example.com/help", "", "", QUrl("https://example.com/help")},
        {tmp / "run.sh", "\"a b\"", tmp / "work", QUrl()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        recorder.Opened.clear();
        EXPECT_TRUE(TdsApplication::ShellOpen(c.file, c.parameters, c.folder));
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(recorder.Opened.isEmpty());
            // The program runs detached, in the working folder, with its parameters.
            const std::string started = tmp / "work/started.txt";
            auto lines = [&] {
                const std::string text = std::filesystem::exists(started) ? ReadFileBytes(started) : "";
                return std::count(text.begin(), text.end(), '\n');
            };
            for (int i = 0; i < 300 && lines() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(ReadFileBytes(started), std::filesystem::canonical(tmp / "work").string() + "\na b\n");
        } else {
            EXPECT_EQ(recorder.Opened, QList<QUrl>{c.opened});
        }
    }
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(scheme);
}

// On the user-interface thread a sleep keeps the event loop running (a timer due meanwhile fires inside
// it) without spinning the processor and without ending early or late; the flows' sliced wait keeps time
// as well.
TEST_F(QtApplicationTest, ClockSleepKeepsTheEventLoopRunningAndKeepsTime) {
    struct {
        const char* name;
        std::function<void(int64_t)> wait;
        int64_t tolerance;
    } cases[] = {
        {"Sleep", [](int64_t ms) { TdsClock::Sleep(ms); }, 10},
        {"Wait", [](int64_t ms) { TdsClock::Wait(ms); }, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t start = TdsClock::TickCount();
        int64_t firedAt = -1;
        QTimer::singleShot(100, [&] { firedAt = TdsClock::TickCount(); });
        const int64_t cpu = ThreadCpuMs();
        c.wait(300);
        const int64_t elapsed = TdsClock::TickCount() - start;
        EXPECT_GE(firedAt - start, 100);
        EXPECT_LT(firedAt - start, 300);
        EXPECT_GE(elapsed, 300);
        EXPECT_LE(elapsed, 300 + c.tolerance);
        EXPECT_LT(ThreadCpuMs() - cpu, 100) << "the wait spins";
    }
}

// On another thread (the downloader's workers) a sleep is a plain sleep: no event processing there, no Qt
// timers in a thread that has no event loop (Qt would warn), and still on time.
TEST_F(QtApplicationTest, ClockSleepOnAWorkerThreadIsPlain) {
    static std::atomic<int> warnings{0};
    warnings = 0;
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                ++warnings;
        });
    int64_t elapsed = -1, cpu = -1;
    std::thread worker([&] {
        const int64_t start = TdsClock::TickCount();
        const int64_t cpuStart = ThreadCpuMs();
        TdsClock::Sleep(200);
        cpu = ThreadCpuMs() - cpuStart;
        elapsed = TdsClock::TickCount() - start;
    });
    worker.join();
    qInstallMessageHandler(previous);
    EXPECT_GE(elapsed, 200);
    EXPECT_LE(elapsed, 210);
    EXPECT_LT(cpu, 20);
    EXPECT_EQ(warnings.load(), 0);
}

#include "TestQtApplicationClock.moc"

// The offline window (CLocalFileListDialog, offscreen on a 1600 × 1000 screen) on a cache of
// 10,000 files in one folder, the folder the window showed last, as an earlier online
// session of yamada at office "demo" left it (the file types kept, the folder mirrored):
//
//  1. from offline work chosen (the login window's offline start: the saved login, the
//     cached types, the tree and the folder's list read from the disk) to the rows painted;
//     goal under 300 ms. Each round is a new process (the page cache warm, the program
//     cold), next to `ls -l` and `find -printf` listing the same folder in the same run;
//  2. the window's refresh of the folder (the scan again, the rows rebuilt and painted) and
//     the rows rebuilt and painted alone, in one process;
//  3. the window's memory beyond the records: heap in use and RSS with the records loaded
//     before the window exists, and once it shows the rows; goal under 20 MB.
//
// Medians (this machine is shared); nothing is asserted.
//
//   bench_offline [files=10000] [rounds=9]
#include "app/BizApp.h"
#include "app/LocalGuiSystem.h"
#include "app/SessionUi.h"
#include "app/SharedGuiSystem.h"
#include "app/SignInFlow.h"
#include "app/System.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "files/LocalFileManager.h"

#include "BenchServer.h"
#include "Measure.h"
#include "Processes.h"
#include "ui/WindowIdle.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/main/LocalFileListDialog.h"
#include "ui/main/SessionWindows.h"
#include "ui/toolkit/AppIcon.h"
#include "ui/toolkit/BizDialog.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using namespace bench;

const QString kOffice = QStringLiteral("demo");
const QString kLoginId = QStringLiteral("yamada");
const QString kPassword = QStringLiteral("yamada-pass");
const QString kFolder = QStringLiteral("経理/2024");
const QString kSection = QStringLiteral("FileListDialog");

constexpr STable kTable(60, 9, 2);

int g_messages = 0;

// Notes when the list's viewport has painted with rows in it: the time the paint ended.
class CFirstRowsPaint : public QObject
{
public:
    CFirstRowsPaint(CFileListCtrl &list, const QElapsedTimer &clock)
        : m_list(list)
        , m_clock(clock)
    {
        m_list.viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_ms < 0 && watched == m_list.viewport() && event->type() == QEvent::Paint
            && !m_list.rows().isEmpty()) {
            // The paint itself first, then the time.
            m_list.viewport()->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            m_ms = Ms(m_clock);
            return true;
        }
        return false;
    }
    double ms() const { return m_ms; }

private:
    CFileListCtrl &m_list;
    const QElapsedTimer &m_clock;
    double m_ms = -1;
};

// --- the children -------------------------------------------------------------------------

// The online session that leaves the cache: yamada signed in, one file of the folder opened
// and sent (the folder mirrored), the session's end keeping the types; then the folder
// filled with files cached copies and made the one the window showed last.
int ChildPrepare(const QStringList &args)
{
    const quint16 port = quint16(args.value(0).toUInt());
    const int files = args.value(1).toInt();
    SetExecutableFolderOverride(QDir::currentPath());
    CBizApp app;
    if (!WriteServerVqr(port))
        return 2;
    CSystemObjects systems;
    if (!systems.main()->StartReportingErrors())
        return 3;
    CSignInFlow flow(systems);
    if (flow.SignInOnline(SLoginFields{kOffice, kLoginId, kPassword, true}) != 1)
        return 4;
    CSharedGuiSystem &gui = *systems.sharedGui();
    const qint32 folder = args.value(2).toInt();
    if (!gui.OpenForEditing(folder, QStringLiteral("/readme.txt"), nullptr, true)
        || !gui.SendFile(folder, QStringLiteral("/readme.txt"), false))
        return 5;
    if (!gui.Finish())
        return 6;
    const QString dir = systems.local()->localFiles()->FolderDir(folder);
    if (dir.isEmpty())
        return 7;
    // Cached copies of a few hundred bytes, as text files of the office would be.
    const QByteArray content(300, 'x');
    for (int i = 1; i <= files; ++i) {
        QFile file(dir + QStringLiteral("/記録_%1.txt.vqrca").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return 8;
    }
    app.WriteProfileInt(kSection, QStringLiteral("filterWorkspace"), folder);
    app.SyncProfile();
    std::printf("folder %s\n", qPrintable(dir));
    return 0;
}

// One start of offline work to the rows painted; with rounds > 0, then the refresh, the
// rebuild and the memory.
int ChildOffline(const QStringList &args)
{
    const int rounds = args.value(0).toInt();
    SetExecutableFolderOverride(QDir::currentPath());
    CBizApp app;
    CSystemObjects systems;
    if (!systems.main()->StartReportingErrors())
        return 3;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const SMemory before = Memory();

    // Offline work chosen: the login window's offline start.
    QElapsedTimer clock;
    clock.start();
    {
        CSignInFlow flow(systems);
        if (flow.StartOfflineWork(SLoginFields{kOffice, kLoginId, kPassword, true})
            != LoginResult::OfflineWork)
            return 4;
    }
    const double loadedMs = Ms(clock);
    QCoreApplication::processEvents();
    const SMemory records = Memory();

    CLocalGuiSystem &local = *systems.localGui();
    auto window = std::make_unique<CLocalFileListDialog>(local);
    CFirstRowsPaint firstPaint(*window->list(), clock);
    // The window runs modally in the program; shown here, its opening runs the same way.
    window->show();
    while (firstPaint.ms() < 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double paintedMs = firstPaint.ms();
    if (!SettleWindow(*window, 30000))
        return 5;
    const qsizetype rows = window->list()->rows().size();
    const SMemory shown = Memory();
    std::printf("figures %.3f %.3f %lld %.2f %.2f %.2f %.2f %.2f %.2f\n", loadedMs, paintedMs,
                qlonglong(rows), before.heapMb, before.rssMb, records.heapMb, records.rssMb,
                shown.heapMb, shown.rssMb);
    if (rounds > 0) {
        std::vector<double> refresh, refreshed, rebuild;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer timer;
            timer.start();
            CFirstRowsPaint painted(*window->list(), timer);
            window->RefreshNow(false);
            refreshed.push_back(Ms(timer));
            refresh.push_back(painted.ms());
            SettleWindow(*window, 30000);
        }
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer timer;
            timer.start();
            window->RebuildList();
            window->list()->viewport()->repaint();
            rebuild.push_back(Ms(timer));
            QCoreApplication::processEvents();
        }
        std::printf("refresh");
        for (double ms : refresh)
            std::printf(" %.3f", ms);
        std::printf("\nrefreshed");
        for (double ms : refreshed)
            std::printf(" %.3f", ms);
        std::printf("\nrebuild");
        for (double ms : rebuild)
            std::printf(" %.3f", ms);
        std::printf("\n");
    }
    std::fflush(stdout);
    window->hide();
    window.reset();
    return 0;
}

// The same as the program runs it: the login window (its saved password filled in), offline
// work chosen from its system menu, its progress with the full bar's 560 ms hold, then the
// offline window up to its rows painted.
int ChildSession(const QStringList &)
{
    SetExecutableFolderOverride(QDir::currentPath());
    CBizApp app;
    CSystemObjects systems;
    if (!systems.main()->StartReportingErrors())
        return 3;
    CSessionWindows windows(systems);
    QElapsedTimer clock;
    std::unique_ptr<CFirstRowsPaint> firstPaint;
    double shownMs = -1;
    SetModalDriver([&](QDialog &shown) {
        if (auto *login = qobject_cast<CLoginDialog *>(&shown)) {
            QTimer::singleShot(0, login, [login, &clock] {
                login->OpenSystemMenu([&clock](QMenu &menu) -> QAction * {
                    for (QAction *action : menu.actions()) {
                        if (action->data().toInt() == CLoginDialog::MenuOffline) {
                            clock.start();
                            return action;
                        }
                    }
                    return nullptr;
                });
            });
            return;
        }
        auto *window = qobject_cast<CLocalFileListDialog *>(&shown);
        if (!window) {
            QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
            return;
        }
        shownMs = Ms(clock);
        firstPaint = std::make_unique<CFirstRowsPaint>(*window->list(), clock);
        auto close = std::make_shared<std::function<void()>>();
        *close = [window, &firstPaint, close, &clock] {
            if (firstPaint->ms() < 0 && clock.elapsed() < 60000)
                QTimer::singleShot(5, window, *close);
            else
                static_cast<QDialog *>(window)->done(2);
        };
        QTimer::singleShot(0, window, *close);
    });
    if (windows.RunLoginDialog(0) != LoginResult::OfflineWork)
        return 4;
    const double dialogMs = Ms(clock);
    windows.RunOfflineMainWindow();
    if (!firstPaint || firstPaint->ms() < 0)
        return 5;
    std::printf("figures %.3f %.3f %.3f\n", dialogMs, shownMs, firstPaint->ms());
    std::fflush(stdout);
    return 0;
}

void PrepareChild()
{
    QLoggingCategory::setFilterRules(QStringLiteral("velquor.*.info=false\nvelquor.*.debug=false"));
    AppState::SetAppName(QStringLiteral("VELQUOR"));
    AppState::SetHasDisplay(true);
    QApplication::setFont(DialogFont());
    QApplication::setWindowIcon(ApplicationIcon());
    SetMessageSink([](const QString &text, MsgIcon, MsgButtons) {
        ++g_messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return int(IDNO);
    });
    SetHeldModifiersQuery([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
    SetModalDriver([](QDialog &shown) {
        std::fprintf(stderr, "dialog: %s\n", qPrintable(shown.windowTitle()));
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    });
}

// --- the parent -----------------------------------------------------------------------------

std::vector<double> Doubles(const QStringList &words)
{
    std::vector<double> values;
    for (const QString &word : words)
        values.push_back(word.toDouble());
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        QApplication app(argc, argv);
        PrepareChild();
        const QStringList args = app.arguments();
        const QString mode = args.value(2);
        try {
            if (mode == QLatin1String("prepare"))
                return ChildPrepare(args.mid(3));
            if (mode == QLatin1String("offline"))
                return ChildOffline(args.mid(3));
            if (mode == QLatin1String("session"))
                return ChildSession(args.mid(3));
        } catch (const CBizException &e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(mode), e.what());
            return 9;
        }
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int files = std::max(1, app.arguments().value(1, QStringLiteral("10000")).toInt());
    const int rounds = std::max(1, app.arguments().value(2, QStringLiteral("9")).toInt());
    QTemporaryDir work(QStringLiteral("/tmp/velquor-bench-offline-XXXXXX"));
    if (!work.isValid())
        return 1;
    CBenchServer server;
    const quint16 port
        = server.Start(QStringLiteral("demo"), work.filePath(QStringLiteral("server")));
    if (port == 0) {
        std::fprintf(stderr, "the devserver did not start\n");
        return 1;
    }
    const qint32 folder = server.FolderId(kFolder);
    const SChildOptions options = OffscreenChildOptions(work.path());
    const QString peak = work.filePath(QStringLiteral("peak"));

    std::printf("the offline window on a cache of %d files in one folder, offscreen 1600 x 1000; "
                "%d rounds, medians\n",
                files, rounds);
    const SChildRun prepared = RunChild(peak,
                                        {QStringLiteral("prepare"), QString::number(port),
                                         QString::number(files), QString::number(folder)},
                                        options);
    if (prepared.exitCode != 0) {
        std::fprintf(stderr, "prepare failed (exit %d)\n", prepared.exitCode);
        return 1;
    }
    server.Stop(); // offline: nothing is there to answer
    const QString dir = prepared.lines.value(QStringLiteral("folder"));

    std::vector<double> loaded, painted, ls, find, peaks, dialog, shown, program;
    SChildRun last;
    for (int r = 0; r < rounds; ++r) {
        last = RunChild(peak, {QStringLiteral("offline"), QStringLiteral("0")}, options);
        if (last.exitCode != 0) {
            std::fprintf(stderr, "offline failed (exit %d)\n", last.exitCode);
            return 1;
        }
        const SChildRun session = RunChild(peak, {QStringLiteral("session")}, options);
        if (session.exitCode != 0) {
            std::fprintf(stderr, "session failed (exit %d)\n", session.exitCode);
            return 1;
        }
        dialog.push_back(session.Figure(0));
        shown.push_back(session.Figure(1));
        program.push_back(session.Figure(2));
        loaded.push_back(last.Figure(0));
        painted.push_back(last.Figure(1));
        peaks.push_back(double(last.peakKb) / 1024.0);
        ls.push_back(RunTool(QStringLiteral("ls"), {QStringLiteral("-l"), dir}));
        find.push_back(RunTool(QStringLiteral("find"),
                               {dir, QStringLiteral("-name"), QStringLiteral("*.vqrca"),
                                QStringLiteral("-printf"), QStringLiteral("%s %f\\n")}));
    }
    std::printf("\n1. offline work chosen to the rows painted (goal under 300 ms), a new process "
                "each round\n");
    kTable.Runs("the offline start (saved login, types, tree, list)", loaded);
    kTable.Runs("offline work chosen to the rows painted", painted);
    std::printf("  (%.0f rows)\n", last.Figure(2));
    std::printf("  as the program runs it: the login window's offline choice, its progress with\n"
                "  the full bar held 560 ms, the offline window:\n");
    kTable.Runs("the choice to the login window closed (hold included)", dialog);
    kTable.Runs("the choice to the offline window shown", shown);
    kTable.Runs("the choice to the rows painted", program);
    kTable.Runs("reference: ls -l of the folder (spawn to exit)", ls);
    kTable.Runs("reference: find -printf of the folder (spawn to exit)", find);
    kTable.Runs("peak RSS of the process", peaks, "MB");

    const SChildRun detail
        = RunChild(peak, {QStringLiteral("offline"), QString::number(rounds)}, options);
    if (detail.exitCode != 0) {
        std::fprintf(stderr, "offline failed (exit %d)\n", detail.exitCode);
        return 1;
    }
    std::printf("\n2. in one process\n");
    kTable.Runs("the refresh (Ctrl-less F5): the folder scanned again to the rows painted",
                Doubles(detail.Words(QStringLiteral("refresh"))));
    kTable.Runs("the refresh to its end (the full bar's 560 ms hold included)",
                Doubles(detail.Words(QStringLiteral("refreshed"))));
    kTable.Runs("the rows rebuilt and painted", Doubles(detail.Words(QStringLiteral("rebuild"))));
    std::printf("\n3. the window's memory beyond the records (goal under 20 MB)\n");
    const auto memoryLine = [&](const char *label, int heap, int rss) {
        std::printf("  %-58s heap %7.1f MB   RSS %7.1f MB\n", label, detail.Figure(heap),
                    detail.Figure(rss));
    };
    memoryLine("started, nothing loaded", 3, 4);
    memoryLine("records loaded, no window", 5, 6);
    memoryLine("the window open, rows shown", 7, 8);
    std::printf("  %-58s heap %7.1f MB   RSS %7.1f MB\n", "the records (loaded - started)",
                detail.Figure(5) - detail.Figure(3), detail.Figure(6) - detail.Figure(4));
    std::printf("  %-58s heap %7.1f MB   RSS %7.1f MB\n", "the window's own (open - loaded)",
                detail.Figure(7) - detail.Figure(5), detail.Figure(8) - detail.Figure(6));
    return 0;
}

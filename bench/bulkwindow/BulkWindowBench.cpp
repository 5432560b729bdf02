// The bulk download and the command-line download as the online window runs them (offscreen),
// each next to what they run underneath, in the same child and the same rounds:
//
//  1. A bulk run from the window (command 5202: the search view of every file, each page of
//     the walk shown, each row selected and its counter shown, the progress pumping the
//     window's events, the list fetched again at the end) next to the library's own run
//     (CSharedGuiSystem::RunBulkDownload with a progress handler and no window) over the same
//     files, signed in as yamada at office "demo" of a devserver with the scale seed
//     (50 folders, N files of shared small contents). A first library run fills the cache and
//     records the newest update time, so that every measured run takes the same road (the
//     files from the cache, checked by their digests). The window's overhead per file is
//     (window − library) / N; the same for N = 500 and N = 2,000 shows whether any cost
//     grows with the row count (goal: under 5 ms a file, flat).
//  2. The command-line download dialog (21777): OK on the line for 経理/2024/01月 of the demo
//     seed, from the moment the "Start" message is dismissed to the "End" message, next to
//     the same program with the same arguments started by the benchmark itself and waited
//     for; the difference is the dialog's cost beyond the child's own run.
//
// Every child works on an installation and a home of its own. Client and reference alternate
// `rounds` times; the figures are medians. Nothing is asserted.
//
//   bench_bulkwindow [rounds=3]
#include "app/BizApp.h"
#include "app/CmdDownloadCommand.h"
#include "app/SharedGuiSystem.h"
#include "app/SignInFlow.h"
#include "app/System.h"
#include "bulk/BulkDownloadManager.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/BizProgress.h"
#include "core/Messages.h"
#include "core/Paths.h"

#include "BenchServer.h"
#include "ClientSignIn.h"
#include "Measure.h"
#include "Processes.h"
#include "ui/WindowIdle.h"
#include "ui/dialogs/CmdDownloadFilesDialog.h"
#include "ui/main/SharedFileListDialog.h"
#include "ui/toolkit/AppIcon.h"
#include "ui/toolkit/BizDialog.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

using namespace bench;

const QString kOffice = QStringLiteral("demo");
const QString kLoginId = QStringLiteral("yamada");
const QString kPassword = QStringLiteral("yamada-pass");
const QString kMonth = QStringLiteral("経理/2024/01月");
constexpr STable kTable(60, 10, 1);
constexpr STable kFineTable(60, 10, 3);

QElapsedTimer g_clock;
int g_messages = 0;
qint64 g_startShownNs = -1;
qint64 g_endShownNs = -1;
QString g_endText;

void PrepareChild()
{
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.startsWith(QLatin1String("This plugin does not support")))
                return;
            if (previous)
                previous(type, context, text);
        });
    QLoggingCategory::setFilterRules(QStringLiteral("velquor.*.info=false\nvelquor.*.debug=false"));
    AppState::SetAppName(QStringLiteral("VELQUOR"));
    AppState::SetHasDisplay(true);
    QApplication::setFont(DialogFont());
    QApplication::setWindowIcon(ApplicationIcon());
    // Yes to the command dialog's question; the Start and End messages noted.
    SetMessageSink([](const QString &text, MsgIcon, MsgButtons) {
        if (text.startsWith(u"Start（")) {
            g_startShownNs = g_clock.nsecsElapsed();
        } else if (text.startsWith(u"End（")) {
            g_endShownNs = g_clock.nsecsElapsed();
            g_endText = text;
        } else if (!text.startsWith(u"コマンドを実行します")) {
            ++g_messages;
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        }
        return IDYES;
    });
    SetHeldModifiersQuery([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
    SetModalDriver(
        [](QDialog &shown) { QTimer::singleShot(0, &shown, [&shown] { shown.reject(); }); });
}

// The installation in the working directory, server.vqr pointed at the port.
bool EnterChildInstallation(quint16 port, CBizApp &app)
{
    SetExecutableFolderOverride(QDir::currentPath());
    if (!WriteServerVqr(port))
        return false;
    app.WriteProfileString(QStringLiteral("FileListDialog"), QStringLiteral("lastPopupDate"),
                           QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    app.SyncProfile();
    return true;
}

// --- 1. the bulk run ------------------------------------------------------------------------

int ChildBulk(const QStringList &args)
{
    const quint16 port = quint16(args.value(0).toUInt());
    const int rounds = std::max(1, args.value(1).toInt());
    const QString work = args.value(2);
    CBizApp app;
    if (!EnterChildInstallation(port, app))
        return 2;
    CSystemObjects systems;
    if (!SignInOnlineAsYamada(systems))
        return 4;
    CSharedGuiSystem &gui = *systems.sharedGui();
    CBulkDownloadManager *bulk = systems.main()->bulkDownload();
    CBulkDownloadConfigRecord config;
    config.destinationRoot = work + QStringLiteral("/bulk");
    if (!bulk->SaveBulkSettings(config))
        return 5;

    const auto libraryRun = [&](int *files) {
        CBizProgressHandler progress;
        CBizProgressAttach attach(gui, &progress);
        Sync();
        QElapsedTimer timer;
        timer.start();
        const SBulkRunResult result = gui.RunBulkDownload();
        const double ms = Ms(timer);
        if (files)
            *files = result.succeeded;
        return result.ending == EBulkRunEnding::Completed ? ms : -1.0;
    };
    int files = 0;
    if (libraryRun(&files) < 0) // the cache filled, the newest update time recorded
        return 6;

    auto window = std::make_unique<CSharedFileListDialog>(gui);
    window->show();
    if (!SettleWindow(*window, 600000))
        return 7;
    std::vector<double> library, windowed;
    for (int r = 0; r < rounds; ++r) {
        const double lib = libraryRun(nullptr);
        Sync();
        QElapsedTimer timer;
        timer.start();
        window->OnCommand(CSharedFileListDialog::BulkRun);
        const bool settled = SettleWindow(*window, 600000);
        const double win = Ms(timer);
        if (lib < 0 || !settled) {
            std::fprintf(stderr, "a run failed\n");
            return 8;
        }
        library.push_back(lib);
        windowed.push_back(win);
    }
    const double lib = Median(library);
    const double win = Median(windowed);
    std::printf("figures %d %.3f %.3f\n", files, lib, win);
    window->hide();
    return g_messages ? 9 : 0;
}

// --- 2. the command dialog ------------------------------------------------------------------

int ChildCommand(const QStringList &args)
{
    const quint16 port = quint16(args.value(0).toUInt());
    const int rounds = std::max(1, args.value(1).toInt());
    const QString work = args.value(2);
    const QString program = args.value(3);
    CBizApp app;
    // The child's installation: the documents area, with its own server.vqr.
    const QString documents = UserDocumentsPath();
    SetExecutableFolderOverride(documents);
    const bool written = WriteServerVqr(port);
    SetExecutableFolderOverride(QDir::currentPath());
    if (!written)
        return 2;
    const QString destination = work + QStringLiteral("/dest");
    QDir().mkpath(destination);
    SCmdDownloadValues values{kOffice, kLoginId, kPassword, kMonth, destination};
    const QStringList arguments = ComposeCommandArguments(values);

    std::vector<double> direct, dialogRun, reported;
    for (int r = 0; r < rounds; ++r) {
        Sync();
        QProcess process;
        process.setWorkingDirectory(documents);
        QElapsedTimer timer;
        timer.start();
        process.start(program, arguments);
        process.waitForFinished(-1);
        const double ms = Ms(timer);
        if (process.readAllStandardOutput().trimmed() != "0") {
            std::fprintf(stderr, "the direct run failed\n");
            return 3;
        }
        direct.push_back(ms);

        Sync();
        g_startShownNs = g_endShownNs = -1;
        CCmdDownloadFilesDialog dialog(kOffice, kLoginId, kPassword, kMonth, destination,
                                       documents);
        SetModalDriver([&](QDialog &shown) {
            QTimer::singleShot(0, &shown, [&] {
                auto *edit = dialog.controlAs<QLineEdit>(CCmdDownloadFilesDialog::ProgramEdit);
                edit->setText(program);
                QTest::mouseClick(dialog.controlAs<QPushButton>(CCmdDownloadFilesDialog::OkButton),
                                  Qt::LeftButton);
                dialog.reject();
            });
        });
        RunModal(dialog);
        if (g_startShownNs < 0 || g_endShownNs < 0 || dialog.lastRun().exitCode != 0) {
            std::fprintf(stderr, "the dialog's run failed: %s\n", qPrintable(g_endText));
            return 4;
        }
        dialogRun.push_back(double(g_endShownNs - g_startShownNs) / 1e6);
        const QRegularExpressionMatch time
            = QRegularExpression(QStringLiteral("Time（(\\d+)）")).match(g_endText);
        reported.push_back(time.captured(1).toDouble());
    }
    std::printf("figures %.3f %.3f %.3f\n", Median(direct), Median(dialogRun), Median(reported));
    return g_messages ? 9 : 0;
}

// --- the parent -----------------------------------------------------------------------------

// The child's figures line, or empty when it failed.
QStringList RunChildProcess(const QString &child, const QStringList &args)
{
    const SChildOptions options = OffscreenChildOptions(child);
    QProcess process;
    process.setProcessEnvironment(*options.environment);
    process.setWorkingDirectory(options.workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--child")} + args);
    process.waitForFinished(-1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (!err.isEmpty())
        std::fprintf(stderr, "%s", qPrintable(err));
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (code != 0) {
        std::fprintf(stderr, "the %s child failed (exit %d)\n", qPrintable(args.value(0)), code);
        return {};
    }
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QLatin1String("figures ")))
            return line.mid(8).split(u' ');
    }
    return {};
}

int RunParent(int rounds, const QString &program)
{
    QTemporaryDir work(QStringLiteral("/tmp/velquor-bench-bulkwindow-XXXXXX"));
    if (!work.isValid())
        return 1;
    const QString root = work.path();
    std::printf("the bulk download and the command dialog from the online window, offscreen; "
                "%d rounds, medians\n\n",
                rounds);
    int failures = 0;
    std::printf("1. bulk run of a scale office (50 folders), every file from the cache\n");
    std::vector<double> sizes, overheads; // files, window − library
    for (const int files : {500, 2000}) {
        CBenchServer server;
        const QString seed = QStringLiteral("scale:folders=50,files=%1").arg(files);
        const quint16 port = server.Start(seed, root + QStringLiteral("/server-%1").arg(files));
        if (port == 0) {
            std::fprintf(stderr, "the devserver did not start\n");
            return 1;
        }
        const QString child = root + QStringLiteral("/bulk-%1").arg(files);
        const QStringList f = RunChildProcess(
            child, {QStringLiteral("bulk"), QString::number(port), QString::number(rounds), child});
        server.Stop();
        if (f.size() < 3) {
            ++failures;
            continue;
        }
        const double n = f.at(0).toDouble();
        const double lib = f.at(1).toDouble();
        const double win = f.at(2).toDouble();
        std::printf("  %d files\n", int(n));
        kTable.Line("    the library's run (no window)", lib);
        kTable.Line("    the window's run (5202, to the window idle again)", win);
        kFineTable.Line("    the window's overhead per file", n > 0 ? (win - lib) / n : 0, "ms",
                        QStringLiteral("goal < 5 ms"));
        kFineTable.Line("    the library's time per file", n > 0 ? lib / n : 0);
        sizes.push_back(n);
        overheads.push_back(win - lib);
    }
    if (sizes.size() == 2 && sizes[1] > sizes[0]) {
        // What each further file adds, the run's fixed steps (the update check, the final
        // fetch of the list, the finished bar's hold) taken out.
        kFineTable.Line("  the window's overhead per further file (500 -> 2,000)",
                        (overheads[1] - overheads[0]) / (sizes[1] - sizes[0]), "ms",
                        QStringLiteral("flat: not above the per-file figures"));
        kTable.Line("  the window's fixed overhead per run (extrapolated to 0 files)",
                    overheads[0]
                        - sizes[0] * (overheads[1] - overheads[0]) / (sizes[1] - sizes[0]));
    }

    std::printf("\n2. the command dialog: OK on the line for %s (3 files, the no-UI run's "
                "1 s pause after each)\n",
                qPrintable(kMonth));
    CBenchServer demo;
    const quint16 port = demo.Start(QStringLiteral("demo"), root + QStringLiteral("/server-demo"));
    if (port == 0)
        return 1;
    const QString child = root + QStringLiteral("/cmd");
    const QStringList f = RunChildProcess(child, {QStringLiteral("cmd"), QString::number(port),
                                                  QString::number(rounds), child, program});
    demo.Stop();
    if (f.size() < 3) {
        ++failures;
    } else {
        const double direct = f.at(0).toDouble();
        const double dialog = f.at(1).toDouble();
        kTable.Line("  the program run directly (spawn to exit)", direct);
        kTable.Line("  through the dialog (Start dismissed to End shown)", dialog);
        kTable.Line("  the dialog's Time（…） of the run", f.at(2).toDouble());
        kTable.Line("  the dialog's cost beyond the child's own run", dialog - direct);
    }
    std::fflush(stdout);
    return failures ? 2 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        QApplication app(argc, argv);
        PrepareChild();
        return RunChildMode(app.arguments().mid(2), {{QStringLiteral("bulk"), ChildBulk},
                                                     {QStringLiteral("cmd"), ChildCommand}});
    }
    QCoreApplication app(argc, argv);
    return RunParent(std::max(1, app.arguments().value(1, QStringLiteral("3")).toInt()),
                     QStringLiteral(VELQUOR_EXE_PATH));
}

// The online window's changes of folders and files (offscreen, 1600 × 1000), signed in as
// yamada at office "demo":
//
//  1. A folder dialog (the folder move dialog, "全てのフォルダを表示" ticked) on the tree of a
//     10,000-folder office: from its construction to its tree filled and the dialog painted
//     (goal under 150 ms), and a folder search in it, from the button to the tree refilled
//     and painted (goal under 30 ms); next to curl fetching the same whole tree over HTTP.
//  2. The item list of a drop of a directory with 500 files (goal under 50 ms), next to
//     `find` listing the same directory.
//  3. Moving 1,000 files with the window: the rows selected, Ctrl+G, the dialog answered, the
//     question answered, the run to its end; next to the same 1,000 moves through
//     CSharedGuiSystem::MoveFiles without a window, back the other way. The window's time per
//     row beyond the operation (goal under 5 ms).
//
// Each part runs in a child process (this executable again) on a new installation with a
// home of its own, against a devserver of its own seed. Figures are medians of `rounds`
// (this machine is shared, single runs scatter). Nothing is asserted.
//
//   bench_changecommands [rounds=5]

#include "app/AddItemList.h"
#include "app/BizApp.h"
#include "app/SharedGuiSystem.h"
#include "app/SignInFlow.h"
#include "app/System.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "files/FileRecord.h"
#include "files/SharedFileManager.h"
#include "folders/SharedWorkspaceManager.h"

#include "BenchServer.h"
#include "ClientSignIn.h"
#include "Measure.h"
#include "Processes.h"
#include "ui/WindowIdle.h"
#include "ui/dialogs/SharedFileMoveDialog.h"
#include "ui/dialogs/SharedFolderMoveDialog.h"
#include "ui/main/FileListCtrl.h"
#include "ui/main/SharedFileListDialog.h"
#include "ui/main/WebPages.h"
#include "ui/toolkit/AppIcon.h"
#include "ui/toolkit/BizDialog.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace bench;

const QString kOffice = QStringLiteral("demo");
const QString kLoginId = QStringLiteral("yamada");
const QString kPassword = QStringLiteral("yamada-pass");
const QString kSection = QStringLiteral("FileListDialog");
constexpr int kFolders = 10000;
const QString kSearch = QStringLiteral("0009");
constexpr int kDropFiles = 500;
constexpr int kMoveFiles = 1000;
constexpr STable kTable(62);

std::function<void(QDialog &)> g_dialog; // what the child does with a dialog the window opens

void Flush()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// --- 1. the folder dialog ------------------------------------------------------------------

int ChildDialog(quint16 port, int rounds)
{
    // The installation is the working directory (the executable's folder is the build's).
    SetExecutableFolderOverride(QDir::currentPath());
    CBizApp app;
    if (!WriteServerVqr(port))
        return 2;
    // The whole tree is offered.
    app.WriteProfileInt(QStringLiteral("sharedFolderMoveDialog"), QStringLiteral("showAllFolder"),
                        1);
    CSystemObjects systems;
    if (!SignInOnlineAsYamada(systems))
        return 3;
    CSharedGuiSystem &gui = *systems.sharedGui();
    const CWorkspaceList &list = gui.sharedWorkspaces()->list();
    if (list.size() < 3)
        return 4;
    // A folder at the third level, moved: its parent is the current folder.
    qint32 moved = 0;
    for (const CWorkspaceRecord *folder : list) {
        if (folder->Depth() == 3) {
            moved = folder->id;
            break;
        }
    }
    const qint32 current = list.FindById(moved)->ParentId();
    std::vector<double> opened, searched;
    int items = 0;
    int found = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        CSharedFolderMoveDialog dialog(gui, {moved}, current);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.repaint();
        opened.push_back(Ms(timer));
        items = dialog.folderTree()->itemModel()->rowCount() - 1;
        auto *search = dialog.findChild<QLineEdit *>(
            QString::number(CHasFolderSelectDialog::FolderSearchId));
        search->setText(kSearch);
        timer.restart();
        dialog.OnCommand(CHasFolderSelectDialog::FolderSearchButtonId);
        dialog.repaint();
        searched.push_back(Ms(timer));
        found = dialog.folderTree()->itemModel()->rowCount() - 1;
        dialog.hide();
        Flush();
    }
    std::printf("\n1. the folder move dialog on a %lld-folder tree (%d top-level items)\n",
                qlonglong(list.size()), items);
    kTable.Line("constructed, tree filled, shown and painted (goal < 150)", Median(opened));
    kTable.Line(QStringLiteral("folder search \"%1\" to the tree repainted (%2 found; goal < 30)")
                    .arg(kSearch)
                    .arg(found),
                Median(searched));
    // The reference: the same whole tree over HTTP.
    const QString api = QStringLiteral("http://127.0.0.1:%1/apps/api/apis/").arg(port);
    const QString key = ReferenceKey(api, kOffice, kLoginId, kPassword);
    std::vector<double> curl;
    for (int r = 0; r < rounds; ++r) {
        double ms = -1;
        Curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
              QStringLiteral("x-velquor-access-key: ") + key,
              api + QStringLiteral("workspace/list?workspaceId=0&recursive=true")},
             &ms);
        if (ms >= 0)
            curl.push_back(ms);
    }
    kTable.Line("curl: the whole tree (workspace/list recursive), process", Median(curl));
    return 0;
}

// --- 2. the drop's item list ----------------------------------------------------------------

int DropList(const QString &work, int rounds)
{
    const QString dir = work + QStringLiteral("/drop/月次");
    QDir().mkpath(dir + QStringLiteral("/内訳"));
    for (int i = 0; i < kDropFiles; ++i) {
        QFile file(dir + (i % 5 == 0 ? QStringLiteral("/内訳") : QString())
                   + QStringLiteral("/資料%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("x");
    }
    std::vector<double> list, find;
    qsizetype entries = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const SAddItemList items = SAddItemList::FromDropped({dir}, true);
        list.push_back(Ms(timer));
        entries = items.items.size();
        find.push_back(
            RunTool(QStringLiteral("find"), {dir, QStringLiteral("-type"), QStringLiteral("f")}));
    }
    std::printf("\n2. the item list of a dropped directory of %d files (%lld entries)\n",
                kDropFiles, qlonglong(entries));
    kTable.Line("SAddItemList::FromDropped (goal < 50)", Median(list));
    kTable.Line("find DIR -type f, process", Median(find));
    return 0;
}

// --- 3. moving 1,000 files ------------------------------------------------------------------

int ChildMove(quint16 port, qint32 from, qint32 to, int rounds)
{
    SetExecutableFolderOverride(QDir::currentPath());
    CBizApp app;
    if (!WriteServerVqr(port))
        return 2;
    app.WriteProfileInt(kSection, QStringLiteral("filterWorkspace"), from);
    app.WriteProfileInt(kSection, QStringLiteral("pagiEnalbed"), 0);
    app.WriteProfileInt(QStringLiteral("sharedFileMoveDialog"), QStringLiteral("openTarget"), 0);
    app.SyncProfile();
    CSystemObjects systems;
    if (!SignInOnlineAsYamada(systems))
        return 3;
    CSharedGuiSystem &gui = *systems.sharedGui();
    std::vector<double> windowRuns, plainRuns;
    int moved = 0;
    for (int r = 0; r < rounds; ++r) {
        // The window: its rows selected, Ctrl+G, the destination chosen, OK.
        {
            CSharedFileListDialog window(gui);
            window.show();
            if (!SettleWindow(window, 120000))
                return 4;
            CFileListCtrl *list = window.list();
            list->setFocus();
            list->clearSelection();
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                if (!list->RecordAt(row)->folderItem)
                    list->selectionModel()->select(list->model()->index(row, 0),
                                                   QItemSelectionModel::Select
                                                       | QItemSelectionModel::Rows);
            }
            Flush();
            g_dialog = [to](QDialog &shown) {
                if (auto *move = dynamic_cast<CSharedFileMoveDialog *>(&shown)) {
                    QTimer::singleShot(0, move, [move, to] {
                        move->ChooseFolder(to);
                        move->OnCommand(CHasFolderSelectDialog::OkId);
                    });
                    return;
                }
                QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
            };
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(list, Qt::Key_G, Qt::ControlModifier);
            if (!SettleWindow(window, 120000))
                return 5;
            windowRuns.push_back(Ms(timer));
            window.hide();
        }
        // Back without a window: the same operation on the same 1,000 files.
        SFilePageQuery query;
        query.folderId = to;
        query.pageSize = 1 << 30;
        if (!gui.sharedFiles()->LoadPage(query))
            return 6;
        QList<SItemRef> items;
        for (const CFileRecord *entry : gui.sharedFiles()->list()) {
            if (!entry->IsFolderEntry() && entry->workspaceId == to)
                items << SItemRef{to, entry->path, false};
        }
        QElapsedTimer timer;
        timer.start();
        const SOperationResult result = gui.MoveFiles(items, from, QString(), false);
        plainRuns.push_back(Ms(timer));
        moved = result.succeeded;
    }
    std::printf("\n3. moving %d files (%d moved back without a window)\n", kMoveFiles, moved);
    const double windowMs = Median(windowRuns);
    const double plainMs = Median(plainRuns);
    kTable.Line("the window: Ctrl+G to the run's end, the list refreshed", windowMs);
    kTable.Line("CSharedGuiSystem::MoveFiles, no window", plainMs);
    kTable.Line("the window's time per row beyond the operation (goal < 5)",
                (windowMs - plainMs) / kMoveFiles);
    return 0;
}

// --- the parent -----------------------------------------------------------------------------

int RunChildOn(const QString &work, const QStringList &args)
{
    const SChildOptions options = OffscreenChildOptions(work);
    QProcess child;
    child.setProcessEnvironment(*options.environment);
    child.setWorkingDirectory(options.workingDirectory);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    std::fflush(stdout);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child")} + args);
    child.waitForFinished(-1);
    const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (code != 0)
        std::fprintf(stderr, "%s: the child failed (exit %d)\n", qPrintable(args.value(0)), code);
    return code;
}

void PrepareChild()
{
    QLoggingCategory::setFilterRules(QStringLiteral("velquor.*.info=false\nvelquor.*.debug=false"));
    AppState::SetAppName(QStringLiteral("VELQUOR"));
    AppState::SetHasDisplay(true);
    QApplication::setFont(DialogFont());
    QApplication::setWindowIcon(ApplicationIcon());
    // Questions are answered yes; anything else is said.
    SetMessageSink([](const QString &text, MsgIcon, MsgButtons buttons) {
        if (buttons == MsgButtons::Ok)
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return buttons == MsgButtons::YesNoDefaultNo ? int(IDNO) : int(IDYES);
    });
    SetHeldModifiersQuery([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
    SetUrlOpener([](const QString &) { return true; });
    SetModalDriver([](QDialog &shown) {
        if (g_dialog)
            g_dialog(shown);
        else
            QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        QApplication app(argc, argv);
        PrepareChild();
        const QStringList args = app.arguments().mid(2);
        const QString mode = args.value(0);
        const quint16 port = quint16(args.value(1).toUInt());
        try {
            if (mode == u"dialog")
                return ChildDialog(port, std::max(1, args.value(2).toInt()));
            if (mode == u"move")
                return ChildMove(port, args.value(2).toInt(), args.value(3).toInt(),
                                 std::max(1, args.value(4).toInt()));
        } catch (const CBizException &e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(mode), e.what());
        }
        return 9;
    }
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, app.arguments().value(1, QStringLiteral("5")).toInt());
    QTemporaryDir work(QStringLiteral("/tmp/velquor-bench-changes-XXXXXX"));
    if (!work.isValid())
        return 1;
    std::printf("the online window's changes of folders and files, offscreen 1600 x 1000; "
                "%d rounds, medians\n",
                rounds);
    int failed = 0;
    {
        CBenchServer server;
        const QString dir = work.path() + QStringLiteral("/dialog");
        const quint16 port
            = server.Start(QStringLiteral("scale:folders=%1,files=100").arg(kFolders),
                           dir + QStringLiteral("/server"), true, 180000);
        failed |= port == 0 ? 1
                            : RunChildOn(dir, {QStringLiteral("dialog"), QString::number(port),
                                               QString::number(rounds)});
    }
    failed |= DropList(work.path(), rounds);
    {
        CBenchServer server;
        const QString dir = work.path() + QStringLiteral("/move");
        const quint16 port
            = server.Start(QStringLiteral("page:subfolders=1,files=%1").arg(kMoveFiles),
                           dir + QStringLiteral("/server"));
        if (port == 0) {
            failed |= 1;
        } else {
            // Room for the files going back and forth.
            server.Hook(QStringLiteral("user"),
                        {QStringLiteral("-d"), QStringLiteral("loginId=yamada&maxFileNum=100000")});
            const qint32 from = server.FolderId(QStringLiteral("ページ"));
            const qint32 to = server.FolderId(QStringLiteral("ページ/f00001"));
            failed |= RunChildOn(dir, {QStringLiteral("move"), QString::number(port),
                                       QString::number(from), QString::number(to),
                                       QString::number(std::max(1, rounds / 2))});
        }
    }
    return failed;
}

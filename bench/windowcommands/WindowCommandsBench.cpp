// The online main window's commands (CSharedFileListDialog, offscreen on a 1600 × 1000
// screen), signed in as yamada at office "demo" of a devserver with the demo seed, each
// command given as a user gives it, by its key on the list:
//
//  1. Enter on a 5 MB file of random bytes that is not cached: from the key to the desktop's
//     application started (a script with a desktop entry under a temporary HOME, the default
//     for the spreadsheet type, which writes a marker file that a thread polls), next to one
//     curl process sending the same file/lock and file/get requests on one connection.
//     Goal: within 1.2 x the reference plus 50 ms. After each round the lock is released
//     (the client's force release, curl's file/unlock) and the cache copy deleted, so that
//     every open downloads the file.
//  2. Shift+Enter on 20 unsent files (each opened for editing without an application, its
//     working copy changed): the window's send run from the key to its end, next to the
//     same 20 sends through SendWithRelatedData without a window (what the run calls per
//     row); the window's time per row beyond the operation (goal under 5 ms). The rows are
//     timed with the full bar's hold at the end set to 0; the run as the user sees it (the
//     hold, the list refreshed) apart.
//  3. Ctrl+W on a 256 MiB file: the save dialog answered with a path, the download, the
//     completion dialog closed. A 5 ms timer of the GUI thread notes the time between its
//     ticks from the key to the window idle again: the event loop's longest stall and the
//     99th percentile (goal: never over 50 ms), with the moments the cache copy and the
//     saved file appeared; the total next to curl fetching the same file/get URL into a
//     file; the saved file against the service's digest by md5sum. Last, one download
//     stopped with the progress's cancel button (中止) once a tenth has arrived, its question
//     answered yes: the time from the click to the command's end.
//
// The files go on the devserver by curl's file/create before the window starts. The window
// runs in a child process (this executable again) on a new installation with a home of its
// own. Client and reference alternate `rounds` times; the figures are medians (this machine
// is shared, single runs scatter). Nothing is asserted.
//
//   bench_windowcommands [rounds=5]
#include "app/BizApp.h"
#include "app/SharedGuiSystem.h"
#include "app/SignInFlow.h"
#include "app/System.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/BizProgressAdapter.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "files/FileRecord.h"
#include "files/LocalFileManager.h"
#include "files/SharedFileManager.h"
#include "folders/WorkspaceRecord.h"

#include "BenchServer.h"
#include "ClientSignIn.h"
#include "Measure.h"
#include "Processes.h"
#include "ui/WindowIdle.h"
#include "ui/main/FileListCtrl.h"
#include "ui/main/SharedFileListDialog.h"
#include "ui/main/WebPages.h"
#include "ui/toolkit/AppIcon.h"
#include "ui/toolkit/BizDialog.h"
#include "ui/toolkit/CompleteDialogs.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"
#include "ui/toolkit/Pickers.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace bench;

const QString kOffice = QStringLiteral("demo");
const QString kLoginId = QStringLiteral("yamada");
const QString kPassword = QStringLiteral("yamada-pass");
const QString kSection = QStringLiteral("FileListDialog");
const QString kLaunchFolder = QStringLiteral("経理/2024");
const QString kSendFolder = QStringLiteral("経理/2023");
const QString kBigFolder = QStringLiteral("共有/テンプレート");
// xlsx: a type the demo seed opens for editing; zip: one it only lets download.
const QString kLaunchName = QStringLiteral("launch5mb.xlsx");
const QString kBigName = QStringLiteral("big256mb.zip");
const QByteArray kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr qint64 kLaunchSize = 5 * 1000 * 1000;
constexpr qint64 kBigSize = qint64(256) << 20;
constexpr int kSendFiles = 20;
constexpr int kTickMs = 5;
constexpr int kStallGoalMs = 50;

constexpr STable kTable(62, 9, 1);

// One clock for the GUI thread and the watching thread (both read CLOCK_MONOTONIC).
QElapsedTimer g_clock;
int g_messages = 0;
// What a question is answered: no, but yes to "stop?" after the cancel button's click.
int g_answer = IDNO;
qint64 g_completionShownNs = -1;

qint64 Now()
{
    return g_clock.nsecsElapsed();
}

double MsBetween(qint64 fromNs, qint64 toNs)
{
    return fromNs < 0 || toNs < 0 ? -1.0 : double(toNs - fromNs) / 1e6;
}

QString SendName(int i)
{
    return QStringLiteral("send%1.txt").arg(i + 1, 2, 10, QLatin1Char('0'));
}

bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// size bytes of random data, written a MiB at a time.
bool WriteRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

// --- the watching thread -------------------------------------------------------------------

// Polls paths from another thread (every 250 µs) and notes when each first appeared: a file
// with bytes in it, or, for a prefix, any name in its folder that starts with it.
class CPathWatch
{
public:
    explicit CPathWatch(const QStringList &paths, const QStringList &prefixes = {})
    {
        for (const QString &path : paths)
            m_watched.emplace_back(QFile::encodeName(path), false);
        for (const QString &prefix : prefixes)
            m_watched.emplace_back(QFile::encodeName(prefix), true);
        m_thread = std::thread([this] { Run(); });
    }
    ~CPathWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    CPathWatch(const CPathWatch &) = delete;
    CPathWatch &operator=(const CPathWatch &) = delete;

    // When the index-th path (paths, then prefixes) first appeared; -1 not yet.
    qint64 seen(int index) const { return m_watched.at(size_t(index)).seenNs.load(); }
    // Waits (untimed) until it appeared; false after timeoutMs.
    bool WaitFor(int index, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (seen(index) < 0) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QThread::msleep(1);
        }
        return true;
    }

private:
    struct SWatched
    {
        SWatched(const QByteArray &path, bool prefix)
            : path(path)
            , prefix(prefix)
        {}
        QByteArray path;
        bool prefix;
        std::atomic<qint64> seenNs{-1};
    };

    static bool Present(const SWatched &w)
    {
        if (!w.prefix) {
            struct stat st;
            return ::stat(w.path.constData(), &st) == 0 && st.st_size > 0;
        }
        const qsizetype slash = w.path.lastIndexOf('/');
        const QByteArray dir = w.path.left(slash);
        const QByteArray start = w.path.mid(slash + 1);
        DIR *d = ::opendir(dir.constData());
        if (!d)
            return false;
        bool found = false;
        while (const dirent *entry = ::readdir(d)) {
            if (QByteArray(entry->d_name).startsWith(start)) {
                found = true;
                break;
            }
        }
        ::closedir(d);
        return found;
    }

    void Run()
    {
        while (!m_stop) {
            for (SWatched &w : m_watched) {
                if (w.seenNs.load() < 0 && Present(w))
                    w.seenNs = Now();
            }
            ::usleep(250);
        }
    }

    std::deque<SWatched> m_watched;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// --- the window ----------------------------------------------------------------------------

// Runs the event loop until the window is idle, noting the moment it got there.
qint64 UntilIdle(CFileListDialog &window, int maxMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    while ((window.isRefreshPosted() || window.IsBusy()) && clock.elapsed() < maxMs)
        QCoreApplication::processEvents();
    return Now();
}

QString RowName(const CFileRecord &row)
{
    return row.folderItem ? row.folderItem->name : row.FileName();
}

// Selects the named rows, the list focused and the first one current, as a user's clicks
// leave them.
bool SelectRows(CFileListDialog &window, const QStringList &names)
{
    CFileListCtrl *list = window.list();
    list->setFocus();
    list->clearSelection();
    QStringList shown;
    for (const CFileRecord *row : list->rows())
        shown << RowName(*row);
    for (const QString &name : names) {
        const qsizetype row = shown.indexOf(name);
        if (row < 0) {
            std::fprintf(stderr, "no row %s\n", qPrintable(name));
            return false;
        }
        const QModelIndex index = list->model()->index(int(row), 0);
        list->selectionModel()->select(index,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (name == names.first())
            list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    SettleWindow(window, 30000);
    return list->selectedRecords().size() == names.size();
}

void ShowFolder(CSharedFileListDialog &window, qint32 folder)
{
    window.NavigateToFolder(folder, false);
    SettleWindow(window, 30000);
}

// The list fetched again, as F5 does it.
void Refresh(CSharedFileListDialog &window)
{
    window.RefreshNow(false);
    SettleWindow(window, 30000);
}

struct SChildArgs
{
    quint16 port = 0;
    int rounds = 5;
    QString work;
    qint32 launchFolder = 0;
    qint32 sendFolder = 0;
    qint32 bigFolder = 0;
};

QString Api(const SChildArgs &a)
{
    return QStringLiteral("http://127.0.0.1:%1/apps/api/apis/").arg(a.port);
}

QString Form(qint32 folder, const QString &name)
{
    return QStringLiteral("workspaceId=%1&path=%2")
        .arg(folder)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(u'/' + name)));
}

// The service's digest of a file (the devserver's "file" hook).
QString ServiceDigest(const SChildArgs &a, qint32 folder, const QString &name)
{
    return Curl({QStringLiteral("-d"), QStringLiteral("workspaceId=%1").arg(folder),
                 QStringLiteral("--data-urlencode"), QStringLiteral("path=/") + name,
                 QStringLiteral("http://127.0.0.1:%1/__devserver/file").arg(a.port)})
        .trimmed()
        .split(u' ')
        .value(2);
}

// --- 1. Enter to the application started ---------------------------------------------------

int BenchEnter(CSharedFileListDialog &window, CSharedGuiSystem &gui, const SChildArgs &a,
               const QString &keyHeader)
{
    const qint32 folder = a.launchFolder;
    const QString path = u'/' + kLaunchName;
    const QString marker = a.work + QStringLiteral("/started.log");
    const QString refOut = a.work + QStringLiteral("/ref-get.bin");
    const QString form = Form(folder, kLaunchName);
    const QString api = Api(a);
    CLocalFileManager *cache = gui.sharedFiles()->local();
    auto curlArgs = [&](const QString &operation) {
        return QStringList{QStringLiteral("-s"),
                           QStringLiteral("-f"),
                           QStringLiteral("--noproxy"),
                           QStringLiteral("*"),
                           QStringLiteral("-H"),
                           keyHeader,
                           QStringLiteral("-d"),
                           form,
                           api + operation};
    };
    ShowFolder(window, folder);
    std::vector<double> started, returned, idle, reference;
    int failures = 0;
    for (int r = 0; r < a.rounds; ++r) {
        QFile::remove(marker);
        Refresh(window);
        if (!SelectRows(window, {kLaunchName})) {
            ++failures;
            break;
        }
        ::sync();
        CPathWatch watch({marker});
        const qint64 key = Now();
        QTest::keyClick(window.list(), Qt::Key_Return);
        const qint64 back = Now();
        const qint64 settled = UntilIdle(window);
        if (!watch.WaitFor(0, 10000)) {
            std::fprintf(stderr, "the application did not start\n");
            ++failures;
            break;
        }
        started.push_back(MsBetween(key, watch.seen(0)));
        returned.push_back(MsBetween(key, back));
        idle.push_back(MsBetween(key, settled));
        if (!gui.ForceReleaseFile(folder, path)) {
            ++failures;
            break;
        }
        QFile::remove(cache->CachePath(folder, kLaunchName));

        ::sync();
        QFile::remove(refOut);
        QStringList args = curlArgs(QStringLiteral("file/lock"));
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("--next")
             << QStringLiteral("-s") << QStringLiteral("-f") << QStringLiteral("--noproxy")
             << QStringLiteral("*") << QStringLiteral("-H") << keyHeader << QStringLiteral("-o")
             << refOut << api + QStringLiteral("file/get?") + form;
        const double ref = RunTool(QStringLiteral("curl"), args);
        if (ref < 0 || QFileInfo(refOut).size() != kLaunchSize) {
            ++failures;
            break;
        }
        reference.push_back(ref);
        Curl(curlArgs(QStringLiteral("file/unlock"))
             << QStringLiteral("-o") << QStringLiteral("/dev/null"));
    }
    Refresh(window);

    const double client = Median(started), ref = Median(reference);
    const double goal = 1.2 * ref + 50;
    std::printf("\n1. Enter on %s/%s (%lld bytes of random data, not cached) to the "
                "application started\n",
                qPrintable(kLaunchFolder), qPrintable(kLaunchName), kLaunchSize);
    kTable.Line("window: the key to the application's marker file", client, "ms",
                QString::asprintf(
                    "(first %.1f, max %.1f)", started.empty() ? 0.0 : started.front(),
                    started.empty() ? 0.0 : *std::max_element(started.begin(), started.end())));
    kTable.Line("reference: curl file/lock + file/get (one process)", ref);
    kTable.Line(
        "goal: 1.2 x reference + 50 ms", goal, "ms",
        QString::asprintf("(%s, %.2f x)", client <= goal ? "met" : "MISSED", Ratio(client, ref)));
    kTable.Line("  the key's handling returned (the full bar's hold included)", Median(returned));
    kTable.Line("  the window idle again (its list refreshed)", Median(idle));
    if (failures)
        std::printf("  %d failed rounds\n", failures);
    std::fflush(stdout);
    return failures;
}

// --- 2. Shift+Enter on 20 unsent files -----------------------------------------------------

// Every file opened for editing here without an application and its working copy changed.
bool OpenAndChange(CSharedGuiSystem &gui, qint32 folder, const QStringList &names,
                   const QByteArray &tag)
{
    for (const QString &name : names) {
        QString working;
        if (!gui.OpenForEditing(folder, u'/' + name, nullptr, true, nullptr, &working)
            || !WriteFileBytes(working, "changed " + tag + ' ' + name.toUtf8() + '\n'))
            return false;
    }
    return true;
}

int BenchSend(CSharedFileListDialog &window, CSharedGuiSystem &gui, const SChildArgs &a)
{
    const qint32 folder = a.sendFolder;
    QStringList names;
    for (int i = 0; i < kSendFiles; ++i)
        names << SendName(i);
    ShowFolder(window, folder);
    std::vector<double> direct, run, runHeld, idleHeld;
    int failures = 0;
    // The window's run from the key: to its end, and to the window idle with its list
    // refreshed; unsent files left over count as a failure.
    auto windowRun = [&](int round, bool hold, double *toEnd, double *toIdle) {
        if (!OpenAndChange(gui, folder, names,
                           QStringLiteral("window %1 %2").arg(round).arg(hold ? 1 : 0).toUtf8()))
            return false;
        Refresh(window);
        if (!SelectRows(window, names))
            return false;
        window.progressHandler()->SetHoldMs(hold ? CBizProgressAdapter::HoldMs : 0);
        ::sync();
        const qint64 key = Now();
        QTest::keyClick(window.list(), Qt::Key_Return, Qt::ShiftModifier);
        const qint64 back = Now();
        const qint64 settled = UntilIdle(window);
        window.progressHandler()->SetHoldMs(CBizProgressAdapter::HoldMs);
        *toEnd = MsBetween(key, back);
        *toIdle = MsBetween(key, settled);
        const int left = gui.CountUnsent();
        if (left != 0)
            std::fprintf(stderr, "%d files left unsent by the window\n", left);
        return left == 0;
    };
    for (int r = 0; r < a.rounds; ++r) {
        if (!OpenAndChange(gui, folder, names, QStringLiteral("direct %1").arg(r).toUtf8())) {
            ++failures;
            break;
        }
        ::sync();
        bool sent = true;
        QElapsedTimer timer;
        timer.start();
        for (const QString &name : names) {
            bool refresh = false;
            sent = gui.SendWithRelatedData(folder, u'/' + name, false, false, nullptr, &refresh)
                   && sent;
        }
        const double directMs = Ms(timer);
        if (!sent || gui.CountUnsent() != 0) {
            ++failures;
            break;
        }
        direct.push_back(directMs);

        double toEnd = 0, toIdle = 0;
        if (!windowRun(r, false, &toEnd, &toIdle)) {
            ++failures;
            break;
        }
        run.push_back(toEnd);
        if (!windowRun(r, true, &toEnd, &toIdle)) {
            ++failures;
            break;
        }
        runHeld.push_back(toEnd);
        idleHeld.push_back(toIdle);
    }

    const double windowMs = Median(run), directMs = Median(direct);
    // The overhead per round, its median: the two runs of a round saw the same machine.
    std::vector<double> perRow;
    for (size_t i = 0; i < std::min(run.size(), direct.size()); ++i)
        perRow.push_back((run[i] - direct[i]) / kSendFiles);
    const double overhead = Median(perRow);
    std::printf("\n2. Shift+Enter on %d unsent files (%s, a few bytes each)\n", kSendFiles,
                qPrintable(kSendFolder));
    kTable.Line("window: the key to the run's end (hold 0)", windowMs);
    kTable.Line("reference: SendWithRelatedData x 20, no window", directMs);
    kTable.Line("window's time per row beyond the operation (goal < 5)", overhead, "ms",
                QString::asprintf("(%s; per row: window %.1f, operation %.1f)",
                                  overhead < 5 ? "met" : "MISSED", windowMs / kSendFiles,
                                  directMs / kSendFiles));
    kTable.Line("  as the user sees it: the key to the run's end (full bar held)", Median(runHeld));
    kTable.Line("  the key to the window idle, list refreshed (full bar held)", Median(idleHeld));
    if (failures)
        std::printf("  %d failed rounds\n", failures);
    std::fflush(stdout);
    return failures;
}

// --- 3. Ctrl+W on a 256 MiB file, the event loop meanwhile ----------------------------------

struct SStalls
{
    double longest = 0;
    double p99 = 0;
    int ticks = 0;
    QStringList over; // the gaps over the goal, "from-to" in ms from the key
};

// The times between the ticks (the key and the end taken as ticks too).
SStalls Stalls(const std::vector<qint64> &ticks, qint64 key)
{
    SStalls s;
    std::vector<double> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double gap = MsBetween(ticks[i - 1], ticks[i]);
        gaps.push_back(gap);
        s.longest = std::max(s.longest, gap);
        if (gap > kStallGoalMs)
            s.over << QString::asprintf("%.1f-%.1f", MsBetween(key, ticks[i - 1]),
                                        MsBetween(key, ticks[i]));
    }
    s.ticks = int(ticks.size());
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        const size_t at = size_t(std::ceil(0.99 * double(gaps.size()))) - 1;
        s.p99 = gaps[std::min(at, gaps.size() - 1)];
    }
    return s;
}

// A 5 ms timer of the GUI thread noting its ticks, the first one the start.
class CTickRecorder
{
public:
    CTickRecorder()
    {
        m_ticks.reserve(200000);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_ticks.push_back(Now());
            if (m_onTick)
                m_onTick();
        });
    }
    qint64 Start()
    {
        m_ticks.clear();
        m_timer.start();
        m_ticks.push_back(Now());
        return m_ticks.back();
    }
    const std::vector<qint64> &Stop()
    {
        m_ticks.push_back(Now());
        m_timer.stop();
        return m_ticks;
    }
    void SetOnTick(std::function<void()> onTick) { m_onTick = std::move(onTick); }

private:
    QTimer m_timer;
    std::vector<qint64> m_ticks;
    std::function<void()> m_onTick;
};

int BenchDownload(CSharedFileListDialog &window, CSharedGuiSystem &gui, const SChildArgs &a,
                  const QString &keyHeader)
{
    const qint32 folder = a.bigFolder;
    const QString out = a.work + QStringLiteral("/out");
    QDir().mkpath(out);
    const QString saved = out + u'/' + kBigName;
    const QString refOut = a.work + QStringLiteral("/ref-big.bin");
    const QString cachePath = gui.sharedFiles()->local()->CachePath(folder, kBigName);
    const QString digest = ServiceDigest(a, folder, kBigName);
    const QString url = Api(a) + QStringLiteral("file/get?") + Form(folder, kBigName);
    int asked = 0;
    const auto previousHook = CBizFileDialog::SetHook([&](const CBizFileDialog &) {
        ++asked;
        return QStringList{saved};
    });
    ShowFolder(window, folder);
    CTickRecorder recorder;
    std::vector<double> total, toSaved, toCompletion, reference, longest, p99, md5Ms;
    double worstLongest = -1;
    QString worstTimeline;
    int failures = 0, mismatches = 0;
    for (int r = 0; r < a.rounds; ++r) {
        QFile::remove(saved);
        QFile::remove(cachePath);
        if (!SelectRows(window, {kBigName})) {
            ++failures;
            break;
        }
        ::sync();
        g_completionShownNs = -1;
        CPathWatch watch({cachePath, saved}, {saved + QStringLiteral(".vqrtmp-")});
        const qint64 key = recorder.Start();
        QTest::keyClick(window.list(), Qt::Key_W, Qt::ControlModifier);
        const qint64 back = Now();
        const qint64 idle = UntilIdle(window);
        const std::vector<qint64> &ticks = recorder.Stop();
        const SStalls stalls = Stalls(ticks, key);
        if (!watch.WaitFor(1, 10000) || g_completionShownNs < 0) {
            std::fprintf(stderr, "the download did not complete\n");
            ++failures;
            break;
        }
        total.push_back(MsBetween(key, back));
        toSaved.push_back(MsBetween(key, watch.seen(1)));
        toCompletion.push_back(MsBetween(key, g_completionShownNs));
        longest.push_back(stalls.longest);
        p99.push_back(stalls.p99);
        if (stalls.longest > worstLongest) {
            worstLongest = stalls.longest;
            worstTimeline = QString::asprintf(
                "key 0, cache copy in place %.1f, saved file begun %.1f, saved file in place "
                "%.1f, completion dialog %.1f, key returned %.1f, window idle %.1f; %d ticks, "
                "longest gap %.1f ms; gaps over %d ms: %s",
                MsBetween(key, watch.seen(0)), MsBetween(key, watch.seen(2)),
                MsBetween(key, watch.seen(1)), MsBetween(key, g_completionShownNs),
                MsBetween(key, back), MsBetween(key, idle), stalls.ticks, stalls.longest,
                kStallGoalMs,
                stalls.over.isEmpty() ? "none"
                                      : qPrintable(stalls.over.join(QStringLiteral(", "))));
        }
        QString md5;
        const double sum = RunTool(QStringLiteral("md5sum"), {saved}, &md5);
        if (sum >= 0)
            md5Ms.push_back(sum);
        if (md5.section(u' ', 0, 0) != digest || QFileInfo(saved).size() != kBigSize)
            ++mismatches;

        ::sync();
        QFile::remove(refOut);
        const double ref
            = RunTool(QStringLiteral("curl"),
                      {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--noproxy"),
                       QStringLiteral("*"), QStringLiteral("-H"), keyHeader, QStringLiteral("-o"),
                       refOut, url});
        if (ref < 0 || QFileInfo(refOut).size() != kBigSize) {
            ++failures;
            break;
        }
        reference.push_back(ref);
        QFile::remove(refOut);
    }

    // One more download, stopped with the cancel button once a tenth of its bytes has arrived
    // (the bar's range is the transfer's bytes then), the question that follows answered yes.
    QString cancelNote = QStringLiteral("not tried");
    double clickToEnd = -1;
    SStalls cancelStalls;
    if (!failures) {
        QFile::remove(saved);
        QFile::remove(cachePath);
        SelectRows(window, {kBigName});
        ::sync();
        g_completionShownNs = -1;
        qint64 clicked = -1;
        int clickedAt = 0;
        QString button;
        recorder.SetOnTick([&] {
            QPushButton *cancel = window.cancelButton();
            QProgressBar *bar = window.progressBar();
            if (clicked >= 0 || !cancel || !bar || !window.IsBusy() || bar->maximum() < kBigSize / 2
                || bar->value() < bar->maximum() / 10)
                return;
            button = QStringLiteral("%1%2%3").arg(
                cancel->text(), cancel->isVisible() ? QString() : QStringLiteral(", hidden"),
                cancel->isEnabled() ? QString() : QStringLiteral(", disabled"));
            clickedAt = bar->value();
            clicked = Now();
            g_answer = IDYES;
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        const int messagesBefore = g_messages;
        const qint64 key = recorder.Start();
        QTest::keyClick(window.list(), Qt::Key_W, Qt::ControlModifier);
        const qint64 back = Now();
        UntilIdle(window);
        cancelStalls = Stalls(recorder.Stop(), key);
        recorder.SetOnTick({});
        g_answer = IDNO;
        if (clicked < 0) {
            cancelNote = QStringLiteral("the download ended before a tenth was seen");
        } else {
            clickToEnd = MsBetween(clicked, back);
            cancelNote = QStringLiteral("button \"%1\", clicked at %2 ms (%3 of %4 bytes); saved "
                                        "file %5, completion dialog %6, %7 message(s)")
                             .arg(button)
                             .arg(MsBetween(key, clicked), 0, 'f', 1)
                             .arg(clickedAt)
                             .arg(kBigSize)
                             .arg(QFileInfo::exists(saved) ? QStringLiteral("PRESENT")
                                                           : QStringLiteral("absent"))
                             .arg(g_completionShownNs >= 0 ? QStringLiteral("SHOWN")
                                                           : QStringLiteral("not shown"))
                             .arg(g_messages - messagesBefore);
        }
    }
    CBizFileDialog::SetHook(previousHook);

    const double client = Median(total), ref = Median(reference);
    std::printf("\n3. Ctrl+W on %s/%s (%lld bytes), the GUI thread's %d ms timer meanwhile\n",
                qPrintable(kBigFolder), qPrintable(kBigName), kBigSize, kTickMs);
    const double worst = longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
    kTable.Line("longest stall of the event loop (median of rounds)", Median(longest), "ms",
                QString::asprintf("(worst %.1f; goal never over %d: %s)", worst, kStallGoalMs,
                                  worst <= kStallGoalMs ? "met" : "MISSED"));
    kTable.Line("99th percentile of the times between ticks", Median(p99));
    kTable.Line("window: the key to the saved file in place", Median(toSaved));
    kTable.Line("window: the key to the completion dialog (full bar held first)",
                Median(toCompletion));
    kTable.Line("window: the key's handling returned (dialog closed)", client);
    kTable.Line("reference: curl file/get into a file", ref, "ms",
                QString::asprintf("(the file in place: %.2f x)", Ratio(Median(toSaved), ref)));
    kTable.Line("md5sum of the saved file", Median(md5Ms), "ms",
                QStringLiteral("(%1 against the service's digest in %2 rounds)")
                    .arg(mismatches ? QStringLiteral("%1 MISMATCHED").arg(mismatches)
                                    : QStringLiteral("identical"))
                    .arg(total.size()));
    std::printf("  the worst round (ms from the key): %s\n", qPrintable(worstTimeline));
    std::printf("  cancel: %s\n", qPrintable(cancelNote));
    if (clickToEnd >= 0) {
        kTable.Line("  the click on the cancel button to the command's end", clickToEnd);
        kTable.Line("  longest stall in that run", cancelStalls.longest);
    }
    std::printf("  (the save dialog answered %d times)\n", asked);
    if (failures)
        std::printf("  %d failed rounds\n", failures);
    std::fflush(stdout);
    return failures + mismatches;
}

int ChildRun(const SChildArgs &a)
{
    g_clock.start();
    // The installation is the working directory (the executable's folder is the build's).
    SetExecutableFolderOverride(QDir::currentPath());
    CBizApp app;
    if (!WriteServerVqr(a.port))
        return 2;
    // The window opens on the first folder; the notice's question of the day is answered.
    app.WriteProfileInt(kSection, QStringLiteral("filterWorkspace"), a.launchFolder);
    app.WriteProfileString(kSection, QStringLiteral("lastPopupDate"),
                           QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    app.SyncProfile();

    CSystemObjects systems;
    if (!SignInOnlineAsYamada(systems))
        return 4;
    CSharedGuiSystem &gui = *systems.sharedGui();
    const QString keyHeader = QStringLiteral("x-velquor-access-key: ")
                              + ReferenceKey(Api(a), kOffice, kLoginId, kPassword);

    auto window = std::make_unique<CSharedFileListDialog>(gui);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()) || !SettleWindow(*window, 30000)) {
        std::fprintf(stderr, "the window is not active or did not settle\n");
        return 6;
    }
    int failures = BenchEnter(*window, gui, a, keyHeader);
    failures += BenchSend(*window, gui, a);
    failures += BenchDownload(*window, gui, a, keyHeader);
    if (g_messages)
        std::printf("\n(%d messages or dialogs shown, on stderr)\n", g_messages);
    std::fflush(stdout);
    window->hide();
    window.reset();
    return failures ? 7 : 0;
}

void PrepareChild()
{
    // The offscreen platform's note on each dialog's size hints says nothing of ours.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.startsWith(QLatin1String("This plugin does not support")))
                return;
            if (previous)
                previous(type, context, text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        });
    QLoggingCategory::setFilterRules(QStringLiteral("velquor.*.info=false\nvelquor.*.debug=false"));
    AppState::SetAppName(QStringLiteral("VELQUOR"));
    AppState::SetHasDisplay(true);
    QApplication::setFont(DialogFont());
    QApplication::setWindowIcon(ApplicationIcon());
    SetMessageSink([](const QString &text, MsgIcon, MsgButtons) {
        ++g_messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return g_answer;
    });
    // No key is held, no web page opens; the completion dialog is noted and closed, as is
    // any other dialog the window opens.
    SetHeldModifiersQuery([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
    SetUrlOpener([](const QString &) { return true; });
    SetModalDriver([](QDialog &shown) {
        if (dynamic_cast<CBizDownloadCompleteDialog *>(&shown)) {
            g_completionShownNs = Now();
        } else {
            ++g_messages;
            std::fprintf(stderr, "dialog: %s\n", qPrintable(shown.windowTitle()));
        }
        QTimer::singleShot(0, &shown, [&shown] { shown.reject(); });
    });
}

// --- the parent -----------------------------------------------------------------------------

// The desktop of the child: only the fake application (which notes its start in marker), the
// system's MIME database.
bool InstallApplication(const QString &home, const QString &marker)
{
    const QString script = home + QStringLiteral("/bin/fakeoffice");
    if (!WriteFileBytes(script, "#!/bin/sh\necho started >> '" + marker.toUtf8() + "'\n")
        || !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    QDir().mkpath(home + QStringLiteral("/share"));
    QFile::link(QStringLiteral("/usr/share/mime"), home + QStringLiteral("/share/mime"));
    return WriteFileBytes(home + QStringLiteral("/.local/share/applications/fakeoffice.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Fake Office\nExec="
                              + script.toUtf8() + " %f\n")
           && WriteFileBytes(home + QStringLiteral("/.config/mimeapps.list"),
                             "[Default Applications]\n" + kXlsxMime + "=fakeoffice.desktop\n");
}

bool Upload(const CBenchServer &server, const QString &keyHeader, qint32 folder,
            const QString &name, const QString &file)
{
    const QString answer
        = Curl({QStringLiteral("-H"), keyHeader, QStringLiteral("-H"), QStringLiteral("Expect:"),
                QStringLiteral("-F"), QStringLiteral("workspaceId=%1").arg(folder),
                QStringLiteral("-F"), QStringLiteral("path=/") + name, QStringLiteral("-F"),
                QStringLiteral("file=@") + file, server.api() + QStringLiteral("file/create")});
    if (!answer.contains(QLatin1String("<createResponse>"))) {
        std::fprintf(stderr, "%s not created: %s\n", qPrintable(name), qPrintable(answer));
        return false;
    }
    return true;
}

int RunParent(int rounds)
{
    QTemporaryDir work(QStringLiteral("/tmp/velquor-bench-windowcommands-XXXXXX"));
    if (!work.isValid())
        return 1;
    const QString root = work.path();
    CBenchServer server;
    const quint16 port = server.Start(QStringLiteral("demo"), root + QStringLiteral("/server"));
    if (port == 0) {
        std::fprintf(stderr, "the devserver did not start\n");
        return 1;
    }
    const qint32 launchFolder = server.FolderId(kLaunchFolder);
    const qint32 sendFolder = server.FolderId(kSendFolder);
    const qint32 bigFolder = server.FolderId(kBigFolder);
    const QString keyHeader = QStringLiteral("x-velquor-access-key: ") + server.ReferenceKey();
    if (launchFolder <= 0 || sendFolder <= 0 || bigFolder <= 0) {
        std::fprintf(stderr, "a folder of the seed is missing\n");
        return 1;
    }

    // The files: 5 MB and 256 MiB of random bytes, 20 small texts.
    const QString source = root + QStringLiteral("/source.bin");
    if (!WriteRandomFile(source, kLaunchSize, 5)
        || !Upload(server, keyHeader, launchFolder, kLaunchName, source))
        return 1;
    for (int i = 0; i < kSendFiles; ++i) {
        if (!WriteFileBytes(source, "text " + QByteArray::number(i) + '\n')
            || !Upload(server, keyHeader, sendFolder, SendName(i), source))
            return 1;
    }
    if (!WriteRandomFile(source, kBigSize, 256)
        || !Upload(server, keyHeader, bigFolder, kBigName, source))
        return 1;
    QFile::remove(source);

    const QString child = root + QStringLiteral("/child");
    const QString install = child + QStringLiteral("/install");
    const QString home = child + QStringLiteral("/home");
    const QString runtime = child + QStringLiteral("/runtime");
    QDir().mkpath(install);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!InstallApplication(home, child + QStringLiteral("/started.log")))
        return 1;
    const QString screens = root + QStringLiteral("/screens.json");
    if (!WriteFileBytes(screens,
                        R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1600,)"
                        R"( "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"))
        return 1;
    QProcessEnvironment environment = HomeEnvironment(home);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/etc"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + screens);
    environment.remove(QStringLiteral("VELQUOR_SUPPORT_MODE"));

    std::printf("the online window's commands, offscreen 1600 x 1000, devserver on port %u; "
                "%d rounds, medians\n",
                unsigned(port), rounds);
    std::fflush(stdout);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(install);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), QString::number(port), QString::number(rounds), child,
                   QString::number(launchFolder), QString::number(sendFolder),
                   QString::number(bigFolder)});
    process.waitForFinished(-1);
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (code != 0)
        std::fprintf(stderr, "the child failed (exit %d)\n", code);
    server.Stop();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        QApplication app(argc, argv);
        PrepareChild();
        const QStringList args = app.arguments().mid(2);
        SChildArgs a;
        a.port = quint16(args.value(0).toUInt());
        a.rounds = std::max(1, args.value(1).toInt());
        a.work = args.value(2);
        a.launchFolder = args.value(3).toInt();
        a.sendFolder = args.value(4).toInt();
        a.bigFolder = args.value(5).toInt();
        try {
            return ChildRun(a);
        } catch (const CBizException &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 9;
        }
    }
    QCoreApplication app(argc, argv);
    return RunParent(std::max(1, app.arguments().value(1, QStringLiteral("5")).toInt()));
}

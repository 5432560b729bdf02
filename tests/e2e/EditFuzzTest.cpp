// Random sequences of what the user, the application, other users, the service and the
// machine do around files out for editing, driven through the program's own system objects
// against the devserver, hunting for a way round the edit rule. After every step:
//   - every byte string the application saved (and did not overwrite itself, and the user
//     did not throw away) is on the service (its current content or an earlier one) or on
//     this machine at a place the program shows as unsent or names in a message;
//   - every lock the service holds for this client is among the unsent files;
// and after every sequence nothing outside the program's store and areas (and the chosen
// download destination) changed.
//
// The seed is printed; VELQUOR_EDIT_FUZZ_SEED replays it. VELQUOR_EDIT_FUZZ_SEQUENCES sets
// how many sequences run (default 200 of 30 steps, 40 in the sanitised build),
// VELQUOR_EDIT_FUZZ_SECONDS runs them for that long instead (the soak target).

#include "EditCycleFixture.h"

#include "app/LocalGuiSystem.h"
#include "core/FileStates.h"
#include "core/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <iostream>
#include <random>

namespace {

constexpr int kSteps = 30;
// The kinds of step; a seed found with fewer (the steps added since come last) still replays
// with its own count.
constexpr int kKinds = 22;

class EditFuzz : public EditCycle
{
protected:
    void BeforeSignIn() override
    {
        EditCycle::BeforeSignIn();
        SetMode(QStringLiteral("none"));
    }
    void TearDown() override
    {
        StopHolders();
        EditCycle::TearDown();
    }

    // --- the model of what must not be lost ---
    QSet<QByteArray> m_mustKeep;    // saves of the application still owed
    QSet<QString> m_serviceDigests; // everything the service ever held of the files
    QList<qint64> m_holders;        // processes holding a working copy (an application)
    std::mt19937 m_random;
    QString m_trace; // the steps of the current sequence
    int m_saves = 0;
    int m_kinds = kKinds;

    const QStringList m_files{kBudget, kJournal};

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }
    QString AnyFile() { return m_files.at(Pick(int(m_files.size()))); }

    QList<QPair<QString, QString>> FileOf(const QString &path) const
    {
        return {{QStringLiteral("folderPath"), kYear}, {QStringLiteral("path"), path}};
    }
    // The name another user gives a file, and back.
    static QString Renamed(const QString &file) { return QStringLiteral("/改_") + nameOf(file); }
    bool OnService(const QString &path) const
    {
        return server->hookStatus(QStringLiteral("file"), FileOf(path)) == 200;
    }
    void ObserveService()
    {
        for (const QString &file : m_files) {
            for (const QString &name : {file, Renamed(file)}) {
                if (OnService(name))
                    m_serviceDigests.insert(ServiceDigest(name).toLower());
            }
        }
    }
    void StopHolders()
    {
        for (qint64 pid : std::as_const(m_holders))
            ::kill(pid_t(pid), SIGKILL);
        m_holders.clear();
    }
    void Hold(const QString &path)
    {
        qint64 pid = 0;
        if (QProcess::startDetached(
                QStringLiteral("flock"),
                {QStringLiteral("-o"), path, QStringLiteral("sleep"), QStringLiteral("30")}, {},
                &pid)) {
            m_holders << pid;
            // The lock is taken once flock runs.
            QElapsedTimer wait;
            wait.start();
            while (!IsFileInUse(path) && wait.elapsed() < 1000)
                QThread::msleep(2);
        }
    }
    // The application saves new bytes into the working copy.
    void Save(const QString &file, int sequence, int step)
    {
        const QString working = Working(file);
        if (!QFileInfo(working).isFile())
            return;
        // What it overwrites is its own earlier save: no longer owed.
        m_mustKeep.remove(ReadFile(working));
        const QByteArray content = QStringLiteral("save %1/%2/%3 %4")
                                       .arg(sequence)
                                       .arg(step)
                                       .arg(++m_saves)
                                       .arg(m_random())
                                       .toUtf8();
        if (Chance(30)) {
            // As office suites do: a lock file beside it, the save renamed into place.
            const QString dir = QFileInfo(working).absolutePath();
            WriteFile(dir + QStringLiteral("/.~lock.") + nameOf(file) + u'#', "lock");
            WriteFile(dir + QStringLiteral("/.save.tmp"), content);
            QFile::remove(working);
            QFile::rename(dir + QStringLiteral("/.save.tmp"), working);
        } else {
            WriteFile(working, content);
        }
        m_mustKeep.insert(content);
    }

    // --- the oracles ---
    QString Failure(const char *what, const QString &detail) const
    {
        return QStringLiteral("%1: %2\nsteps:\n%3").arg(QLatin1String(what), detail, m_trace);
    }
    void CheckOracles()
    {
        ObserveService();
        QSet<QString> shown;
        const QList<SUnsentFile> unsent = gui()->ListUnsent(false);
        for (const SUnsentFile &file : unsent) {
            for (const QString &copy :
                 {file.workingCopy, cache()->EditCopyPath(file.folderId, file.name)})
                if (QFileInfo(copy).isFile())
                    shown.insert(Md5Hex(ReadFile(copy)));
        }
        // Paths the messages named.
        static const QRegularExpression pathInText(QStringLiteral("(/[^\\r\\n]+)"));
        for (const QString &message : std::as_const(messages)) {
            for (auto it = pathInText.globalMatch(message); it.hasNext();) {
                const QString path = it.next().captured(1).trimmed();
                if (QFileInfo(path).isFile())
                    shown.insert(Md5Hex(ReadFile(path)));
            }
        }
        for (const QByteArray &content : std::as_const(m_mustKeep)) {
            const QString digest = Md5Hex(content);
            ASSERT_TRUE(m_serviceDigests.contains(digest) || shown.contains(digest))
                << Failure("a save is neither on the service nor shown", QString::fromUtf8(content))
                       .toStdString();
        }
        for (const QString &file : m_files) {
            for (const QString &name : {file, Renamed(file)}) {
                if (!OnService(name) || LockKey(name) != login()->clientKey())
                    continue;
                const bool listed
                    = std::any_of(unsent.cbegin(), unsent.cend(), [&](const SUnsentFile &f) {
                          return f.folderId == Year() && u'/' + f.name == name;
                      });
                ASSERT_TRUE(listed)
                    << Failure("a lock of this client is not among the unsent", name).toStdString();
            }
        }
    }

    // Files of the user outside the program's store and areas, with their sizes and times.
    QMap<QString, QString> UserFiles(const QString &destination) const
    {
        const QStringList own{installation.dataFolder(),
                              EditPath(),
                              HistoryPath(),
                              TempPath(),
                              destination,
                              m_log,
                              installation.path(QStringLiteral("local"))};
        QMap<QString, QString> files;
        for (const QString &top : {installation.installation(), installation.home()}) {
            QDirIterator it(top, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = QDir(installation.home()).relativeFilePath(path);
                // The desktop's own caches and settings are not the user's files.
                if (path.startsWith(installation.home()) && relative.startsWith(u'.'))
                    continue;
                if (std::any_of(own.cbegin(), own.cend(), [&](const QString &area) {
                        return path == area || path.startsWith(area + u'/');
                    }))
                    continue;
                const QFileInfo info(path);
                files.insert(path, QStringLiteral("%1 %2")
                                       .arg(info.size())
                                       .arg(info.lastModified().toMSecsSinceEpoch()));
            }
        }
        return files;
    }

    // --- one sequence ---
    void StartSequence()
    {
        StopHolders();
        server->hook(QStringLiteral("reset"));
        systems.reset();
        for (const QString &area : {EditPath(), HistoryPath(), TempPath()})
            QDir(area).removeRecursively();
        // A fresh service forgets the client: a fresh installation state goes with it.
        QDir(installation.dataFolder() + QStringLiteral("/demo")).removeRecursively();
        QFile::remove(installation.dataFolder() + QStringLiteral("/logins.vqr"));
        messages.clear();
        m_mustKeep.clear();
        m_serviceDigests.clear();
        m_trace.clear();
        SignIn();
        qint32 year = Year();
        Page(year);
        Follow(year);
        ObserveService();
    }
    void Restart()
    {
        // A kill: the objects go without the session's end; the next start signs in again.
        SignIn();
        qint32 year = Year();
        Page(year);
        Follow(year);
        gui()->ReportSetAside();
    }

    void Step(int sequence, int step, const QString &destination)
    {
        const QString file = AnyFile();
        const int kind = Pick(m_kinds);
        QString what;
        switch (kind) {
        case 0:
        case 1:
        case 2:
            what = QStringLiteral("open");
            gui()->OpenForEditing(Year(), file, nullptr, true);
            if (Chance(70))
                Save(file, sequence, step);
            break;
        case 3:
        case 4:
            what = QStringLiteral("save");
            Save(file, sequence, step);
            break;
        case 5:
            what = QStringLiteral("hold/let go");
            if (!m_holders.isEmpty())
                StopHolders();
            else if (QFileInfo(Working(file)).isFile())
                Hold(Working(file));
            break;
        case 6:
        case 7:
            what = QStringLiteral("send");
            gui()->SendFile(Year(), file, false);
            break;
        case 8: {
            what = QStringLiteral("force release");
            // The user agreed to throw the edit away: what it holds is no longer owed.
            const QByteArray working = ReadFile(Working(file));
            const QByteArray edit = ReadFile(Edit(file));
            if (gui()->ForceReleaseFile(Year(), file)) {
                m_mustKeep.remove(working);
                m_mustKeep.remove(edit);
            }
            break;
        }
        case 9:
            what = QStringLiteral("read-only open");
            gui()->OpenReadOnly(Year(), file);
            break;
        case 10:
            what = QStringLiteral("download");
            gui()->DownloadFiles({SItemRef{Year(), file, false}},
                                 QDir(destination).filePath(nameOf(file)));
            break;
        case 11: {
            what = QStringLiteral("add over");
            const QString local = installation.path(QStringLiteral("local/") + nameOf(file));
            WriteFile(local, QStringLiteral("added %1").arg(m_random()).toUtf8());
            gui()->AddFiles(Year(), {local}, false, false);
            break;
        }
        case 12: {
            what = QStringLiteral("comment edit");
            bool already = false;
            if (gui()->BeginCommentEdit(Year(), file, &already)) {
                const int end = Pick(3);
                if (end == 0)
                    gui()->EndCommentEdit(Year(), file, true, QStringLiteral("コメント"), already);
                else if (end == 1)
                    gui()->EndCommentEdit(Year(), file, false, {}, already);
                // end 2: left begun (a failed or killed comment edit)
            }
            break;
        }
        case 13:
            what = QStringLiteral("another user locks");
            server->hookStatus(QStringLiteral("lock"), FileOf(file));
            break;
        case 14:
            what = QStringLiteral("the service drops the lock");
            server->hookStatus(QStringLiteral("unlock"), FileOf(file));
            break;
        case 15: {
            what = QStringLiteral("another user edits");
            if (OnService(file) && LockKey(file) != login()->clientKey()) {
                auto params = FileOf(file);
                params.append({QStringLiteral("content"),
                               QStringLiteral("another user's %1").arg(m_random())});
                server->hookStatus(QStringLiteral("file/content"), params);
            }
            break;
        }
        case 16: {
            static const QStringList ops{QStringLiteral("file/update"), QStringLiteral("file/lock"),
                                         QStringLiteral("file/get"), QStringLiteral("file/unlock"),
                                         QStringLiteral("file/info")};
            static const QStringList modes{QStringLiteral("fault"), QStringLiteral("empty"),
                                           QStringLiteral("cut")};
            const QString op = ops.at(Pick(int(ops.size())));
            const QString mode = modes.at(Pick(int(modes.size())));
            what = QStringLiteral("fail next ") + op + u' ' + mode;
            server->hookStatus(QStringLiteral("fail"),
                               {{QStringLiteral("op"), op},
                                {QStringLiteral("mode"), mode},
                                {QStringLiteral("code"), QStringLiteral("40014")},
                                {QStringLiteral("status"), QStringLiteral("502")}});
            break;
        }
        case 17:
            what = QStringLiteral("kill and start again");
            Restart();
            break;
        case 20: {
            // Gone until an add brings it back.
            what = QStringLiteral("another user deletes");
            server->hookStatus(QStringLiteral("file/delete"), FileOf(file));
            break;
        }
        case 21: {
            what = QStringLiteral("another user renames");
            if (OnService(Renamed(file))) {
                auto params = FileOf(Renamed(file));
                params.append({QStringLiteral("name"), nameOf(file)});
                server->hookStatus(QStringLiteral("file/rename"), params);
            } else {
                auto params = FileOf(file);
                params.append({QStringLiteral("name"), nameOf(Renamed(file))});
                server->hookStatus(QStringLiteral("file/rename"), params);
            }
            break;
        }
        case 18: {
            what = QStringLiteral("offline work");
            // Offline on the cache: the delete of a cached file, then back online.
            systems->local()->AttachShared(nullptr);
            qint32 year = Year();
            cache()->LoadList(year, false, false);
            systems->localGui()->DeleteLocalFile(Year(), nameOf(file));
            Restart();
            break;
        }
        default: { // 19
            what = QStringLiteral("exit check");
            for (const SUnsentFile &unsent : gui()->ListUnsent())
                gui()->SendOnExit(unsent);
            break;
        }
        }
        m_trace += QStringLiteral("  %1 %2\n").arg(what, file);
    }

    // One sequence, all of whose choices come from seed: the seed alone replays it.
    void RunSequence(quint32 seed, int kinds = kKinds)
    {
        m_kinds = kinds;
        const int sequence = int(seed % 100000);
        m_random.seed(seed);
        StartSequence();
        const QString destination = installation.path(QStringLiteral("home/Downloads/fuzz"));
        QDir().mkpath(destination);
        QDir().mkpath(installation.path(QStringLiteral("local")));
        const QMap<QString, QString> before = UserFiles(destination);
        for (int step = 0; step < kSteps; ++step) {
            Step(sequence, step, destination);
            CheckOracles();
            if (HasFatalFailure()) {
                ADD_FAILURE() << "replay: VELQUOR_EDIT_FUZZ_SEED=" << seed
                              << " VELQUOR_EDIT_FUZZ_SEQUENCES=1 (" << kinds << " kinds)";
                return;
            }
        }
        server->hookStatus(QStringLiteral("fail/clear"));
        StopHolders();
        ASSERT_EQ(UserFiles(destination), before)
            << Failure("files outside the store changed", {}).toStdString();
    }
};

} // namespace

TEST_F(EditFuzz, NoSequenceLosesAnEdit)
{
    const QByteArray seedText = qgetenv("VELQUOR_EDIT_FUZZ_SEED");
    const quint32 seed = seedText.isEmpty() ? quint32(std::random_device{}()) : seedText.toUInt();
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kSequences = 40; // the sanitised build runs each step several times slower
#else
    constexpr int kSequences = 200;
#endif
    const int sequences = qEnvironmentVariableIsSet("VELQUOR_EDIT_FUZZ_SEQUENCES")
                              ? qEnvironmentVariableIntValue("VELQUOR_EDIT_FUZZ_SEQUENCES")
                              : kSequences;
    const int seconds = qEnvironmentVariableIntValue("VELQUOR_EDIT_FUZZ_SECONDS");
    std::cout << "edit fuzz: first seed " << seed << std::endl;
    QElapsedTimer timer;
    timer.start();
    int ran = 0;
    for (; seconds > 0 ? timer.elapsed() < seconds * 1000LL : ran < sequences; ++ran) {
        RunSequence(seed + quint32(ran));
        if (HasFailure())
            return;
    }
    std::cout << "edit fuzz: " << ran << " sequences, " << ran * kSteps << " steps in "
              << timer.elapsed() << " ms" << std::endl;
    EXPECT_GT(ran, 0);
}

// Sequences that once found a way round the rule, run every time.
TEST_F(EditFuzz, SequencesThatOnceLostAnEdit)
{
    // Each with the number of step kinds it was found with.
    static const std::pair<quint32, int> found[] = {
        // a force release while another user held the lock threw the edit away
        {3136793288u, 20},
        // an open that ended an edit whose lock was dropped failed, untold
        {2919238810u, 20},
    };
    for (const auto &[seed, kinds] : found) {
        RunSequence(seed, kinds);
        if (HasFailure())
            return;
    }
}

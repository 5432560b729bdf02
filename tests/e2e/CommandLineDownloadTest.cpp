// The no-UI download, run as the real program: what lands in the destination and which exit
// code it prints and returns.
#include "CommandLineFixture.h"

#include "account/LoginManager.h"
#include "account/LoginRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The same month path is the program's source folder and the folderPath of the devserver hooks
// below, so both always name one folder.
const QString kMonth = QStringLiteral("経理/2024/01月"); // three files in the demo seed

// Expected exit status for a full code: 0 stays 0, any other code keeps only its low byte, and a
// low byte of 0 becomes 255 so a failure never reads as success. For example -8 is 0xFFFFFFF8,
// giving 248; faultCode(3) gives 3; faultCode(20103) is 0x20004E87, giving 0x87 = 135.
int statusOf(qint32 code)
{
    if (code == 0)
        return 0;
    const int low = int(quint32(code) & 0xFFu);
    return low == 0 ? 255 : low;
}

} // namespace

class CommandLineDownloadTest : public CommandLineFixture
{
protected:
    // Checks a run three ways: it ended normally, standard output is exactly the decimal full
    // code, and the exit status is that code reduced by statusOf. Standard error is attached to
    // each failure to show what the program reported.
    void expectCode(const SProgramRun &run, qint32 code)
    {
        EXPECT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::number(code)) << run.err.toStdString();
        EXPECT_EQ(run.status, statusOf(code));
    }
    // No temporary copy of a download is left behind.
    void expectNoLeftovers()
    {
        // Hidden files are included, so a dot-named temporary copy would be caught too.
        for (const QString &name : filesIn(destination(), true))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".vqrtmp"))) << name.toStdString();
    }
};

TEST_F(CommandLineDownloadTest, DownloadsEveryFileByteIdenticalAndSignsOut)
{
    const QStringList expected = serviceListOrder(kMonth);
    ASSERT_EQ(expected.size(), 3);
    // serviceListOrder made its own register, login and list calls; clearing the log leaves only
    // the program's requests in the counts below.
    m_server->clearRequestLog();

    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
    expectCode(run, 0);
    QStringList sorted = expected;
    sorted.sort();
    // filesIn returns names sorted, so the expected list is sorted too instead of kept in service
    // order.
    EXPECT_EQ(filesIn(destination(), true), sorted);
    // Each file is compared by MD5 against the digest the devserver keeps, which serverDigest
    // returns lowercased.
    for (const QString &name : expected)
        EXPECT_EQ(Md5Of(destination() + u'/' + name), serverDigest(kMonth, name))
            << name.toStdString();
    // One get per file and exactly one logout: no repeated fetch, and the session is ended.
    EXPECT_EQ(m_server->callCount(QStringLiteral("file/get")), 3);
    EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
    // The password never appears in what the program writes.
    EXPECT_FALSE(run.err.contains(QStringLiteral("yamada-pass")));
    EXPECT_FALSE(run.out.contains(QStringLiteral("yamada-pass")));
}

TEST_F(CommandLineDownloadTest, FileDeletedMidRunStopsWithNonZeroCodeAndKeepsEarlierFiles)
{
    const QStringList order = serviceListOrder(kMonth);
    ASSERT_EQ(order.size(), 3);
    const QString first = destination() + u'/' + order.at(0);
    bool deleted = false;
    // The callback runs every 20 ms while the program is alive. Returning true keeps it polling
    // until the first file shows up in the destination; returning false after the delete hook
    // stops further calls, so the second file is deleted only once.
    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()), [&] {
        // The run pauses a second after each file: delete the second file meanwhile.
        if (!QFileInfo::exists(first))
            return true;
        m_server->hook(
            QStringLiteral("file/delete"),
            {{QStringLiteral("folderPath"), kMonth}, {QStringLiteral("path"), u'/' + order.at(1)}});
        deleted = true;
        return false;
    });
    // Fails if the program ended before the first file appeared, since then the deletion never
    // happened and the checks below would prove nothing.
    ASSERT_TRUE(deleted);
    // -8 is expected on stdout and, through statusOf, as exit status 248.
    expectCode(run, -8);
    EXPECT_EQ(filesIn(destination(), true), QStringList{order.at(0)});
    EXPECT_EQ(Md5Of(first), serverDigest(kMonth, order.at(0)));
    // Stopped at the gone file: the third was never asked for; signed out all the same.
    EXPECT_EQ(m_server->callCount(QStringLiteral("file/get")), 2);
    EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
}

TEST_F(CommandLineDownloadTest, ListCutShortByABadEntryKeepsTheFilesBeforeItAndFails)
{
    const QStringList order = serviceListOrder(kMonth);
    ASSERT_EQ(order.size(), 3);
    // The entry at `bad` (1-based) loses its digest: the list ends before it.
    for (const int bad : {1, 2, 3}) {
        SCOPED_TRACE(bad);
        // Each round starts from an empty destination and request log, so files and counts from
        // the previous round don't carry over.
        QDir(destination()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(destination()));
        m_server->clearRequestLog();
        // The fail hook makes the file/list answer drop the digest child of the entry at index
        // bad. For bad = 1 nothing may be written and no get made; for bad = 3 the first two files
        // are downloaded with two gets.
        m_server->hook(QStringLiteral("fail"),
                       {{QStringLiteral("op"), QStringLiteral("file/list")},
                        {QStringLiteral("mode"), QStringLiteral("dropchild")},
                        {QStringLiteral("child"), QStringLiteral("digest")},
                        {QStringLiteral("index"), QString::number(bad)}});

        const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
        expectCode(run, -8);
        // mid(0, bad - 1) is the list before the bad entry: empty for bad = 1, the first two names
        // for bad = 3.
        QStringList before = order.mid(0, bad - 1);
        before.sort();
        EXPECT_EQ(filesIn(destination(), true), before);
        for (const QString &name : before)
            EXPECT_EQ(Md5Of(destination() + u'/' + name), serverDigest(kMonth, name))
                << name.toStdString();
        EXPECT_EQ(m_server->callCount(QStringLiteral("file/get")), bad - 1);
        EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
    }
}

TEST_F(CommandLineDownloadTest, EmptyFolderWritesNothingAndSucceeds)
{
    // 経理 holds only subfolders.
    const SProgramRun run = runProgram(downloadArgs(QStringLiteral("経理"), destination()));
    expectCode(run, 0);
    // filesIn lists files only, so subfolders don't count here; no file may appear in the
    // destination.
    EXPECT_TRUE(filesIn(destination(), true).isEmpty());
    // Login and logout each happen once even though there is nothing to fetch.
    EXPECT_EQ(m_server->callCount(QStringLiteral("login")), 1);
    EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
}

TEST_F(CommandLineDownloadTest, WrongPasswordPrintsTheLoginFault)
{
    const SProgramRun run = runProgram(
        downloadArgs(kMonth, destination(), QStringLiteral("yamada"), QStringLiteral("wrong")));
    // The login fault comes back as faultCode(20103); its decimal form is also checked literally,
    // so a change in faultCode cannot hide a change in what the program prints.
    expectCode(run, faultCode(20103));
    EXPECT_EQ(run.out, QStringLiteral("536891015"));
    EXPECT_TRUE(filesIn(destination(), true).isEmpty());
    // The run stops at login: no file list is ever requested.
    EXPECT_EQ(m_server->callCount(QStringLiteral("file/list")), 0);
}

TEST_F(CommandLineDownloadTest, UnknownFolderEndsWithTheFindFault)
{
    const SProgramRun run = runProgram(downloadArgs(QStringLiteral("経理/1999"), destination()));
    // A folder the service doesn't know ends with faultCode(30017), and the session is still
    // signed out.
    expectCode(run, faultCode(30017));
    EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
}

TEST_F(CommandLineDownloadTest, MissingDestinationFailsWithPathNotFound)
{
    const QString missing = root() + QStringLiteral("/no/such/folder");
    const SProgramRun run = runProgram(downloadArgs(kMonth, missing));
    // A plain code 3, not a fault code; the destination is not created and no file is fetched, yet
    // the session is still signed out.
    expectCode(run, 3);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(m_server->callCount(QStringLiteral("file/get")), 0);
    EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
}

TEST_F(CommandLineDownloadTest, DigestMismatchLeavesNoFileAndPrintsFault3)
{
    const QStringList order = serviceListOrder(kMonth);
    ASSERT_FALSE(order.isEmpty());
    // The wrongdigest hook on the first listed file makes its content fail the digest check; the
    // run stops with faultCode(3) = 536870915 and writes no file at all.
    m_server->hook(
        QStringLiteral("file/wrongdigest"),
        {{QStringLiteral("folderPath"), kMonth}, {QStringLiteral("path"), u'/' + order.at(0)}});
    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
    expectCode(run, faultCode(3));
    EXPECT_EQ(run.out, QStringLiteral("536870915"));
    EXPECT_TRUE(filesIn(destination(), true).isEmpty());
    EXPECT_EQ(m_server->callCount(QStringLiteral("logout")), 1);
}

TEST_F(CommandLineDownloadTest, DigestMismatchKeepsAnExistingFileIntact)
{
    const QStringList order = serviceListOrder(kMonth);
    ASSERT_FALSE(order.isEmpty());
    const QString target = destination() + u'/' + order.at(0);
    {
        // An existing file with the first file's name; after the failed run its content must be
        // unchanged and no .vqrtmp copy may remain.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the copy from last week");
    }
    m_server->hook(
        QStringLiteral("file/wrongdigest"),
        {{QStringLiteral("folderPath"), kMonth}, {QStringLiteral("path"), u'/' + order.at(0)}});
    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
    expectCode(run, faultCode(3));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the copy from last week"));
    expectNoLeftovers();
}

TEST_F(CommandLineDownloadTest, ExistingFileIsReplacedNotResumed)
{
    const QStringList order = serviceListOrder(kMonth);
    ASSERT_EQ(order.size(), 3);
    // The third file in list order is pre-filled with 100000 bytes. Resuming from the existing
    // length would leave it at 100000 bytes or more, so the digest must match and the size must
    // drop below 100000, which holds while the served file is smaller.
    const QString target = destination() + u'/' + order.at(2);
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
    expectCode(run, 0);
    EXPECT_EQ(Md5Of(target), serverDigest(kMonth, order.at(2)));
    EXPECT_LT(QFileInfo(target).size(), 100000);
    expectNoLeftovers();
}

TEST_F(CommandLineDownloadTest, HostileFileNameFailsThatFileWithInvalidName)
{
    const QStringList order = serviceListOrder(kMonth);
    ASSERT_EQ(order.size(), 3);
    // A name that would climb out of the destination.
    m_server->hook(QStringLiteral("file/rename"),
                   {{QStringLiteral("folderPath"), kMonth},
                    {QStringLiteral("path"), u'/' + order.at(0)},
                    {QStringLiteral("name"), QStringLiteral("../escaped.txt")}});
    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
    // The refused name ends the run with code 123; neither the installation root nor the program's
    // working folder may gain the file, and no name in the destination may contain it.
    expectCode(run, 123);
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/escaped.txt")));
    for (const QString &name : filesIn(destination(), true))
        EXPECT_FALSE(name.contains(QStringLiteral("escaped"))) << name.toStdString();
    // The name was refused before anything was asked for it: no refused request.
    for (const QString &line : m_server->requestLog(QStringLiteral("file/get")))
        EXPECT_FALSE(line.endsWith(QStringLiteral(" 400"))) << line.toStdString();
}

TEST_F(CommandLineDownloadTest, SecretsAreTheUsersAloneAndDownloadsAreOrdinaryFiles)
{
    // The data folder as an older version left it: readable by every local user.
    const QString data = installation.dataFolder();
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::ExeOther));
    // Under umask 022, files created with default modes come out 0644, so the 0600 and 0700 checks
    // below show modes the program sets itself; the previous mask is restored right after the run.
    const mode_t oldMask = ::umask(022);
    const SProgramRun run = runProgram(downloadArgs(kMonth, destination()));
    ::umask(oldMask);
    expectCode(run, 0);

    // The 0755 data folder must be tightened to 0700, and the login and instance files must be
    // 0600.
    EXPECT_EQ(FileMode(data), 0700);
    EXPECT_EQ(FileMode(data + QStringLiteral("/logins.vqr")), 0600);
    EXPECT_EQ(FileMode(data + QStringLiteral("/instance.vqr")), 0600);
    // Everything the run created below the data folder: folders 0700, files 0600.
    for (const QString &entry : Listing(data)) {
        if (entry == QLatin1String("server.vqr")) // written by the test, not the program
            continue;
        // Listing marks folders with a trailing slash.
        EXPECT_EQ(FileMode(data + u'/' + entry), entry.endsWith(u'/') ? 0700 : 0600)
            << entry.toStdString();
    }
    const QStringList files = filesIn(destination(), true);
    ASSERT_EQ(files.size(), 3);
    // Downloads keep the ordinary mode under umask 022, 0644, not the private 0600.
    for (const QString &name : files)
        EXPECT_EQ(FileMode(destination() + u'/' + name), 0644) << name.toStdString();
}

TEST_F(CommandLineDownloadTest, ScheduledRunLeavesTheUsersSavedLoginsAsTheyWere)
{
    // The user works as yamada with the password remembered; suzuki signed in last.
    {
        // These sign-ins happen in a block that ends before the run: yamada with the password
        // saved, then suzuki without, each saved, so suzuki is the current login on disk.
        CLoginManager user;
        ASSERT_TRUE(user.LoadSavedLogins());
        ASSERT_TRUE(user.SignIn(QStringLiteral("demo"), QStringLiteral("yamada"),
                                QStringLiteral("yamada-pass"), true));
        ASSERT_TRUE(user.SaveSavedLogins());
        ASSERT_TRUE(user.SignIn(QStringLiteral("demo"), QStringLiteral("suzuki"),
                                QStringLiteral("suzuki-pass"), false));
        ASSERT_TRUE(user.SaveSavedLogins());
    }
    // The run signs in as yamada with the same password; afterwards the saved state must be as it
    // was.
    expectCode(runProgram(downloadArgs(kMonth, destination())), 0);

    CLoginManager after;
    ASSERT_TRUE(after.LoadSavedLogins());
    ASSERT_NE(after.currentLogin(), nullptr);
    // The current login is still suzuki, and yamada's record keeps its password with savePassword
    // 1.
    EXPECT_EQ(after.currentLogin()->loginId, QStringLiteral("suzuki"));
    const CLoginRecord *yamada = after.savedLogins().Lookup(
        CLoginRecord::MakeKey(QStringLiteral("demo"), QStringLiteral("yamada")));
    ASSERT_NE(yamada, nullptr);
    EXPECT_EQ(yamada->password, QStringLiteral("yamada-pass"));
    EXPECT_EQ(yamada->savePassword, 1);
    // Offline work still signs in without typing anything new.
    EXPECT_TRUE(after.SignInOffline(QStringLiteral("demo"), QStringLiteral("yamada"),
                                    QStringLiteral("yamada-pass"), true));
}

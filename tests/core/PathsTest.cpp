/*
 * Tests for the path helpers and the instance identity file, all run in CoreFixture, whose base(),
 * root() and home() give the folders the expected paths are built from, and whose messages and
 * shown record what the code reported. The path cases compare computed data, setup, user and
 * download paths with those folders and check which folders each call creates. The installation
 * cases switch the candidate folder between the no-UI working directory and an executable folder
 * override, then check which base is chosen. The instance cases put instance.vqr in a given state,
 * run CInstanceManager::Initialize and compare its identity, its file state and the bytes written
 * back.
 */
#include "CoreFixture.h"

#include "core/AppState.h"
#include "core/BizException.h"
#include "core/FileSystem.h"
#include "core/InstanceManager.h"
#include "core/Paths.h"

#include <QRegularExpression>

#include <unistd.h>

#include <vector>

class PathsTest : public CoreFixture
{};

TEST_F(PathsTest, JoinPathUsesSingleSeparators)
{
    // A trailing separator on the left and a leading one on the right collapse into one, so "/a/"
    // and "/b" give "/a/b".
    EXPECT_EQ(JoinPath(QStringLiteral("/a/"), QStringLiteral("/b")), QStringLiteral("/a/b"));
    // Backslashes in the second part become forward slashes, so "b\\c" joins as "/a/b/c".
    EXPECT_EQ(JoinPath(QStringLiteral("/a"), QStringLiteral("b\\c")), QStringLiteral("/a/b/c"));
    EXPECT_EQ(JoinPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    // An empty part on either side adds no separator and returns the other part unchanged.
    EXPECT_EQ(JoinPath(QStringLiteral("/a"), QString()), QStringLiteral("/a"));
    EXPECT_EQ(JoinPath(QString(), QStringLiteral("b")), QStringLiteral("b"));
}

TEST_F(PathsTest, DataAndSetupPathsFollowTheNoUiBaseAndCreateNothing)
{
    EXPECT_EQ(DataPath(), base() + QStringLiteral("/vqrdata"));
    EXPECT_EQ(DataPath(QStringLiteral("A001\\user"), QStringLiteral("x.vqr")),
              base() + QStringLiteral("/vqrdata/A001/user/x.vqr"));
    // An empty folder argument puts the file directly in vqrsetup.
    EXPECT_EQ(SetupPath({}, QStringLiteral("setup.exe")),
              base() + QStringLiteral("/vqrsetup/setup.exe"));
    // Computing these paths creates neither folder, unlike the user areas tested below.
    EXPECT_FALSE(PathExists(DataPath()));
    EXPECT_FALSE(PathExists(SetupPath()));

    // Another current directory is another installation in the no-UI run.
    const QString other = root() + QStringLiteral("/other");
    QDir().mkpath(other);
    // In the no-UI run the current directory is the base, so changing it moves the data path with
    // it.
    QDir::setCurrent(other);
    EXPECT_EQ(DataPath(), other + QStringLiteral("/vqrdata"));
}

namespace {

// One installation layout: where the program appears to live, and which base the path functions
// must pick for it.
struct SBaseCase
{
    const char *name;
    const char *folder; // absolute, or below the test's temporary folder
    bool noUi;          // the folder is the no-UI run's working directory, else the program's
    bool perUser;       // the base is the per-user folder, not the folder itself
    // Applies only to a relative folder, because only the test creates those; the folder becomes
    // read-only, which forces the per-user base.
    bool readOnly = false;
};

} // namespace

class InstallationBaseTest : public CoreFixture, public ::testing::WithParamInterface<SBaseCase>
{};

// A copy installed in the system (a package's) never writes beside itself, not even as the
// superuser; a copy in a folder of the user's own keeps its data there.
TEST_P(InstallationBaseTest, SystemCopiesKeepTheirDataPerUser)
{
    const SBaseCase &c = GetParam();
    // Root ignores owner permissions, so the folder would stay writable and the read-only case
    // could not show the fallback.
    if (c.readOnly && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    QString folder = QString::fromUtf8(c.folder);
    // A relative folder is created under the test's temporary root; an absolute one such as
    // /usr/bin is used as it stands and never created.
    const bool ownFolder = !folder.startsWith(u'/');
    if (ownFolder) {
        folder = root() + u'/' + folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.readOnly) {
            // Read and execute without write lets the folder be entered, but nothing can be
            // written in it.
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    // The no-UI flag chooses where the candidate folder comes from: the current directory in the
    // no-UI run, otherwise the executable folder override.
    AppState::SetNoUiMode(c.noUi);
    if (c.noUi) {
        ASSERT_TRUE(QDir::setCurrent(folder));
    } else {
        SetExecutableFolderOverride(folder);
    }

    const QString perUser = home() + QStringLiteral("/.local/share/KDW/VELQUOR.V2");
    EXPECT_EQ(PerUserBase(), perUser);
    // For the ownFolder case this is <root>/install2, so the instance file below becomes
    // <root>/install2/vqrdata/instance.vqr.
    const QString expected = c.perUser ? perUser : folder;
    EXPECT_EQ(InstallationBase(), expected);
    const QString instanceFile = expected + QStringLiteral("/vqrdata/instance.vqr");
    EXPECT_EQ(DataPath({}, QStringLiteral("instance.vqr")), instanceFile);
    EXPECT_EQ(SetupPath(), QString(expected + QStringLiteral("/vqrsetup")));
    // IsSystemInstallation is checked only for the executable folder; in the no-UI cases the
    // per-user choice is shown by InstallationBase alone.
    if (!c.noUi) {
        EXPECT_EQ(IsSystemInstallation(), c.perUser);
    }

    // The identity (and with it the settings and the lock) follows the base.
    CInstanceManager manager;
    // Initialize must succeed in every layout, including the read-only one, because it writes the
    // identity under the chosen base.
    ASSERT_TRUE(manager.Initialize()) << messages.join(u'\n').toStdString();
    // Reading the file under the expected base and finding the manager's identity shows the
    // manager wrote to that base and no other.
    EXPECT_EQ(CInstanceManager::ReadInstanceFile(instanceFile), manager.instanceId());
    if (c.perUser) {
        // A per-user base must leave the candidate folder untouched, so no vqrdata appears beside
        // the program.
        EXPECT_FALSE(PathExists(folder + QStringLiteral("/vqrdata")));
    }
    if (ownFolder) {
        // Gives the owner write access back once the checks are done.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Absolute folders under /usr and /opt count as system copies. A relative "usr/bin" is created
// under the temporary root, so its full path does not begin with /usr.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstallationBaseTest,
    ::testing::Values(SBaseCase{"usrBin", "/usr/bin", false, true},
                      SBaseCase{"usrLocal", "/usr/local/lib/velquor", false, true},
                      SBaseCase{"opt", "/opt/velquor", false, true},
                      SBaseCase{"ownFolder", "install2", false, false},
                      // Only a path that begins with /usr belongs to the system.
                      SBaseCase{"usrBelowOwnFolder", "usr/bin", false, false},
                      SBaseCase{"readOnly", "readonly", false, true, true},
                      // The no-UI run keeps the folder it was started in, unless the system
                      // owns it; a read-only one fails there as before.
                      SBaseCase{"noUiOwnFolder", "work", true, false},
                      SBaseCase{"noUiInUsr", "/usr", true, true},
                      SBaseCase{"noUiInOpt", "/opt", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PathsTest, UserAreasAreUnderDocumentsAndCreateTheirFolders)
{
    // All user areas share one documents folder below home(), independent of the installation
    // base.
    const QString docs = home() + QStringLiteral("/Documents/KDW/VELQUOR.V2");
    // Unlike DataPath, EditPath creates the folder a/b under vqredit, but it never creates the
    // file itself.
    const QString edit = EditPath(QStringLiteral("a/b"), QStringLiteral("f.txt"));
    EXPECT_EQ(edit, docs + QStringLiteral("/vqredit/a/b/f.txt"));
    EXPECT_TRUE(IsFolder(docs + QStringLiteral("/vqredit/a/b")));
    EXPECT_FALSE(PathExists(edit));
    EXPECT_EQ(HistoryPath(), docs + QStringLiteral("/vqrhistory"));
    EXPECT_EQ(TempPath(), docs + QStringLiteral("/vqrtemp"));
    EXPECT_TRUE(IsFolder(docs + QStringLiteral("/vqrtemp")));
    EXPECT_EQ(UserDocumentsPath(), docs);
    // Downloads sits directly in home(), not in the documents folder, and the call creates it.
    EXPECT_EQ(DownloadsPath({}, QStringLiteral("d.pdf")),
              home() + QStringLiteral("/Downloads/d.pdf"));
    EXPECT_TRUE(IsFolder(home() + QStringLiteral("/Downloads")));

    // The user areas do not depend on the installation base.
    QDir::setCurrent(root());
    EXPECT_EQ(TempPath(), docs + QStringLiteral("/vqrtemp"));
}

TEST_F(PathsTest, TooLongPathIsRefusedNeverCut)
{
    // A 300-character single name is too long for a path, so the call must throw rather than
    // shorten it.
    const QString longName(300, u'x');
    try {
        DataPath({}, longName);
        FAIL() << "no exception";
    } catch (const CBizOsException &e) {
        // The error number names the length fault specifically, not a generic failure.
        EXPECT_EQ(e.errorNumber(), OsError::FilenameExcedRange);
    }
    // Nothing is created for a refused path.
    EXPECT_THROW(EditPath(longName, QStringLiteral("f")), CBizOsException);
    // EditPath throws before creating anything, so even the vqredit area stays absent.
    EXPECT_FALSE(PathExists(home() + QStringLiteral("/Documents/KDW/VELQUOR.V2/vqredit")));
}

TEST_F(PathsTest, EnsureDataFolderCreatesOrReports17955)
{
    // The first call creates the folder; the second finds it already there, succeeds too, and
    // reports nothing.
    EXPECT_TRUE(EnsureDataFolder());
    EXPECT_TRUE(IsFolder(DataPath()));
    EXPECT_TRUE(EnsureDataFolder());
    EXPECT_TRUE(messages.isEmpty());

    // A file in the way of the data folder.
    const QString blocked = root() + QStringLiteral("/blocked");
    QDir().mkpath(blocked);
    // A plain file named vqrdata in the new base blocks the folder, so EnsureDataFolder must
    // return false and report exactly one error, string 17955.
    ASSERT_TRUE(WriteFile(blocked + QStringLiteral("/vqrdata"), "x"));
    QDir::setCurrent(blocked);
    EXPECT_FALSE(EnsureDataFolder());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(shown[0].text, LoadString(17955));
    EXPECT_EQ(shown[0].icon, MsgIcon::Error);
}

class InstanceManagerTest : public CoreFixture
{
protected:
    // The identity file under the fixture's base, where the no-UI run keeps its data.
    QString instanceFile() const { return base() + QStringLiteral("/vqrdata/instance.vqr"); }
};

TEST_F(InstanceManagerTest, FirstStartWritesABracedGuidInUtf16WithBom)
{
    CInstanceManager manager;
    ASSERT_TRUE(manager.Initialize());
    EXPECT_TRUE(messages.isEmpty());
    const QString id = manager.instanceId();
    // A braced upper-case GUID with groups of 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{12}\\}$"))
            .match(id)
            .hasMatch())
        << id.toStdString();
    // The identity is stored as UTF-16LE with a byte order mark, the same encoding the second
    // start reads back.
    EXPECT_EQ(ReadFile(instanceFile()), Utf16LeWithBom(id));

    // The next start reads the same identity.
    CInstanceManager again;
    ASSERT_TRUE(again.Initialize());
    EXPECT_EQ(again.instanceId(), id);
}

TEST_F(InstanceManagerTest, OnlyTheTrimmedFirstLineCounts)
{
    QDir().mkpath(DataPath());
    // Blanks around the first line and everything after its CRLF are dropped. "{ABC}" is taken
    // although it is no GUID: a readable first line is accepted as it stands.
    ASSERT_TRUE(
        WriteFile(instanceFile(), Utf16LeWithBom(QStringLiteral("  {ABC}  \r\nsecond line\r\n"))));
    CInstanceManager manager;
    ASSERT_TRUE(manager.Initialize());
    EXPECT_EQ(manager.instanceId(), QStringLiteral("{ABC}"));
    EXPECT_TRUE(messages.isEmpty());
}

namespace {
// A fixed well-formed identity, used as the recovery answer and as the content the damaged files
// are cut from.
const QString kKnownId = QStringLiteral("{0F8C2A6E-3B1D-4E57-9A0B-6C2D1E3F4A5B}");

bool IsNewIdentity(const QString &id)
{
    // The same GUID pattern as the first-start test, written with a repeated group.
    return QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
        .match(id)
        .hasMatch();
}

// instance.vqr as a crash or a disk fault leaves it.
struct SDamagedCase
{
    const char *name;
    QByteArray bytes;
};

std::vector<SDamagedCase> DamagedInstanceFiles()
{
    const QByteArray whole = Utf16LeWithBom(kKnownId);
    // Each entry makes the file unreadable in a different way. CutInsideTheGuid keeps the 2 BOM
    // bytes plus 20 UTF-16 units. CutBeforeTheBrace drops the last unit, the closing brace.
    // CutInHalfACharacter leaves an odd byte count. FirstLineEmpty shows that an identity on the
    // second line is ignored.
    return {
        {"Empty", QByteArray()},
        {"BomOnly", QByteArray("\xff\xfe", 2)},
        {"WhiteSpace", Utf16LeWithBom(QStringLiteral("   \r\n\t\r\n"))},
        {"FirstLineEmpty", Utf16LeWithBom(QStringLiteral("\r\n{ABC}"))},
        {"CutInsideTheGuid", whole.left(2 + 2 * 20)},
        {"CutBeforeTheBrace", whole.left(whole.size() - 2)},
        {"CutInHalfACharacter", whole.left(whole.size() - 1)},
        {"GarbageBytes", QByteArray::fromHex("ff fe 3c 9a 01 e7 88 00 d3 41 7f 02 c4 e9 55 ab")},
        {"OverwrittenWithoutBom", QByteArray("\x8f\x03garbage\x01\x02", 11)},
    };
}
} // namespace

class InstanceDamageTest :
    public InstanceManagerTest,
    public ::testing::WithParamInterface<SDamagedCase>
{};

TEST_P(InstanceDamageTest, IsReplacedByANewIdentityWithoutAMessage)
{
    QDir().mkpath(DataPath());
    ASSERT_TRUE(WriteFile(instanceFile(), GetParam().bytes));
    CInstanceManager manager;
    // Damage is not a failure: Initialize still succeeds and replaces the identity.
    ASSERT_TRUE(manager.Initialize());
    // The program start tells the user; the manager only reports.
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));
    // Because no message is raised, fileState is the only report of the damage.
    EXPECT_EQ(manager.fileState(), CInstanceManager::EFileState::Damaged);
    EXPECT_TRUE(IsNewIdentity(manager.instanceId())) << qPrintable(manager.instanceId());
    EXPECT_NE(manager.instanceId(), kKnownId);
    // The new identity is written back in the usual encoding, replacing the damaged bytes.
    EXPECT_EQ(ReadFile(instanceFile()), Utf16LeWithBom(manager.instanceId()));
}

TEST_P(InstanceDamageTest, TakesBackTheIdentityTheRecoveryKnows)
{
    QDir().mkpath(DataPath());
    ASSERT_TRUE(WriteFile(instanceFile(), GetParam().bytes));
    CInstanceManager manager;
    int asked = 0;
    // The callback counts its calls; its answer is a valid identity that should replace the
    // damaged file's content.
    manager.SetRecovery([&] {
        ++asked;
        return kKnownId;
    });
    ASSERT_TRUE(manager.Initialize());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(manager.fileState(), CInstanceManager::EFileState::Recovered);
    EXPECT_EQ(manager.instanceId(), kKnownId);
    EXPECT_EQ(ReadFile(instanceFile()), Utf16LeWithBom(kKnownId));
    // Only instance.vqr remains, hidden files included, so neither a copy of the damaged file nor
    // a temporary file is left behind.
    EXPECT_EQ(QDir(DataPath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("instance.vqr")});
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'|'));
}

INSTANTIATE_TEST_SUITE_P(Contents, InstanceDamageTest, ::testing::ValuesIn(DamagedInstanceFiles()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstanceManagerTest, RecoveryIsAskedOnlyForADamagedFileAndNeverTrustedBlindly)
{
    int asked = 0;
    const auto recovery = [&] {
        ++asked;
        return QStringLiteral("not a guid");
    };
    {
        // A new installation: a new identity, nothing to recover and nothing to tell.
        CInstanceManager manager;
        // No file exists yet, so the state is Missing and the callback must not be consulted.
        manager.SetRecovery(recovery);
        ASSERT_TRUE(manager.Initialize());
        EXPECT_EQ(manager.fileState(), CInstanceManager::EFileState::Missing);
        EXPECT_EQ(asked, 0);
    }
    {
        // This manager reads the file the first one wrote, so the state is Read and the callback
        // is again not called.
        CInstanceManager manager;
        manager.SetRecovery(recovery);
        ASSERT_TRUE(manager.Initialize());
        EXPECT_EQ(manager.fileState(), CInstanceManager::EFileState::Read);
        EXPECT_EQ(asked, 0);
    }
    // A recovery answer that is no identity of this program is not taken.
    ASSERT_TRUE(WriteFile(instanceFile(), Utf16LeWithBom(kKnownId.left(12))));
    CInstanceManager manager;
    manager.SetRecovery(recovery);
    ASSERT_TRUE(manager.Initialize());
    EXPECT_EQ(asked, 1);
    // The answer "not a guid" fails the identity check, so the state stays Damaged and a fresh
    // GUID is used instead.
    EXPECT_EQ(manager.fileState(), CInstanceManager::EFileState::Damaged);
    EXPECT_TRUE(IsNewIdentity(manager.instanceId())) << qPrintable(manager.instanceId());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(InstanceManagerTest, SaveRestoresADeletedFileAndKeepsNoTemporaries)
{
    CInstanceManager manager;
    ASSERT_TRUE(manager.Initialize());
    // Removing the file after Initialize shows that Save writes from the identity held in memory.
    QFile::remove(instanceFile());
    EXPECT_TRUE(manager.Save());
    EXPECT_EQ(CInstanceManager::ReadInstanceFile(instanceFile()), manager.instanceId());
    // Only instance.vqr in the folder means Save leaves no intermediate file behind.
    EXPECT_EQ(QDir(DataPath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("instance.vqr")});
}

TEST_F(InstanceManagerTest, UnwritableDataFolderFailsAndKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    CInstanceManager manager;
    ASSERT_TRUE(manager.Initialize());
    const QByteArray before = ReadFile(instanceFile());
    // Without write access to vqrdata, Save cannot replace its file, and the old content must
    // survive the failed attempt.
    QFile::setPermissions(DataPath(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(manager.Save());
    // Write access is restored before the comparison so the folder is usable again whatever the
    // result.
    QFile::setPermissions(DataPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadFile(instanceFile()), before);
}

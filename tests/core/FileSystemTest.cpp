/*
 * Tests the file helpers: folder creation with a path length limit, copies that pause through a
 * callback and keep the partial copy hidden, moves and renames with and without replacing, and
 * file identity that follows the file and not its path. Further tests cover numbered and free file
 * names, deleting files and trees with counts and cancelling, moving trees by name pattern, file
 * status with a size limit, and archive files that are saved whole or not at all. Every test works
 * under the fixture's root folder through p() and file().
 */
#include "CoreFixture.h"

#include "core/BizException.h"
#include "core/BizProgress.h"
#include "core/FileSystem.h"
#include "core/Paths.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

class FileSystemTest : public CoreFixture
{
protected:
    // Joins the relative path onto the fixture root with a slash and changes nothing else, so
    // separators reach the code as written.
    QString p(const QString &rel) const { return root() + u'/' + rel; }
    // Writes bytes at a path under the root; the tests also write into folders that do not exist
    // yet, as in t/sub/three. A failed ASSERT returns from this helper only, not from the calling
    // test.
    void file(const QString &rel, const QByteArray &bytes = "data")
    {
        ASSERT_TRUE(WriteFile(p(rel), bytes));
    }
};

TEST_F(FileSystemTest, CreateFoldersLevelByLevelAndRefusesTooLongPaths)
{
    // The backslash is taken as a separator: a, b and c are each made.
    EXPECT_TRUE(CreateFolders(p(QStringLiteral("a\\b/c")), false));
    EXPECT_TRUE(IsFolder(p(QStringLiteral("a/b/c"))));
    // true marks the last part as a file name, so only d and e are made and no file is created.
    EXPECT_TRUE(CreateFolders(p(QStringLiteral("d/e/file.txt")), true));
    EXPECT_TRUE(IsFolder(p(QStringLiteral("d/e"))));
    EXPECT_FALSE(PathExists(p(QStringLiteral("d/e/file.txt"))));

    // The root, a slash and then z characters make exactly 261 characters, as the ASSERT checks;
    // CreateFolders refuses this by returning false and leaves nothing behind.
    const QString tooLong = p(QString(261 - root().size() - 1, u'z'));
    ASSERT_EQ(tooLong.size(), 261);
    EXPECT_FALSE(CreateFolders(tooLong, false));
    EXPECT_FALSE(PathExists(tooLong));

    file(QStringLiteral("f"));
    // A file standing where a folder is needed throws CBizOsException instead of returning false.
    EXPECT_THROW(CreateFolders(p(QStringLiteral("f/sub")), false), CBizOsException);
}

// A long copy hands back between its parts (the UI thread's window keeps answering) and
// still arrives whole. What is there meanwhile (what a kill would leave) is hidden.
TEST_F(FileSystemTest, ALongCopyPausesBetweenItsParts)
{
    // 20 MiB, with one marker byte at the start of each 4096-byte block holding the block number
    // cut to a char, so a lost or misplaced block changes the comparison.
    QByteArray bytes(20 << 20, '\0');
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char(i / 4096);
    file(QStringLiteral("big.bin"), bytes);
    int pauses = 0;
    QStringList visible;
    QStringList hidden;
    // The callback runs at each pause and lists the target folder with and without hidden entries,
    // recording what a kill at that moment would leave.
    EXPECT_TRUE(
        CopyFileTo(p(QStringLiteral("big.bin")), p(QStringLiteral("copy/big.bin")), false, [&] {
            ++pauses;
            const QDir copy(p(QStringLiteral("copy")));
            visible << copy.entryList(QDir::Files);
            hidden << copy.entryList(QDir::Files | QDir::Hidden);
        }));
    EXPECT_GE(pauses, 2);
    EXPECT_TRUE(visible.isEmpty()) << visible.join(u' ').toStdString();
    EXPECT_FALSE(hidden.isEmpty()) << "the copy on its way is there, hidden";
    EXPECT_TRUE(ReadFile(p(QStringLiteral("copy/big.bin"))) == bytes);
}

TEST_F(FileSystemTest, CopyReplacesOrRefusesAndReportsTheOsError)
{
    file(QStringLiteral("src.txt"), "new");
    file(QStringLiteral("out/dst.txt"), "old");
    EXPECT_TRUE(CopyFileTo(p(QStringLiteral("src.txt")), p(QStringLiteral("out/dst.txt"))));
    EXPECT_EQ(ReadFile(p(QStringLiteral("out/dst.txt"))), "new");

    file(QStringLiteral("out/keep.txt"), "old");
    try {
        CopyFileTo(p(QStringLiteral("src.txt")), p(QStringLiteral("out/keep.txt")), true);
        FAIL();
    } catch (const CBizOsException &e) {
        // The third argument true refuses an existing target with FileExists and leaves it
        // untouched; without it the target is replaced.
        EXPECT_EQ(e.errorNumber(), OsError::FileExists);
    }
    EXPECT_EQ(ReadFile(p(QStringLiteral("out/keep.txt"))), "old");

    try {
        CopyFileTo(p(QStringLiteral("missing")), p(QStringLiteral("new/x")));
        FAIL();
    } catch (const CBizOsException &e) {
        // A missing source reports FileNotFound, and the message names the source path.
        EXPECT_EQ(e.errorNumber(), OsError::FileNotFound);
        EXPECT_TRUE(e.ErrorMessage().contains(p(QStringLiteral("missing"))));
    }
    // Only the two files: no temporary copies are left behind.
    EXPECT_EQ(QDir(p(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FileSystemTest, MoveHonoursTheReplaceFlag)
{
    file(QStringLiteral("a"), "A");
    file(QStringLiteral("b"), "B");
    // Flags 0 refuse an existing target with an exception; MoveReplaceExisting replaces it and
    // removes the source.
    EXPECT_THROW(MoveFileTo(p(QStringLiteral("a")), p(QStringLiteral("b")), 0), CBizOsException);
    EXPECT_EQ(ReadFile(p(QStringLiteral("b"))), "B");
    EXPECT_TRUE(MoveFileTo(p(QStringLiteral("a")), p(QStringLiteral("b")), MoveReplaceExisting));
    EXPECT_EQ(ReadFile(p(QStringLiteral("b"))), "A");
    EXPECT_FALSE(PathExists(p(QStringLiteral("a"))));
    // The fourth argument true makes the missing folders x and y before moving.
    EXPECT_TRUE(MoveFileTo(p(QStringLiteral("b")), p(QStringLiteral("x/y/b")), 0, true));
    EXPECT_EQ(ReadFile(p(QStringLiteral("x/y/b"))), "A");
}

TEST_F(FileSystemTest, FileIdentityFollowsTheFileNotItsPath)
{
    const QString a = p(QStringLiteral("a"));
    file(QStringLiteral("a"), "first");
    const quint64 first = FileIdentity(a);
    // Zero is what a missing path gives, so a real file must give something else.
    ASSERT_NE(first, 0u);
    // Written to in place and renamed: still the same file.
    {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write("X"), 1);
    }
    EXPECT_EQ(FileIdentity(a), first);
    ASSERT_TRUE(QFile::rename(a, p(QStringLiteral("b"))));
    EXPECT_EQ(FileIdentity(p(QStringLiteral("b"))), first);
    EXPECT_EQ(FileIdentity(a), 0u);
    // Deleted and made anew at the same path (its inode number is soon given out again): a
    // new file, several times over.
    ASSERT_TRUE(QFile::rename(p(QStringLiteral("b")), a));
    // Five rounds of deleting and remaking the file at one path, each expected to give a new
    // identity.
    for (int i = 0; i < 5; ++i) {
        const quint64 before = FileIdentity(a);
        ASSERT_TRUE(QFile::remove(a));
        file(QStringLiteral("a"), "again");
        EXPECT_NE(FileIdentity(a), before) << "round " << i;
    }
}

// The n-th file of one name, as the desktop's file managers number it.
TEST(NumberedFileName, PutsTheNumberBeforeTheLastExtension)
{
    const struct
    {
        const char16_t *name;
        int n;
        const char16_t *numbered;
    } cases[] = {
        {u"readme.txt", 2, u"readme (2).txt"},
        {u"月次報告_1月.docx", 3, u"月次報告_1月 (3).docx"},
        {u"README", 2, u"README (2)"},
        {u".profile", 2, u".profile (2)"},
        {u".config.json", 4, u".config (4).json"},
        {u"archive.tar.gz", 2, u"archive.tar (2).gz"},
        {u"report (2).xlsx", 2, u"report (2) (2).xlsx"},
    };
    // The number goes before the last extension only. A lone leading dot is no extension, and a
    // number already in the name is kept and another added.
    for (const auto &c : cases)
        EXPECT_EQ(NumberedFileName(QString::fromUtf16(c.name), c.n), QString::fromUtf16(c.numbered))
            << QString::fromUtf16(c.name).toStdString();
}

// Whatever holds a name on the disk (a file, a folder, a link to nothing) or a claim of the
// caller's passes it on to the next number.
TEST_F(FileSystemTest, AFreeNameIsTheFirstThatNothingHolds)
{
    ASSERT_TRUE(QDir().mkpath(p(QStringLiteral("out"))));
    // A free path comes back unchanged, even in a folder that does not exist yet.
    EXPECT_EQ(FreeFileName(p(QStringLiteral("out/a.txt"))), p(QStringLiteral("out/a.txt")));
    EXPECT_EQ(FreeFileName(p(QStringLiteral("new/a.txt"))), p(QStringLiteral("new/a.txt")));
    file(QStringLiteral("out/a.txt"));
    ASSERT_TRUE(QDir().mkpath(p(QStringLiteral("out/a (2).txt"))));
    ASSERT_TRUE(QFile::link(p(QStringLiteral("nowhere")), p(QStringLiteral("out/a (3).txt"))));
    const QStringList claims{p(QStringLiteral("out/a (4).txt"))};
    // a.txt is a file, (2) a folder, (3) a link to nothing and (4) claimed by the callback, so the
    // answer is (5).
    EXPECT_EQ(FreeFileName(p(QStringLiteral("out/a.txt")),
                           [&](const QString &path) { return claims.contains(path); }),
              p(QStringLiteral("out/a (5).txt")));
    EXPECT_EQ(FreeFileName(p(QStringLiteral("out/a.txt"))), p(QStringLiteral("out/a (4).txt")));
    // When the callback claims every name the search gives up and returns an empty string.
    EXPECT_EQ(FreeFileName(p(QStringLiteral("out/a.txt")), [](const QString &) { return true; }),
              QString());
}

TEST_F(FileSystemTest, RenameNoReplaceNeverTakesATakenName)
{
    file(QStringLiteral("part"), "new");
    file(QStringLiteral("out/taken.txt"), "old");
    try {
        RenameNoReplace(p(QStringLiteral("part")), p(QStringLiteral("out/taken.txt")));
        FAIL();
    } catch (const CBizOsException &e) {
        // A taken name throws FileExists, and both files keep their contents.
        EXPECT_EQ(e.errorNumber(), OsError::FileExists);
    }
    EXPECT_EQ(ReadFile(p(QStringLiteral("out/taken.txt"))), "old");
    EXPECT_EQ(ReadFile(p(QStringLiteral("part"))), "new");
    EXPECT_TRUE(RenameNoReplace(p(QStringLiteral("part")), p(QStringLiteral("out/free.txt"))));
    EXPECT_EQ(ReadFile(p(QStringLiteral("out/free.txt"))), "new");
    EXPECT_FALSE(PathExists(p(QStringLiteral("part"))));
}

TEST_F(FileSystemTest, DeleteFileIfExists)
{
    // An empty path and a missing file both count as success; only a folder at the path throws.
    EXPECT_TRUE(DeleteFileIfExists(QString()));
    EXPECT_TRUE(DeleteFileIfExists(p(QStringLiteral("none"))));
    file(QStringLiteral("f"));
    EXPECT_TRUE(DeleteFileIfExists(p(QStringLiteral("f"))));
    EXPECT_FALSE(PathExists(p(QStringLiteral("f"))));
    QDir().mkpath(p(QStringLiteral("dir")));
    EXPECT_THROW(DeleteFileIfExists(p(QStringLiteral("dir"))), CBizOsException);
}

TEST_F(FileSystemTest, DeleteTreeCountsFilesAndKeepsTheRootWhenAsked)
{
    file(QStringLiteral("t/one"));
    file(QStringLiteral("t/.two"));
    file(QStringLiteral("t/sub/three"));
    // Hidden files count too; true keeps the emptied root folder.
    EXPECT_EQ(DeleteTree(p(QStringLiteral("t")), true), 3);
    EXPECT_TRUE(IsFolder(p(QStringLiteral("t"))));
    EXPECT_TRUE(IsFolderEmpty(p(QStringLiteral("t"))));

    file(QStringLiteral("t/sub/deeper/four"));
    // Only files are counted: sub and deeper go as well, but the count is 1.
    EXPECT_EQ(DeleteTree(p(QStringLiteral("t")), false), 1);
    EXPECT_FALSE(PathExists(p(QStringLiteral("t"))));

    EXPECT_EQ(DeleteTree(p(QStringLiteral("missing")), false), 0);
    // A missing tree counts 0, while a path 261 characters long gives -1.
    EXPECT_EQ(DeleteTree(QString(261, u'a'), false), -1);
}

TEST_F(FileSystemTest, DeleteTreeNeverFollowsALinkOutOfTheTree)
{
    file(QStringLiteral("outside/precious"));
    QDir().mkpath(p(QStringLiteral("t")));
    ASSERT_TRUE(QFile::link(p(QStringLiteral("outside")), p(QStringLiteral("t/link"))));
    // The link is removed as one entry, and the folder it points to stays untouched.
    EXPECT_EQ(DeleteTree(p(QStringLiteral("t")), false), 1); // the link itself
    EXPECT_TRUE(PathExists(p(QStringLiteral("outside/precious"))));
}

namespace {
// A progress handler that lets a set number of steps through and then calls Cancel(-1) on each
// later step; OnStep itself always returns true.
class StopAfter : public CBizProgressHandler
{
public:
    explicit StopAfter(int steps)
        : m_left(steps)
    {}

protected:
    bool OnStep(qint32) override
    {
        if (--m_left < 0)
            Cancel(-1);
        return true;
    }

private:
    int m_left;
};
} // namespace

TEST_F(FileSystemTest, DeleteTreeStopsWithTheCancelCode)
{
    for (int i = 0; i < 5; ++i)
        file(QStringLiteral("t/f%1").arg(i));
    StopAfter progress(3); // the run's begin takes one step itself
    // With three steps allowed, the begin step and two more pass and the next one cancels, so the
    // run ends with -1 and leaves files behind.
    const int r = DeleteTree(p(QStringLiteral("t")), false, &progress);
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(IsFolder(p(QStringLiteral("t"))));
    EXPECT_GT(QDir(p(QStringLiteral("t"))).entryList(QDir::Files).size(), 0);
}

TEST_F(FileSystemTest, MoveTreeMovesMatchingFilesAndKeepsTheRest)
{
    file(QStringLiteral("s/a.txt"), "a");
    file(QStringLiteral("s/b.csv"), "b");
    file(QStringLiteral("s/sub/c.txt"), "c");
    file(QStringLiteral("s/sub/d.csv"), "d");
    file(QStringLiteral("s/only/e.txt"), "e");
    file(QStringLiteral("d/a.txt"), "old");
    EXPECT_EQ(
        MoveTree(p(QStringLiteral("s")), p(QStringLiteral("d")), nullptr, QStringLiteral("*.txt")),
        3);
    EXPECT_EQ(ReadFile(p(QStringLiteral("d/a.txt"))), "a");
    EXPECT_EQ(ReadFile(p(QStringLiteral("d/sub/c.txt"))), "c");
    EXPECT_EQ(ReadFile(p(QStringLiteral("d/only/e.txt"))), "e");
    // Non-matching files stay, and so does their folder; emptied folders go.
    EXPECT_EQ(ReadFile(p(QStringLiteral("s/b.csv"))), "b");
    EXPECT_EQ(ReadFile(p(QStringLiteral("s/sub/d.csv"))), "d");
    EXPECT_FALSE(PathExists(p(QStringLiteral("s/only"))));

    // Without a pattern the remaining two files move and the source root is kept, empty.
    EXPECT_EQ(MoveTree(p(QStringLiteral("s")), p(QStringLiteral("d"))), 2);
    EXPECT_TRUE(IsFolderEmpty(p(QStringLiteral("s"))));
}

TEST_F(FileSystemTest, MoveTreeIntoItsOwnSubFolder)
{
    file(QStringLiteral("s/a"), "a");
    file(QStringLiteral("s/x/b"), "b");
    // The destination lies inside the source, yet only the two original files are moved and
    // counted.
    EXPECT_EQ(MoveTree(p(QStringLiteral("s")), p(QStringLiteral("s/dest"))), 2);
    EXPECT_EQ(ReadFile(p(QStringLiteral("s/dest/a"))), "a");
    EXPECT_EQ(ReadFile(p(QStringLiteral("s/dest/x/b"))), "b");
}

TEST_F(FileSystemTest, FileStatusOfFilesAndMissingPaths)
{
    file(QStringLiteral("f"), "12345");
    qint64 size = 0;
    SFileStatus status;
    // Fills the size and the status and returns true for an existing file.
    EXPECT_TRUE(FileStatus(p(QStringLiteral("f")), size, status));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(status.isFolder);
    EXPECT_TRUE(status.modified.isValid());
    EXPECT_FALSE(FileStatus(p(QStringLiteral("none")), size, status));
    // A missing path returns false and sets the size to -1.
    EXPECT_EQ(size, -1);
}

TEST_F(FileSystemTest, FileStatusRefusesFourGibibytes)
{
    QFile f(p(QStringLiteral("big")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file of 2^32 bytes is refused like a missing one: false, with the size -1.
    ASSERT_TRUE(f.resize(qint64(1) << 32)); // sparse
    f.close();
    qint64 size = 0;
    SFileStatus status;
    EXPECT_FALSE(FileStatus(p(QStringLiteral("big")), size, status));
    EXPECT_EQ(size, -1);
}

TEST_F(FileSystemTest, ArchiveFilesRoundTripAndAFailedSaveKeepsTheOldFile)
{
    const QString path = p(QStringLiteral("st/state.vqr"));
    // A missing file returns false without calling the reader.
    EXPECT_FALSE(LoadArchiveFile(path, [](QIODevice &) { FAIL(); }));
    ASSERT_TRUE(SaveArchiveFile(path, [](QIODevice &d) {
        QDataStream s(&d);
        s << qint32(42);
    }));
    qint32 value = 0;
    EXPECT_TRUE(LoadArchiveFile(path, [&](QIODevice &d) {
        QDataStream s(&d);
        s >> value;
    }));
    EXPECT_EQ(value, 42);

    const QByteArray before = ReadFile(path);
    // The saver writes part of the data and then throws: the exception comes out, and the old file
    // stays byte for byte.
    EXPECT_THROW(SaveArchiveFile(path,
                                 [](QIODevice &d) {
                                     d.write("partial");
                                     throw CBizArchiveException(CBizArchiveException::BadFormat);
                                 }),
                 CBizArchiveException);
    EXPECT_EQ(ReadFile(path), before);
    // One file in the folder means no temporary file was left behind.
    EXPECT_EQ(QDir(p(QStringLiteral("st"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Loading a folder throws CBizFileException rather than returning false.
    EXPECT_THROW(LoadArchiveFile(p(QStringLiteral("st")), [](QIODevice &d) { d.readAll(); }),
                 CBizFileException);
}

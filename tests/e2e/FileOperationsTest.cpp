// File operations on a selection as a user goes through them, against the devserver's demo
// office: adding local files (checks, the error log on the desktop, the same-content skip,
// names the service chose), rights taken away, files other clients hold, moves whose cached
// copies follow, downloads into a folder, pasted paths, and the related data an application
// leaves when it replaces the working copy.

#include "SignedInSession.h"

#include "app/LogManager.h"
#include "core/BizException.h"
#include "core/Messages.h"
#include "store/AnsiCodec.h"
#include "store/DateTimeValue.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <tuple>

namespace {

// Folder and file paths of the demo office. The folder path goes to Id() to get a folder id
// without a leading slash, while file paths start with "/" as item paths do, and mid(1) turns one
// into a bare name.
const QString kYear = QStringLiteral("経理/2024");
const QString kReadme = QStringLiteral("/readme.txt");
const QString kSales = QStringLiteral("/売上集計_2024.xlsx"); // suzuki holds it

// Helpers that read the service's state through the test server's hooks rather than through the
// client, so what a test checks on the service is not the client's own view of it.
class FileOperations : public SignedInSession
{
protected:
    // A local file in the test's own folder.
    QString Local(const QString &name, const QByteArray &bytes)
    {
        // The name may hold a subdirectory, as the comma test and the per-folder readmes use.
        // EXPECT rather than ASSERT is used because gtest's ASSERT macros only work in functions
        // returning void, so a failed write is recorded and the path is still returned.
        const QString path = installation.path(QStringLiteral("local/") + name);
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }
    // The login id goes first, then the settings, in one call to the "user" hook. Each test that
    // changes a setting signs in again afterwards, before the client acts under it.
    void SetUser(const QList<QPair<QString, QString>> &settings, const QString &loginId = "yamada")
    {
        QList<QPair<QString, QString>> params{{"loginId", loginId}};
        params += settings;
        server->hook(QStringLiteral("user"), params);
    }
    QString ServiceDigest(qint32 folderId, const QString &path) const
    {
        // The "file" hook answers one space-separated line, and the third field is compared with
        // Md5Of and Md5Hex digests. For "a b c" the result is "c".
        const QList<QByteArray> fields
            = server
                  ->hook(QStringLiteral("file"),
                         {{"workspaceId", QString::number(folderId)}, {"path", path}})
                  .split(' ');
        // An answer with fewer than three fields, such as one for a path the service lacks, gives
        // an empty string, so a missing file never equals a real digest.
        return fields.size() > 2 ? QString::fromLatin1(fields.at(2)) : QString();
    }
    bool OnService(qint32 folderId, const QString &path) const
    {
        // Only status 200 counts as present. Any other status, an error included, reads as absent.
        return server->hookStatus(QStringLiteral("file"),
                                  {{"workspaceId", QString::number(folderId)}, {"path", path}})
               == 200;
    }
    // The error log files on the desktop.
    QStringList DesktopLogs() const
    {
        // Each operation that logs writes one file here, so the count tells whether a log was
        // written at all.
        return QDir(installation.home() + QStringLiteral("/Desktop"))
            .entryList({QStringLiteral("VQRエラーログ*.csv")}, QDir::Files);
    }
    QStringList LogLines(const QString &file) const
    {
        // The log is decoded with FromAnsi before splitting. SkipEmptyParts drops the empty piece
        // after a final newline, so a header plus two entries gives exactly three lines.
        const QString text
            = FromAnsi(ReadFile(installation.home() + QStringLiteral("/Desktop/") + file));
        return text.split(u'\n', Qt::SkipEmptyParts);
    }
    // The fields of one CSV line (RFC 4180 quoting).
    static QStringList CsvFields(const QString &line)
    {
        // Starts with one empty field, so an empty line still gives one field and each unquoted
        // comma adds one. For a,"b,c",d the result is a, b,c and d.
        QStringList fields{QString()};
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            // A doubled quote inside a quoted field adds one quote, and ++i skips its partner so
            // it does not close the field. "x""y" gives x"y.
            if (quoted && c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                fields.last() += c;
                ++i;
            } else if (c == u'"') {
                // Any other quote only opens or closes quoting and is never copied into the field.
                quoted = !quoted;
            } else if (c == u',' && !quoted) {
                fields << QString();
            } else {
                fields.last() += c;
            }
        }
        return fields;
    }
    // Counts messages, not occurrences: a message holding the needle twice adds one.
    int CountIn(const QString &needle) const
    {
        int n = 0;
        for (const QString &m : messages)
            n += m.contains(needle) ? 1 : 0;
        return n;
    }
};

TEST_F(FileOperations, AddingThreeFilesLogsTheTwoRefusedOnTheDesktop)
{
    // A limit of 1000 bytes, so the 2000-byte file below is over it. SignIn follows so the client
    // works under the new limit.
    SetUser({{"maxFileSize", "1000"}});
    SignIn();
    const qint32 year = Id(kYear);
    // A refused file's source path has a comma: the log's columns must stay six.
    const QString good = Local(QStringLiteral("新しい資料.txt"), "fresh content");
    // Order matters: the log lines follow it. The file without an extension comes first, the
    // oversized one second, and the good one last.
    const QStringList paths{Local(QStringLiteral("a,b/拡張子なし"), "x"),
                            Local(QStringLiteral("大きい.txt"), QByteArray(2000, 'z')), good};
    // Answers are used in the order dialogs appear: Yes to the first question, which counts three
    // items, and No to the question about showing the log. The log file is written on the desktop
    // all the same.
    installation.answers = {IDYES, IDNO};

    const SOperationResult result = gui()->AddFiles(year, paths);

    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 2);
    // Only the good file reaches the service, so both refusals happen before any request.
    EXPECT_EQ(server->callCount(QStringLiteral("file/create")), 1);
    EXPECT_EQ(ServiceDigest(year, QStringLiteral("/新しい資料.txt")),
              QString::fromLatin1(Md5Of(good)));
    // The added file is in the cache at once, and its history directory holds exactly one entry.
    SFileStates cached;
    cache()->QueryCache(year, QStringLiteral("新しい資料.txt"), SFileStates::Size, cached);
    EXPECT_TRUE(cached.exists);
    QStringList history;
    EXPECT_EQ(cache()->ListHistory(cache()->HistoryDirOf(year, QStringLiteral("新しい資料.txt")),
                                   QStringLiteral("新しい資料.txt"), history),
              1);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().contains(QStringLiteral("3件の項目")))
        << (messages.first()).toStdString();
    EXPECT_EQ(messages.last(),
              QStringLiteral("2件の項目でエラーが発生しました。\r\nエラーログを表示しますか？"));
    // The closing question has No as its default button.
    EXPECT_EQ(installation.shown.back().buttons, MsgButtons::YesNoDefaultNo);

    const QStringList logs = DesktopLogs();
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines = LogLines(logs.first());
    // One header line plus one line per refused file.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("ログ出力日時,操作,操作元ファイル/フォルダ,"
                                          "操作後ファイル/フォルダ,エラーの分類,エラーの内容"));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(",拡張子エラー")))
        << (lines.at(1)).toStdString();
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(",ファイルサイズエラー（上限超過）")))
        << (lines.at(2)).toStdString();
    // Every entry has six columns in header order: the operation at 1, the source at 2, the
    // destination folder at 3 (written without a leading slash), and the error class at 4.
    for (const QString &line : lines.mid(1)) {
        const QStringList fields = CsvFields(line);
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        EXPECT_EQ(fields.at(1), QStringLiteral("追加"));
        EXPECT_EQ(fields.at(3), QStringLiteral("経理/2024"));
        EXPECT_EQ(fields.at(4), QStringLiteral("ファイル"));
    }
    // The source path comes back whole through the CSV quoting, comma included.
    EXPECT_EQ(CsvFields(lines.at(1)).at(2), paths.first());
}

TEST_F(FileOperations, OneFailedFileShowsItsMessageAndWritesNoLog)
{
    const qint32 year = Id(kYear);
    // Yes to the add's confirmation, the only question asked.
    installation.answers = {IDYES};
    const SOperationResult result
        = gui()->AddFiles(year, {Local(QStringLiteral("拡張子なし"), "x")});
    EXPECT_EQ(result.failed, 1);
    // With a single item its own message is shown in place of the count question, and no desktop
    // log is written.
    EXPECT_EQ(messages.last(), LoadString(18233));
    EXPECT_TRUE(DesktopLogs().isEmpty());
}

TEST_F(FileOperations, AddingTheSameContentUnderTheOverwriteRightSendsNothing)
{
    qint32 year = Id(kYear);
    ASSERT_TRUE(Page(year));
    // Same bytes as the demo folder's readme, under the same name.
    const QString same = Local(QStringLiteral("readme.txt"), "Files of the 2024 fiscal year.\r\n");
    // Only requests made by the add are counted from here.
    server->clearRequestLog();

    const SOperationResult result = gui()->AddFiles(year, {same}, false);

    EXPECT_EQ(result.succeeded, 1);
    // The file counts as succeeded although no create request was sent, and no dialog appears.
    EXPECT_EQ(server->callCount(QStringLiteral("file/create")), 0);
    EXPECT_TRUE(messages.isEmpty()) << (messages.join(u'|')).toStdString();
}

TEST_F(FileOperations, ANameTheServiceChoseIsReportedOnlyUnderTheOverwriteRight)
{
    const qint32 year = Id(kYear);
    // Without the right the service keeps both: nothing to report.
    SetUser({{"privFileOverwrite", "0"}});
    SignIn();
    SOperationResult result
        = gui()->AddFiles(year, {Local(QStringLiteral("readme.txt"), "another text")}, false);
    ASSERT_EQ(result.succeeded, 1);
    // Without the overwrite right the service stores the copy as "readme(1).txt", with no space,
    // next to the original.
    EXPECT_EQ(result.names, QStringList{QStringLiteral("readme(1).txt")});
    EXPECT_EQ(CountIn(QStringLiteral("同名ファイルが存在するため")), 0);

    // With it, a service that still chose another name is reported by that name.
    SetUser({{"privFileOverwrite", "1"}});
    SignIn();
    // Makes the service choose a unique name even under the overwrite right.
    server->hook(QStringLiteral("samename"), {{"rule", "unique"}});
    result = gui()->AddFiles(year, {Local(QStringLiteral("readme.txt"), "a third text")}, false);
    ASSERT_EQ(result.succeeded, 1);
    ASSERT_EQ(result.names.size(), 1);
    EXPECT_NE(result.names.first(), QStringLiteral("readme.txt"));
    // The report names the file by the name the service chose, taken from result.names.
    EXPECT_EQ(messages.last(), detail::ComposeMessage(18371, result.names.first()));
}

TEST_F(FileOperations, RightsTakenAwayStopAddingAndCreatingFolders)
{
    // Both creation rights are taken from suzuki, the user who then signs in.
    SetUser({{"privFileCreate", "0"}, {"privFolderCreate", "0"}}, QStringLiteral("suzuki"));
    SignIn(QStringLiteral("suzuki"));
    const qint32 year = Id(kYear);

    installation.answers = {IDYES};
    const SOperationResult added
        = gui()->AddFiles(year, {Local(QStringLiteral("メモ.txt"), "memo")});
    EXPECT_EQ(added.succeeded, 0);
    // The add's refusal is somewhere among the messages rather than last, because the folder-name
    // check below adds its own message after it.
    EXPECT_TRUE(messages.contains(LoadString(18366))) << (messages.join(u'|')).toStdString();
    EXPECT_FALSE(gui()->CheckFolderName(year, QStringLiteral("新しいフォルダ")));
    EXPECT_EQ(messages.last(), LoadString(18365));
    // The request log was not cleared in this test, so zero covers the whole test: neither refusal
    // sent a create request.
    EXPECT_EQ(server->callCount(QStringLiteral("file/create")), 0);
}

TEST_F(FileOperations, AFileAnotherClientHoldsIsNotDeleted)
{
    const qint32 year = Id(kYear);
    server->clearRequestLog();
    // kSales is held by suzuki in the demo data.
    const SOperationResult result = gui()->DeleteFiles({SItemRef{year, kSales}}, false, false);
    EXPECT_EQ(result.succeeded, 0);
    // The refusal names the file and its holder by display name, and no delete request is sent.
    EXPECT_EQ(messages.last(), detail::ComposeMessage(18260, QStringLiteral("売上集計_2024.xlsx"),
                                                      QStringLiteral("鈴木 花子")));
    EXPECT_EQ(server->callCount(QStringLiteral("file/delete")), 0);
    EXPECT_TRUE(OnService(year, kSales));
}

TEST_F(FileOperations, DeletingAFileDropsItsCachedCopy)
{
    qint32 year = Id(kYear);
    ASSERT_TRUE(Page(year));
    CSharedFileRecord record;
    ASSERT_TRUE(files()->GetFileInfo(year, kReadme, record));
    // Makes a cached copy so its removal can be checked after the delete.
    ASSERT_TRUE(files()->BringIntoCache(record));
    installation.answers = {IDYES};
    const SOperationResult result = gui()->DeleteFiles({SItemRef{year, kReadme}}, false);
    EXPECT_EQ(result.succeeded, 1);
    // The first dialog, answered Yes, carries the file's name.
    EXPECT_EQ(messages.first(), detail::ComposeMessage(18251, QStringLiteral("readme.txt")));
    EXPECT_FALSE(OnService(year, kReadme));
    EXPECT_FALSE(QFileInfo::exists(cache()->CachePath(year, QStringLiteral("readme.txt"))));
}

TEST_F(FileOperations, TheFolderAndFilesViewDeletesSubfolderEntriesAsFolders)
{
    const qint32 year = Id(kYear);
    const qint32 march = Id(kYear + QStringLiteral("/03月"));
    installation.answers = {IDYES};
    // A folder entry has an empty path and true as its third field. The final true selects the
    // folder-and-files view, where such a row is deleted as a folder.
    const SOperationResult result
        = gui()->DeleteFiles({SItemRef{march, {}, true}, SItemRef{year, kReadme}}, true);
    EXPECT_EQ(result.succeeded, 2);
    // With two items the first message carries the count "2件" rather than a name.
    EXPECT_EQ(messages.first(), detail::ComposeMessage(18254, QStringLiteral("2件")));
    EXPECT_EQ(server->callCount(QStringLiteral("workspace/delete")), 1);
    // folderId returns -1 once the folder is gone from the service, and the folder tree is marked
    // for reload.
    EXPECT_EQ(server->folderId(kYear + QStringLiteral("/03月")), -1);
    EXPECT_FALSE(OnService(year, kReadme));
    EXPECT_TRUE(gui()->treeNeedsReload());
}

TEST_F(FileOperations, TransactionInformationAndANewNameReachTheService)
{
    const qint32 invoices = Id(QStringLiteral("電子帳簿/請求書"));
    const SItemRef item{invoices, QStringLiteral("/請求書_D企画_202405.pdf")};
    bool refresh = false;
    // The new name, date, amount and counterpart go in one call, and refresh reports that the
    // listing must be reloaded.
    ASSERT_TRUE(gui()->EditTransactionInfo(item, QStringLiteral("請求書_D企画_202406.pdf"),
                                           ParseDateTime(QStringLiteral("2024/06/30 00:00:00")),
                                           66000, QStringLiteral("D企画株式会社"), &refresh))
        << messages.join(u'|').toStdString();
    EXPECT_TRUE(refresh);
    CSharedFileRecord record;
    ASSERT_TRUE(files()->GetFileInfo(invoices, QStringLiteral("/請求書_D企画_202406.pdf"), record));
    EXPECT_EQ(record.transactionName, QStringLiteral("D企画株式会社"));
    EXPECT_EQ(record.transactionAmount, 66000);
    EXPECT_EQ(FormatDateTimeValue(record.transactionDate, QStringLiteral("%Y/%m/%d")),
              QStringLiteral("2024/06/30"));
    // The record is found under the new path while the old path is gone, so the rename reached the
    // service along with the data.
    EXPECT_FALSE(OnService(invoices, item.path));
}

TEST_F(FileOperations, ADownloadedNameThatIsNoFileNameFailsThatFileOnly)
{
    const qint32 year = Id(kYear);
    // Renames readme to ".." on the service, a name no local file can take.
    server->hook(QStringLiteral("file/rename"), {{"workspaceId", QString::number(year)},
                                                 {"path", kReadme},
                                                 {"name", QStringLiteral("..")}});
    const QString dest = installation.path(QStringLiteral("downloads/inner"));
    ASSERT_TRUE(QDir().mkpath(dest));
    installation.answers = {IDNO};
    // The first item fails, and the second still lands in dest.
    const SOperationResult result = gui()->DownloadFiles(
        {SItemRef{year, QStringLiteral("/..")}, SItemRef{year, QStringLiteral("/仕訳帳.csv")}},
        dest);
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files), QStringList{QStringLiteral("仕訳帳.csv")});
    // Nothing lands in dest's parent folder, where ".." would resolve.
    EXPECT_EQ(QDir(installation.path(QStringLiteral("downloads"))).entryList(QDir::Files),
              QStringList());
    const QStringList logs = DesktopLogs();
    ASSERT_EQ(logs.size(), 1);
    // The one failure among two items is logged, and the log entry carries the OS text for an
    // invalid name.
    EXPECT_TRUE(LogLines(logs.first()).at(1).contains(OsMessageText(OsError::InvalidName)))
        << LogLines(logs.first()).at(1).toStdString();
}

TEST_F(FileOperations, ADownloadNeverReplacesAnEditThatWasNotSent)
{
    qint32 year = Id(kYear);
    ASSERT_TRUE(Page(year));
    const QString budget = QStringLiteral("/予算計画.xlsx");
    // The budget is opened for editing, which creates its edit copy.
    ASSERT_TRUE(gui()->OpenForEditing(year, budget, nullptr, true));
    // A send that failed after the edit copy took the working copy's content.
    const QString editCopy = cache()->EditCopyPath(year, QStringLiteral("予算計画.xlsx"));
    ASSERT_TRUE(WriteFile(editCopy, "the edit nobody sent yet"));
    ASSERT_TRUE(QDir().mkpath(installation.path(QStringLiteral("downloads"))));
    // Here the destination is a full file path rather than a folder.
    const QString dest = installation.path(QStringLiteral("downloads/予算計画.xlsx"));

    const SOperationResult result = gui()->DownloadFiles({SItemRef{year, budget}}, dest);

    EXPECT_EQ(result.succeeded, 1) << messages.join(u'|').toStdString();
    // The download carries the service's content, while the unsent edit copy keeps its bytes.
    EXPECT_EQ(QString::fromLatin1(Md5Of(dest)), ServiceDigest(year, budget));
    EXPECT_EQ(ReadFile(editCopy), "the edit nobody sent yet");
}

TEST_F(FileOperations, MovingTenFilesOfWhichThreeAreHeldMovesSevenWithTheirCachedCopies)
{
    qint32 year = Id(kYear);
    const qint32 march = Id(kYear + QStringLiteral("/03月"));
    ASSERT_TRUE(Page(year));
    QList<SItemRef> items;
    // Takes the first ten file rows of the page, skipping folder entries.
    for (const CFileRecord *r : files()->list()) {
        if (!r->IsFolderEntry() && items.size() < 10)
            items << SItemRef{year, r->path};
    }
    ASSERT_EQ(items.size(), 10);
    // Three held by suzuki (one of them already was); the others cached.
    QList<CSharedFileRecord> records(items.size());
    int held = 0;
    for (int i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(files()->GetFileInfo(year, items.at(i).path, records[i]));
        // Counts files already held in the demo data before adding more locks.
        held += records.at(i).lockKey.isEmpty() ? 0 : 1;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (!records.at(i).lockKey.isEmpty())
            continue;
        // Locks unheld files through the hook until three are held, and caches every other file so
        // its cached copy can be followed after the move.
        if (held < 3) {
            server->hook(QStringLiteral("lock"),
                         {{"workspaceId", QString::number(year)}, {"path", items.at(i).path}});
            ++held;
        } else {
            ASSERT_TRUE(files()->BringIntoCache(records.at(i)));
        }
    }
    ASSERT_EQ(held, 3);
    // Yes to the move's confirmation, No to the question about showing the log.
    installation.answers = {IDYES, IDNO};

    const SOperationResult result = gui()->MoveFiles(items, march);

    EXPECT_EQ(result.succeeded, 7);
    EXPECT_EQ(result.failed, 3);
    // Held files get no move request at all: 10 − 3 = 7 requests.
    EXPECT_EQ(server->callCount(QStringLiteral("file/move")), 7);
    const QStringList logs = DesktopLogs();
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines = LogLines(logs.first());
    // A header plus one line for each of the three held files.
    ASSERT_EQ(lines.size(), 4);
    for (const QString &line : lines.mid(1)) {
        EXPECT_TRUE(line.contains(QStringLiteral(",移動,"))) << (line).toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(",移動元ファイルエラー(")))
            << (line).toStdString();
    }
    // The moved files' cached copies are in the new folder's directory.
    for (const QString &moved : result.names) {
        EXPECT_TRUE(OnService(march, u'/' + moved)) << (moved).toStdString();
        // The cached copy is under the new folder and no longer under the old one.
        EXPECT_TRUE(QFileInfo::exists(cache()->CachePath(march, moved))) << (moved).toStdString();
        EXPECT_FALSE(QFileInfo::exists(cache()->CachePath(year, moved))) << (moved).toStdString();
    }
}

TEST_F(FileOperations, DownloadingFiveFilesIntoAFolderNeverLeavesAPartialFile)
{
    const qint32 year = Id(kYear);
    const QString dest = installation.path(QStringLiteral("downloads"));
    const QStringList names{QStringLiteral("readme.txt"), QStringLiteral("仕訳帳.csv"),
                            QStringLiteral("予算計画.xlsx"), QStringLiteral("総勘定元帳.csv"),
                            QStringLiteral("銀行明細_2024.csv")};
    QList<SItemRef> items;
    for (const QString &n : names)
        items << SItemRef{year, u'/' + n};
    // One is there already with other bytes (it stays, the download takes the next name);
    // one is served with a wrong digest and has a file of its name there that must stay.
    ASSERT_TRUE(WriteFile(dest + QStringLiteral("/readme.txt"), "old bytes"));
    ASSERT_TRUE(WriteFile(dest + QStringLiteral("/仕訳帳.csv"), "keep me"));
    // Serves this file with a digest that does not match its bytes.
    server->hook(QStringLiteral("file/wrongdigest"),
                 {{"workspaceId", QString::number(year)}, {"path", QStringLiteral("/仕訳帳.csv")}});
    // No to the question about showing the log.
    installation.answers = {IDNO};

    const SOperationResult result = gui()->DownloadFiles(items, dest);

    EXPECT_EQ(result.succeeded, 4);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(ReadFile(dest + QStringLiteral("/仕訳帳.csv")), "keep me");
    EXPECT_EQ(ReadFile(dest + QStringLiteral("/readme.txt")), "old bytes");
    for (const QString &n : names) {
        if (n == QStringLiteral("仕訳帳.csv"))
            continue;
        // readme.txt is taken by other bytes, so the download lands as "readme (2).txt".
        const QString arrived
            = n == QStringLiteral("readme.txt") ? QStringLiteral("readme (2).txt") : n;
        EXPECT_EQ(QString::fromLatin1(Md5Of(dest + u'/' + arrived)), ServiceDigest(year, u'/' + n))
            << (n).toStdString();
    }
    // Nothing half-written stays beside them.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), 6)
        << QDir(dest).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    // One failure among five items is still logged.
    EXPECT_EQ(DesktopLogs().size(), 1);
}

// A download into a folder takes the desktop's next free name "name (n).ext" for a file
// that is there already, never its place: for file rows (one of them out for editing here,
// whose content comes from the service) and for the files of a subfolder row whose folder
// is there already.
TEST_F(FileOperations, ADownloadIntoAFolderKeepsEveryFileThatIsThere)
{
    qint32 year = Id(kYear);
    const qint32 march = Id(kYear + QStringLiteral("/03月"));
    const QString memo = QStringLiteral("/メモ_3月.txt");
    const QString budget = QStringLiteral("/予算計画.xlsx");
    ASSERT_TRUE(Page(year));
    ASSERT_TRUE(gui()->OpenForEditing(year, budget, nullptr, true));
    // budget.mid(1) drops the leading slash, since EditCopyPath takes a bare name.
    const QString editCopy = cache()->EditCopyPath(year, budget.mid(1));
    ASSERT_TRUE(WriteFile(editCopy, "the edit nobody sent yet"));
    struct SKeepCase
    {
        const char *label;
        QList<QPair<QString, QByteArray>> there; // in the destination before the download
        QList<SItemRef> items;
        QList<std::tuple<QString, qint32, QString>> arrived; // where each service file lands
    };
    // In the first case "readme.txt" and "readme (2).txt" are both taken, so readme lands as
    // "readme (3).txt". The budget, out for editing, lands as "予算計画 (2).xlsx" with the service's
    // content. In the second case only the memo in the existing 03月 folder is renamed.
    const QList<SKeepCase> cases{
        {"file rows",
         {{QStringLiteral("readme.txt"), "my own notes"},
          {QStringLiteral("readme (2).txt"), "my second notes"},
          {QStringLiteral("予算計画.xlsx"), "a budget of my own"}},
         {SItemRef{year, kReadme}, SItemRef{year, QStringLiteral("/総勘定元帳.csv")},
          SItemRef{year, budget}},
         {{QStringLiteral("readme (3).txt"), year, kReadme},
          {QStringLiteral("総勘定元帳.csv"), year, QStringLiteral("/総勘定元帳.csv")},
          {QStringLiteral("予算計画 (2).xlsx"), year, budget}}},
        {"a subfolder row",
         {{QStringLiteral("03月") + memo, "what I wrote in March"}},
         {SItemRef{march, QString(), true}},
         {{QStringLiteral("03月/メモ_3月 (2).txt"), march, memo},
          {QStringLiteral("03月/請求一覧_3月.xlsx"), march, QStringLiteral("/請求一覧_3月.xlsx")},
          {QStringLiteral("03月/入金確認_3月.csv"), march, QStringLiteral("/入金確認_3月.csv")}}},
    };
    for (const SKeepCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has its own destination, named by its label.
        const QString dest = installation.path(QStringLiteral("downloads/") + c.label);
        // Nothing else creates dest, so WriteFile has to create its missing directories, the "03月"
        // subfolder included.
        for (const auto &[name, bytes] : c.there)
            ASSERT_TRUE(WriteFile(dest + u'/' + name, bytes));

        const SOperationResult result = gui()->DownloadFiles(c.items, dest);

        EXPECT_EQ(result.failed, 0) << messages.join(u'|').toStdString();
        EXPECT_FALSE(result.cancelled);
        for (const auto &[name, bytes] : c.there)
            EXPECT_EQ(ReadFile(dest + u'/' + name), bytes) << name.toStdString();
        QStringList expected;
        for (const auto &[name, folderId, path] : c.arrived) {
            // Every landed file is checked against the digest of the service file it came from.
            EXPECT_EQ(QString::fromLatin1(Md5Of(dest + u'/' + name)), ServiceDigest(folderId, path))
                << name.toStdString();
            expected << name;
        }
        for (const auto &[name, bytes] : c.there)
            expected << name;
        QStringList found;
        // Lists every file below dest, subfolders and hidden files included, as relative paths.
        // The sorted comparison then shows that nothing beyond the expected and pre-existing files
        // remains.
        QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dest).relativeFilePath(it.next());
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected) << found.join(u',').toStdString();
    }
    // With no failures no log is written, and the unsent edit copy stays as written.
    EXPECT_TRUE(DesktopLogs().isEmpty());
    EXPECT_EQ(ReadFile(editCopy), "the edit nobody sent yet");
}

// Rows of a file search over several folders may share a name: each lands under a name of
// its own.
TEST_F(FileOperations, SameNamedRowsOfASearchLandUnderDistinctNames)
{
    // Adds a readme to two more folders, which makes three readmes under 経理 together with the 2024
    // one.
    const QList<qint32> others{Id(QStringLiteral("経理/2023")),
                               Id(kYear + QStringLiteral("/01月"))};
    // One Yes for the confirmation of each add.
    installation.answers = {IDYES, IDYES};
    for (qint32 folder : others) {
        // The folder id in the local path keeps the two local files apart, and in the content it
        // makes the two digests differ.
        const QString local = Local(QString::number(folder) + QStringLiteral("/readme.txt"),
                                    "readme of folder " + QByteArray::number(folder));
        ASSERT_EQ(gui()->AddFiles(folder, {local}).succeeded, 1)
            << messages.join(u'|').toStdString();
    }
    SFilePageQuery search;
    search.folderId = Id(QStringLiteral("経理"));
    search.searchMode = true;
    // A search over 経理 and its subfolders for the pattern "readme".
    search.pattern = QStringLiteral("readme");
    ASSERT_TRUE(files()->LoadPage(search));
    QList<SItemRef> items;
    QStringList digests;
    for (const CFileRecord *r : files()->list()) {
        // Each row carries its own folder id, since the rows come from different folders.
        items << SItemRef{r->workspaceId, r->path};
        digests << ServiceDigest(r->workspaceId, r->path);
    }
    ASSERT_EQ(items.size(), 3) << EntryNames().join(u',').toStdString();
    // Three distinct digests let the comparison below tell the files apart.
    ASSERT_EQ(QSet<QString>(digests.begin(), digests.end()).size(), 3);
    const QString dest = installation.path(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(dest));

    const SOperationResult result = gui()->DownloadFiles(items, dest);

    EXPECT_EQ(result.succeeded, 3) << messages.join(u'|').toStdString();
    EXPECT_EQ(result.failed, 0);
    const QStringList names{QStringLiteral("readme (2).txt"), QStringLiteral("readme (3).txt"),
                            QStringLiteral("readme.txt")};
    // Three files land, the original name plus the next two free numbered names, and nothing else
    // is in the folder.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    QStringList arrived;
    for (const QString &name : names)
        arrived << QString::fromLatin1(Md5Of(dest + u'/' + name));
    // Compared as sorted lists, because which row gets which name is not fixed.
    arrived.sort();
    digests.sort();
    EXPECT_EQ(arrived, digests);
    EXPECT_TRUE(DesktopLogs().isEmpty());
}

TEST_F(FileOperations, APastedPathOpensThePageThatHoldsTheFile)
{
    const qint32 year = Id(kYear);
    SPasteTarget target;
    // 5 is the page size, and target.page counts from 1.
    ASSERT_TRUE(gui()->ResolvePastePath(QStringLiteral("経理/2024/銀行明細_2024.csv"), 5, target));
    EXPECT_EQ(target.folderId, year);
    EXPECT_EQ(target.fileName, QStringLiteral("銀行明細_2024.csv"));
    qint32 folder = target.folderId;
    // Page 3, for example, gives offset (3 − 1) × 5 = 10.
    ASSERT_TRUE(Page(folder, 5, (target.page - 1) * 5));
    EXPECT_TRUE(EntryNames().contains(QStringLiteral("銀行明細_2024.csv")))
        << "page " << target.page << ": " << EntryNames().join(u',').toStdString();

    // A leading slash, a doubled slash and a trailing slash are all accepted. The path resolves to
    // the folder itself, with no file name.
    ASSERT_TRUE(gui()->ResolvePastePath(QStringLiteral("/経理//2024/"), 5, target));
    EXPECT_EQ(target.folderId, year);
    EXPECT_TRUE(target.fileName.isEmpty());

    messages.clear();
    // An unknown folder gives false and exactly one message, which quotes the pasted text.
    EXPECT_FALSE(gui()->ResolvePastePath(QStringLiteral("経理/ない/readme.txt"), 5, target));
    EXPECT_EQ(messages,
              QStringList{detail::ComposeMessage(18370, QStringLiteral("経理/ない/readme.txt"))});
    EXPECT_FALSE(gui()->ResolvePastePath(QString(), 5, target));
    EXPECT_EQ(messages.last(), LoadString(18369));
    // PathText turns a folder id and item path back into the pasted form, without a leading slash.
    EXPECT_EQ(gui()->PathText(year, kReadme), QStringLiteral("経理/2024/readme.txt"));
}

TEST_F(FileOperations, AnErrorAnswerWithoutABodyIsToldOrLogged)
{
    const qint32 year = Id(kYear);
    // Three empty 502 answers to deletes: one for the single-item delete and two for the two-item
    // delete below.
    const QList<QPair<QString, QString>> empty502{
        {"op", "file/delete"}, {"mode", "empty"}, {"status", "502"}, {"count", "3"}};
    server->hook(QStringLiteral("fail"), empty502);
    // One item: its message, with the status.
    SOperationResult result = gui()->DeleteFiles({SItemRef{year, kReadme}}, false, false);
    EXPECT_EQ(result.succeeded, 0);
    ASSERT_EQ(messages.size(), 1);
    // A single item's message begins with the status.
    EXPECT_TRUE(messages.first().startsWith(detail::ComposeMessage(17931, QStringLiteral("502"))))
        << messages.first().toStdString();
    EXPECT_TRUE(OnService(year, kReadme));
    // Several: each one logged, and the question counts them.
    messages.clear();
    // No to the question about showing the log.
    installation.answers = {IDNO};
    result = gui()->DeleteFiles(
        {SItemRef{year, kReadme}, SItemRef{year, QStringLiteral("/仕訳帳.csv")}}, false, false);
    EXPECT_EQ(result.failed, 2);
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("2件の項目でエラーが発生しました。")));
    const QStringList logs = DesktopLogs();
    ASSERT_EQ(logs.size(), 1);
    // Each of the two failures gets its own log line with the unexpected-error class and the
    // status.
    EXPECT_EQ(LogLines(logs.first()).filter(QStringLiteral("予期せぬエラー（502）")).size(), 2);
}

TEST_F(FileOperations, AFileWhoseNameCannotBeLocalIsStillRenamedAndDeleted)
{
    qint32 year = Id(kYear);
    // A name no local file may take: only the file's local copies are refused, not the
    // changes of the service's file (before, the cache's refusal, OS error 123, stopped them).
    const QString odd = QStringLiteral("見積:v1.txt");
    // Renames a service file to the odd name, which no local file may take.
    const auto plant = [&](const QString &from) {
        server->hook(QStringLiteral("file/rename"),
                     {{"workspaceId", QString::number(year)}, {"path", from}, {"name", odd}});
    };
    plant(kReadme);
    ASSERT_TRUE(Page(year));
    // A move within the same folder under a new name renames the file.
    SOperationResult result
        = gui()->MoveFiles({SItemRef{year, u'/' + odd}}, year, QStringLiteral("見積v1.txt"), false);
    EXPECT_EQ(result.succeeded, 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(OnService(year, QStringLiteral("/見積v1.txt")));

    plant(QStringLiteral("/見積v1.txt"));
    result = gui()->DeleteFiles({SItemRef{year, u'/' + odd}}, false, false);
    EXPECT_EQ(result.succeeded, 1) << messages.join(u'|').toStdString();
    EXPECT_FALSE(OnService(year, u'/' + odd));
    // No message at all: refusing local copies of the odd name does not stop changes on the
    // service.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(FileOperations, ARenameMayChangeTheLetterCaseAlone)
{
    qint32 year = Id(kYear);
    ASSERT_TRUE(Page(year));
    // Only the letter case differs from the current name.
    const SOperationResult result
        = gui()->MoveFiles({SItemRef{year, kReadme}}, year, QStringLiteral("README.txt"), false);
    EXPECT_EQ(result.succeeded, 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(OnService(year, QStringLiteral("/README.txt")));
}

TEST_F(FileOperations, FoldersAmongSeveralItemsAreLoggedNotShownOneByOne)
{
    const qint32 year = Id(kYear);
    // Two fault answers to folder deletes, one for each folder item.
    server->hook(QStringLiteral("fail"), {{"op", "workspace/delete"},
                                          {"mode", "fault"},
                                          {"code", "30013"},
                                          {"status", "400"},
                                          {"count", "2"}});
    installation.answers = {IDNO};
    const SOperationResult result = gui()->DeleteFiles(
        {SItemRef{Id(kYear + QStringLiteral("/02月")), {}, true},
         SItemRef{Id(kYear + QStringLiteral("/03月")), {}, true}, SItemRef{year, kReadme}},
        true, false);
    // Both folders fail and the readme is deleted.
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(result.succeeded, 1);
    // The only dialog is the count question, so the folder errors go to the log rather than being
    // shown one by one.
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("2件の項目でエラーが発生しました。")));
    // The folder still exists on the service.
    EXPECT_GT(Id(kYear + QStringLiteral("/02月")), 0);
}

// The application replaced the working copy by a new spreadsheet beside it (a carry-over).
class RelatedData : public FileOperations
{
protected:
    void SetUp() override
    {
        FileOperations::SetUp();
        // Nothing else is set up if the base fixture's SetUp failed fatally.
        if (HasFatalFailure())
            return;
        year = Id(kYear);
        ASSERT_TRUE(Page(year));
        QString working;
        // The final argument receives the working copy's path.
        ASSERT_TRUE(gui()->OpenForEditing(year, kBudget, nullptr, true, nullptr, &working));
        ASSERT_TRUE(WriteFile(QFileInfo(working).path() + QStringLiteral("/予算計画_2025.xlsx"),
                              "next year's plan"));
        // The working copy is removed, leaving only the new spreadsheet beside where it was.
        ASSERT_TRUE(QFile::remove(working));
        messages.clear();
    }
    QString Prompt() const
    {
        const QString name = QStringLiteral("予算計画.xlsx");
        // The expected question: message 18264 with the old name, the new file's name, 18265 with
        // the old name, then 18266.
        return detail::ComposeMessage(18264, name) + QStringLiteral("予算計画_2025.xlsx")
               + detail::ComposeMessage(18265, name) + LoadString(18266);
    }
    const QString kBudget = QStringLiteral("/予算計画.xlsx");
    // Set in SetUp, after the base fixture has signed in.
    qint32 year = 0;
};

TEST_F(RelatedData, YesAddsTheNewFileAndDeletesTheOldOneAfterTheSend)
{
    installation.answers = {IDYES};
    // Yes sends the new file, then deletes the old one, and nothing is left unsent.
    EXPECT_TRUE(gui()->SendWithRelatedData(year, kBudget, false, false));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first(), Prompt());
    EXPECT_TRUE(OnService(year, QStringLiteral("/予算計画_2025.xlsx")));
    EXPECT_FALSE(OnService(year, kBudget));
    EXPECT_TRUE(gui()->ListUnsent().isEmpty());
}

TEST_F(RelatedData, NoKeepsTheFileUnsent)
{
    installation.answers = {IDNO};
    // No makes the send return false with 18354 last. Neither file changes on the service, and the
    // edit stays counted as unsent.
    EXPECT_FALSE(gui()->SendWithRelatedData(year, kBudget, false, false));
    EXPECT_EQ(messages.first(), Prompt());
    EXPECT_EQ(messages.last(), detail::ComposeMessage(18354, QStringLiteral("予算計画.xlsx")));
    EXPECT_FALSE(OnService(year, QStringLiteral("/予算計画_2025.xlsx")));
    EXPECT_TRUE(OnService(year, kBudget));
    EXPECT_EQ(gui()->CountUnsent(), 1);
}

} // namespace

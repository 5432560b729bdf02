// Adding to the office from the online window: files chosen in the picker (Ctrl+N) and files
// or directories dropped from the desktop's file browser, with the confirmation and its notes,
// the folders a dropped directory becomes, and the places nothing may be added to.

#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "ui/toolkit/Pickers.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace {

using W = CSharedFileListDialog;

const QString kYear = QStringLiteral("経理/2024");
// The tests append these notes to the expected confirmation text. When both apply, the subfolder
// note comes before the overwrite note.
const QString kOverwriteNote
    = QStringLiteral("\r\n※同名ファイルがある場合、そのファイルは上書きされます。");
const QString kNoSubfolders = QStringLiteral("\r\n※サブフォルダは追加されません。");

class AddFilesTest : public MainWindowTest
{
protected:
    // Builds the drop directory: two ordinary files, a dot-file, a file in a subdirectory, and a
    // symbolic link from that subdirectory back up to the drop directory.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // If the base setup already failed, no files are written.
        if (HasFatalFailure())
            return;
        m_drop = installation.path(QStringLiteral("drop/月次"));
        ASSERT_TRUE(WriteFile(m_drop + QStringLiteral("/a.txt"), "a"));
        ASSERT_TRUE(WriteFile(m_drop + QStringLiteral("/b.csv"), "b,c\n"));
        ASSERT_TRUE(WriteFile(m_drop + QStringLiteral("/.hidden.txt"), "h"));
        ASSERT_TRUE(WriteFile(m_drop + QStringLiteral("/内訳/c.txt"), "c"));
        // A link back to the dropped directory: the walk ends all the same.
        ASSERT_TRUE(QFile::link(m_drop, m_drop + QStringLiteral("/内訳/戻る")));
    }
    bool OnService(const QString &folder, const QString &name) const
    {
        // Asks the test server's file hook about the file, adding a leading slash to the name;
        // status 200 means it exists in that folder.
        return server->hookStatus(QStringLiteral("file"), {{QStringLiteral("folderPath"), folder},
                                                           {QStringLiteral("path"), u'/' + name}})
               == 200;
    }
    // A drop as the desktop's file browser makes it: the enter, then the drop itself.
    static bool DropOn(W &w, const QStringList &paths)
    {
        // The mime data lives on the stack and outlives both events, because sendEvent delivers
        // them synchronously.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        // The events go to the window itself, so the list's centre is mapped into window
        // coordinates.
        const QPoint at = w.list()->mapTo(&w, w.list()->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        // If the window refuses the enter event it would not take the drop, so no drop event is
        // sent and false is returned.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &drop);
        // Settle lets the work started by the drop finish before acceptance is reported.
        Settle(w);
        return drop.isAccepted();
    }

    QString m_drop;
};

} // namespace

TEST_F(AddFilesTest, ADroppedDirectoryArrivesWithItsFilesAndSubfolders)
{
    // Room for 経理/2024/月次/内訳.
    server->hook(QStringLiteral("user"), {{QStringLiteral("loginId"), QStringLiteral("yamada")},
                                          {QStringLiteral("maxFolderDepth"), QStringLiteral("5")}});
    SignIn(QStringLiteral("yamada"));
    // The queued IDYES answers the single confirmation.
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        EXPECT_TRUE(DropOn(w, {m_drop}));
        // An empty droppedPaths after the drop shows it was consumed.
        EXPECT_TRUE(w.droppedPaths().isEmpty());
        EXPECT_GE(RowOf(w, QStringLiteral("月次")), 0) << RowNames(w).join(u'|').toStdString();
    });
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.first(),
              detail::ComposeMessage(18230, kYear, QStringLiteral("5件の項目"), kOverwriteNote));
    EXPECT_TRUE(OnService(kYear + QStringLiteral("/月次"), QStringLiteral("a.txt")));
    EXPECT_TRUE(OnService(kYear + QStringLiteral("/月次"), QStringLiteral("b.csv")));
    // The dot-file is not uploaded, and the link is not followed into a folder, as the negative id
    // below shows.
    EXPECT_FALSE(OnService(kYear + QStringLiteral("/月次"), QStringLiteral(".hidden.txt")));
    EXPECT_TRUE(OnService(kYear + QStringLiteral("/月次/内訳"), QStringLiteral("c.txt")));
    EXPECT_LT(server->folderId(kYear + QStringLiteral("/月次/内訳/戻る")), 0);
}

TEST_F(AddFilesTest, WithoutTheUploadRightTheSubfoldersStayBehindAndTheQuestionSaysSo)
{
    server->hook(QStringLiteral("user"), {{QStringLiteral("loginId"), QStringLiteral("yamada")},
                                          {QStringLiteral("privBulkUpload"), QStringLiteral("0")}});
    SignIn(QStringLiteral("yamada"));
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        // DropPaths is called directly, without the drag events.
        w.DropPaths({m_drop});
        Settle(w);
    });
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.first(), detail::ComposeMessage(18230, kYear, QStringLiteral("3件の項目"),
                                                       QString(kNoSubfolders + kOverwriteNote)))
        << messages.first().toStdString();
    EXPECT_TRUE(OnService(kYear + QStringLiteral("/月次"), QStringLiteral("a.txt")));
    // A negative folderId means no such folder was created.
    EXPECT_LT(server->folderId(kYear + QStringLiteral("/月次/内訳")), 0);
}

TEST_F(AddFilesTest, NothingIsAddedToTheFavouritesTheRootOrAFolderGroup)
{
    // Each entry pairs a way of reaching a place with the message expected when a drop is refused
    // there.
    const QList<QPair<std::function<void(W &)>, int>> places{
        {[](W &w) { Key(w, w.list(), Qt::Key_F7); }, 18244},
        {[](W &w) { w.NavigateToFolder(0); }, 18245},
        {[](W &w) { ChooseFolder(w, QStringLiteral("経理")); }, 18246},
    };
    for (const auto &[go, message] : places) {
        // Messages and the request log are cleared on each pass, so every check sees only that
        // pass's drop.
        messages.clear();
        server->clearRequestLog();
        Run([&](W &w) {
            go(w);
            Settle(w);
            w.DropPaths({m_drop});
            Settle(w);
            EXPECT_TRUE(w.droppedPaths().isEmpty());
        });
        EXPECT_EQ(messages, QStringList{LoadString(message)});
        // Neither a file nor a folder creation reached the server.
        EXPECT_EQ(server->callCount(QStringLiteral("file/create"))
                      + server->callCount(QStringLiteral("workspace/create")),
                  0);
    }
}

TEST_F(AddFilesTest, ChosenFilesComeFromThePickerWithEveryTypeOffered)
{
    QString title;
    QString filter;
    QString folder;
    const QString one = installation.path(QStringLiteral("選んだ.txt"));
    ASSERT_TRUE(WriteFile(one, "chosen"));
    // The hook replaces the picker, records the request and returns the one file. The previous
    // hook is restored after Run.
    const auto previous = CBizFileDialog::SetHook([&](const CBizFileDialog &request) {
        title = request.title();
        filter = request.filter();
        folder = request.folder();
        return QStringList{one};
    });
    installation.answers = {IDYES};
    Run([&](W &w) {
        ChooseFolder(w, kYear);
        w.list()->clearSelection();
        Key(w, w.list(), Qt::Key_N, Qt::ControlModifier);
        EXPECT_GE(RowOf(w, QStringLiteral("選んだ.txt")), 0);
        EXPECT_EQ(title, w.windowTitle() + QStringLiteral(" - ファイルの追加"));
    });
    CBizFileDialog::SetHook(previous);
    EXPECT_TRUE(filter.startsWith(QStringLiteral("全ての対応形式(*.xlsx;*.xls;")))
        << filter.toStdString();
    EXPECT_TRUE(filter.endsWith(QStringLiteral("||")));
    // The picker must open in a folder whose path ends with this directory name.
    EXPECT_TRUE(folder.endsWith(QStringLiteral("VELQUOR.V2"))) << folder.toStdString();
    // With one file chosen, the confirmation names the file instead of giving a count.
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(
                            18230, kYear, QStringLiteral("選んだ.txt"), kOverwriteNote)});
    EXPECT_TRUE(OnService(kYear, QStringLiteral("選んだ.txt")));
}

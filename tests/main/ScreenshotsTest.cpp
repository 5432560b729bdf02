// Pictures of the online window as a user sees it, for people to look at: written only when
// VELQUOR_SCREENSHOT_DIR names a folder (scripts/screenshots runs them under Xvfb), skipped
// otherwise.

#include "MainWindowFixture.h"
#include "ScreenshotFixture.h"

#include "support/FakeApplication.h"
#include "ui/dialogs/SharedFileCommentEditDialog.h"
#include "ui/dialogs/SharedFileInfoEditDialog.h"
#include "ui/dialogs/SharedFileMoveDialog.h"
#include "ui/dialogs/SharedFileOpenWithDialog.h"
#include "ui/dialogs/SharedFileRenameDialog.h"
#include "ui/dialogs/SharedFolderAppendDialog.h"
#include "ui/dialogs/SharedFolderCopyDialog.h"
#include "ui/dialogs/SharedFolderMoveDialog.h"
#include "ui/dialogs/SharedFolderRenameDialog.h"
#include "ui/toolkit/GuiMessageSink.h"

#include <QMessageBox>
#include <QScreen>

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>

namespace {

// The fixture is the online window's, but ScreenshotTest skips every test when
// VELQUOR_SCREENSHOT_DIR is unset.
class MainScreenshots : public ScreenshotTest<MainWindowTest>
{
protected:
    void Type(CFileListDialog &w, int id, const QString &text)
    {
        // controlAs gives nullptr when the id is missing or is not a line edit; ASSERT stops Type
        // with the id in the message.
        auto *edit = w.controlAs<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        // Japanese comes through the input method: its commit inserts the text.
        edit->selectAll();
        edit->insert(text);
        // Settle lets the text change be handled before Return starts the search.
        Settle(w);
        Key(w, edit, Qt::Key_Return);
    }
};

TEST_F(MainScreenshots, YamadaBrowsesSearchesAndLooksAtFavouritesAndTheDataBox)
{
    Run([&](CSharedFileListDialog &w) {
        // Save runs the pending events first, so the picture shows the finished paint.
        Save(w, QStringLiteral("main-1-root"));
        ChooseFolder(w, QStringLiteral("経理/2024"));
        Save(w, QStringLiteral("main-2-keiri-2024"));
        Type(w, MainId::FileSearchEdit, QStringLiteral("報告"));
        EXPECT_TRUE(w.isSearchMode());
        Save(w, QStringLiteral("main-3-file-search"));
        Key(w, w.list(), Qt::Key_Escape);
        // F7 switches the favourites view on, and the second F7 below switches it off again before
        // the next folder.
        Key(w, w.list(), Qt::Key_F7);
        Save(w, QStringLiteral("main-4-favourites"));
        Key(w, w.list(), Qt::Key_F7);
        ChooseFolder(w, QStringLiteral("電子帳簿/請求書"));
        Save(w, QStringLiteral("main-5-databox"));
        // The chooser looks only one level down, in submenus, for the "ピンク" item; nullptr chooses
        // nothing, and the last picture then shows no change.
        w.OpenMainMenu([](QMenu &menu) -> QAction * {
            for (QAction *a : menu.actions())
                if (a->menu())
                    for (QAction *b : a->menu()->actions())
                        if (b->text() == QStringLiteral("ピンク"))
                            return b;
            return nullptr;
        });
        Settle(w);
        Save(w, QStringLiteral("main-6-pink"));
    });
}

TEST_F(MainScreenshots, SuzukiStartsInTheFirstFolder)
{
    // Signing in as suzuki replaces the fixture's user, so the window starts in his first folder.
    SignIn(QStringLiteral("suzuki"));
    Run([&](CSharedFileListDialog &w) { Save(w, QStringLiteral("main-7-suzuki")); });
}

TEST_F(MainScreenshots, AFileOutForEditingAndItsContextMenu)
{
    const QString name = QStringLiteral("予算計画.xlsx");
    // Opening for editing before Run makes the window show the file as unsent.
    ASSERT_TRUE(gui()->OpenForEditing(server->folderId(QStringLiteral("経理/2024")), u'/' + name,
                                      nullptr, true));
    Run([&](CSharedFileListDialog &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        SelectRows(w, {name});
        Save(w, QStringLiteral("main-8-unsent"));
        // The chooser takes the picture instead of choosing: it places the menu itself, paints it,
        // and returns nullptr so no action runs.
        w.SetMenuChooser([&](QMenu &menu) -> QAction * {
            const int row = RowOf(w, name);
            // The menu opens at the bottom-left of the row's column-1 cell, as a right click there
            // would place it.
            const QRect cell = w.list()->visualRect(w.list()->model()->index(row, 1));
            menu.popup(w.list()->viewport()->mapToGlobal(cell.bottomLeft()));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            // The window with its menu over it, as the user sees both (the menu may reach
            // past the window's edge).
            const QRect window(w.mapToGlobal(QPoint(0, 0)), w.size());
            // Example: a window at (100,100), 800x600, and a menu at (850,400), 200x300, give a
            // union from (100,100) to (1050,700), so the menu is drawn at (750,300); dark gray
            // fills whatever neither covers.
            const QRect both = window.united(menu.geometry());
            QPixmap picture(both.size());
            picture.fill(Qt::darkGray);
            QPainter painter(&picture);
            painter.drawPixmap(window.topLeft() - both.topLeft(), w.grab());
            painter.drawPixmap(menu.geometry().topLeft() - both.topLeft(), menu.grab());
            painter.end();
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/main-9-context-menu.png")));
            // The menu is closed by hand, since it was popped up here and not by the window.
            menu.close();
            return nullptr;
        });
        // Shift+F10 opens the context menu through the chooser above, and the chooser is cleared
        // right after.
        Key(w, w.list(), Qt::Key_F10, Qt::ShiftModifier);
        w.SetMenuChooser({});
    });
}

TEST_F(MainScreenshots, OpenWithItsTwoDialogs)
{
    // A program the desktop offers for spreadsheets, known from the sign-in on.
    ASSERT_FALSE(RegisterFakeApplication(installation, "#!/bin/sh\n").isEmpty());
    SignIn(QStringLiteral("yamada"));
    int preselected = -1;
    const QList<SAppChoice> choices = gui()->AppChoices({}, &preselected);
    using D = CSharedFileOpenWithDialog;
    // The first choice is preselected, or -1 when the desktop offers none.
    D choose(D::EStep::Choose, QStringLiteral("経理/2024"), QStringLiteral("予算計画.xlsx"),
             choices, choices.isEmpty() ? -1 : 0);
    choose.show();
    Save(choose, QStringLiteral("main-10-open-with"));
    choose.close();
    // The send-after step is shown with only the first choice.
    D send(D::EStep::SendAfter, QStringLiteral("経理/2024"), QStringLiteral("予算計画.xlsx"),
           choices.mid(0, 1), 0);
    send.show();
    Save(send, QStringLiteral("main-11-open-with-send"));
    send.close();
}

TEST_F(MainScreenshots, TheCommentEditor)
{
    Run([&](CSharedFileListDialog &w) {
        ChooseFolder(w, QStringLiteral("経理/2024"));
        SelectRows(w, {QStringLiteral("予算計画.xlsx")});
        onOther = [&](QDialog &shown) {
            // singleShot runs inside the editor's own exec loop, after it is shown.
            QTimer::singleShot(0, &shown, [&] {
                if (auto *editor = dynamic_cast<CSharedFileCommentEditDialog *>(&shown)) {
                    editor->controlAs<QPlainTextEdit>(CSharedFileCommentEditDialog::CommentId)
                        ->insertPlainText(QStringLiteral(" 3月分を反映済み"));
                    Save(*editor, QStringLiteral("main-12-comment-editor"));
                    // IDYES is queued before the reject, so a question that follows it is answered
                    // yes.
                    installation.answers = {IDYES};
                }
                // Every dialog that reaches this handler is rejected, whether or not it was saved.
                shown.reject();
            });
        };
        // Ctrl+M opens the comment editor for the selected file.
        Key(w, w.list(), Qt::Key_M, Qt::ControlModifier);
        Settle(w);
    });
}

TEST_F(MainScreenshots, TheDialogsThatChangeFoldersAndFiles)
{
    // Each dialog as the window opens it, its folder tree open where it has one.
    onOther = [&](QDialog &shown) {
        QTimer::singleShot(0, &shown, [&] {
            QString name;
            // Dialogs that match none of these casts keep an empty name and are closed without a
            // picture.
            if (dynamic_cast<CSharedFolderAppendDialog *>(&shown))
                name = QStringLiteral("main-20-folder-create");
            else if (dynamic_cast<CSharedFolderRenameDialog *>(&shown))
                name = QStringLiteral("main-21-folder-rename");
            else if (dynamic_cast<CSharedFolderMoveDialog *>(&shown))
                name = QStringLiteral("main-22-folder-move");
            else if (dynamic_cast<CSharedFolderCopyDialog *>(&shown))
                name = QStringLiteral("main-23-folder-copy");
            else if (dynamic_cast<CSharedFileRenameDialog *>(&shown))
                name = QStringLiteral("main-24-file-rename");
            else if (dynamic_cast<CSharedFileInfoEditDialog *>(&shown))
                name = QStringLiteral("main-25-file-transaction");
            else if (dynamic_cast<CSharedFileMoveDialog *>(&shown))
                name = QStringLiteral("main-26-file-move");
            else if (dynamic_cast<CSharedFileCopyDialog *>(&shown))
                name = QStringLiteral("main-27-file-copy");
            else if (auto *box = dynamic_cast<QMessageBox *>(&shown))
                name = box->text().contains(QStringLiteral("エラーログ"))
                           ? QStringLiteral("main-29-error-log-question")
                           : QStringLiteral("main-28-drop-question");
            // Dialogs with a folder tree have its drop-down opened, so the screen grab takes in
            // that separate window as well.
            if (auto *select = dynamic_cast<CHasFolderSelectDialog *>(&shown)) {
                select->folderTree()->showPopup();
                SaveScreen(shown, name, select->folderTree()->view());
                select->folderTree()->hidePopup();
            } else if (!name.isEmpty()) {
                SaveScreen(shown, name);
            }
            // Rejected closes each dialog without changing anything, so the following commands run
            // on the same folders.
            static_cast<QDialog &>(shown).done(QDialog::Rejected);
        });
    };
    // A folder with two files gives DropPaths something to ask about.
    const QString drop = installation.path(QStringLiteral("drop/月次資料"));
    ASSERT_TRUE(WriteFile(drop + QStringLiteral("/a.txt"), "a"));
    ASSERT_TRUE(WriteFile(drop + QStringLiteral("/b.csv"), "b"));
    Run([&](CSharedFileListDialog &w) {
        using W = CSharedFileListDialog;
        ChooseFolder(w, QStringLiteral("経理/2024"));
        // With no selection, the create command acts on the current folder.
        w.list()->clearSelection();
        w.OnCommand(W::CreateFolderCommand);
        SelectRows(w, {QStringLiteral("01月")});
        for (int command : {W::RenameFolderCommand, W::MoveFolderCommand, W::CopyFoldersCommand})
            w.OnCommand(command);
        SelectRows(w, {QStringLiteral("予算計画.xlsx")});
        for (int command : {W::RenameFileCommand, W::MoveFilesCommand, W::CopyFilesCommand})
            w.OnCommand(command);
        // Real message boxes for the questions.
        const MessageSink previous = SetMessageSink(&ShowGuiMessage);
        w.DropPaths({drop});
        Settle(w);
        // Two files the service refuses to delete: the error log's question.
        server->hook(QStringLiteral("fail"), {{QStringLiteral("op"), QStringLiteral("file/delete")},
                                              {QStringLiteral("mode"), QStringLiteral("empty")},
                                              {QStringLiteral("status"), QStringLiteral("502")},
                                              {QStringLiteral("count"), QStringLiteral("2")}});
        const qint32 year = server->folderId(QStringLiteral("経理/2024"));
        gui()->DeleteFiles({{year, QStringLiteral("/readme.txt"), false},
                            {year, QStringLiteral("/仕訳帳.csv"), false}},
                           false, false);
        ChooseFolder(w, QStringLiteral("電子帳簿/請求書"));
        // The last row of 請求書 is chosen for the transaction info editor.
        SelectRows(w, {RowNames(w).constLast()});
        w.OnCommand(W::EditFileInfoCommand);
        SetMessageSink(previous);
    });
}

} // namespace

#pragma once

#include "FileListDialog.h"

class CLocalGuiSystem;
class QDragEnterEvent;

// The offline main window: the common window on the local cache, with the offline columns,
// no favourites, no send mode of its own, no comment pane, no paging and no main menu (the
// menu button and F10 show nothing), and two file commands: open and, in support mode,
// delete. Nothing it does sends a request. It starts in the search view of every cached
// file, unsent ones first, when the online window was last left with unsent files kept
// (saveExitMode). It refuses to close while an application holds the working copy of an
// unsent file (18267). Ends with 2.
class CLocalFileListDialog : public CFileListDialog
{
    Q_OBJECT

public:
    enum : int {
        TemplateId = 21766,
        DeleteButton = 21308,
        // commands
        OpenCommand = 5136,
        DeleteCommand = 5144,
    };

    explicit CLocalFileListDialog(CLocalGuiSystem &system, QWidget *parent = nullptr);
    ~CLocalFileListDialog() override;

    // --- the window's operations, offline ---
    bool CanOpen() const override;
    bool FetchFromSource() override;
    bool CanClose() override;
    void OnCommand(int command) override;
    void UpdateCommandStates() override;

    // The rules of the commands, over the selection as it stands (not while busy).
    bool OpenMenuEnabled() const;
    bool DeleteEnabled() const;
    bool OpenRowFolderEnabled() const;
    // Open (21300, 5136, Enter, double click): Shift+Ctrl the cache folder of the row; a
    // subfolder is entered; a file opens in its application (18250 first when it can only
    // be viewed, 18333 for a type that may not be opened).
    void OpenRow();
    // Delete (21308, 5144; support mode): 18251, then the cached copy goes.
    void DeleteRow();

protected:
    void OnInitDialog() override;
    bool PassesRowFilter(const CFileRecord &entry) const override;
    void OnBusyBegin() override;
    void OnBusyEnd() override;
    void dragEnterEvent(QDragEnterEvent *event) override;

private:
    // The list's context menu (OfflineCommands.cpp): files only 5136, [5144], [5171];
    // subfolders only 5136; both kinds none.
    int ListContextMenu(const QList<CFileRecord *> &rows, int folderRows, int fileRows,
                        const QPoint &globalPos) override;
    // The first selected row, null without one.
    CFileRecord *FirstSelected() const;
    // The rows the list shows must not keep pointing at a record that goes.
    void DropRow(const CFileRecord *row);

    CLocalGuiSystem &m_gui;
    QPushButton *m_deleteButton = nullptr;
};

#pragma once

#include "FileListDialog.h"
#include "Pager.h"
#include "RowQualification.h"

#include "app/SharedGuiSystem.h"
#include "files/FileParsers.h"
#include "files/LocalFileManager.h"

#include <QElapsedTimer>

class CBizDateTimeCtrl;
class CBizEditAmount;
class CBizLinkCtrl;
class CSharedGuiSystem;
class CSharedSystem;
class QCheckBox;
class QFrame;
class QPlainTextEdit;

// The online main window: the common window with the favourites view, send mode, the comment
// pane, the transaction search of DataBox folders, paging of long listings, the notices and
// the service's web pages, and the check for unsent files on exit. Ends with 2.
class CSharedFileListDialog : public CFileListDialog
{
    Q_OBJECT

public:
    // Control ids of this window.
    enum : int {
        RecentButton = 21313,
        NoticesButton = 21330,
        NoticeBadge = 21335,
        DateFrom = 21402,
        DateTo = 21404,
        DateTilde = 21403,
        AmountTilde = 21406,
        ClientName = 21408,
        AmountFrom = 21405,
        AmountTo = 21407,
        BlankDate = 21427,
        BlankName = 21428,
        BlankAmount = 21429,
        TopLine = 21401,
        PagerLabel = 21320,
        PagerLinks = 21321,
        CommentPane = 21299,
        CommentInfo = 21298,
        CommentButton = 21310,
        CommentStrip = 21334,
        TimingStatic = 21331,
        // commands
        ImportantNotice = 18368,
        ManageSite = 5161,
        Manual = 5159,
        RemoteSupport = 5160,
        ShopSite = 5225,
        TwitterSite = 5226,
        YouTubeSite = 5227,
        SearchBlank = 5230,
        ToSendMode = 5229,
        OpenCommand = 5136,
        SendCommand = 5137,
        OpenReadOnlyCommand = 5138,
        ForceReleaseCommand = 5139,
        DownloadCommand = 5141,
        CopyFilePath = 5146,
        EditCommentCommand = 5164,
        ConfirmComment = 21311,
        OpenWithCommand = 5170,
        CopyFolderPath = 5155,
        ShowHistory = 5228,
        AddFavorite = 5166,
        RemoveFavorite = 5167,
        BulkDownload = 5158,
        AddFilesCommand = 5140,
        DropCommand = 5200,
        CreateFolderCommand = 5148,
        CreateDataBoxFolderCommand = 5149,
        MoveFilesCommand = 5142,
        RenameFileCommand = 5143,
        EditFileInfoCommand = 5150,
        RenameKey = 5162,
        DeleteFilesCommand = 5144,
        CopyFilesCommand = 5145,
        MoveFolderCommand = 5154,
        RenameFolderCommand = 5152,
        DeleteFoldersCommand = 5153,
        CopyFoldersCommand = 5178,
        DeleteItemsCommand = 5157,
        // Enter in the transaction fields
        NextFromDateFrom = 21418,
        NextFromDateTo = 21419,
        NextFromName = 21420,
        NextFromAmountFrom = 21421,
    };

    // The rights and limits the window reads, copied from the user record when it is built.
    using SRights = SWindowRights;

    explicit CSharedFileListDialog(CSharedGuiSystem &system, QWidget *parent = nullptr);
    ~CSharedFileListDialog() override;

    const SRights &rights() const { return m_rights; }
    CPager &pager() { return m_pager; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    bool isCommentPaneShown() const { return m_showCommentEdit; }
    bool isSearchBlankShown() const { return m_showSearchBlank; }
    // The transaction query of the fields as they stand.
    CTransactionSearchQuery TransactionQuery() const;

    // --- the window's operations, online ---
    SCellColours CellColours(const CFileRecord &row, int kind, bool selected) override;
    bool CanOpen() const override;
    bool FetchFromSource() override;
    void Sort(int kind, bool descending) override;
    void LocatePage(bool remember, bool select) override;
    void NavigateToFolder(qint32 folderId, bool selectRemembered = true) override;
    bool CanClose() override;
    void UpdateDetailPane() override;
    void PastePath() override;
    void OnCommand(int command) override;
    void UpdateCommandStates() override;
    void OpenMainMenu(const std::function<QAction *(QMenu &)> &chooser = {}) override;
    bool OnListKey(int key, Qt::KeyboardModifiers modifiers) override;

    // Whether a command of the row command table may run now (its rule, not busy), and its
    // icon (-1 for a command the table does not hold).
    bool IsCommandEnabled(int command) const;
    static int CommandIcon(int command);
    // The rules of the table, over the selection as it stands.
    bool OpenButtonEnabled() const;
    bool OpenMenuEnabled() const;
    bool OpenWithEnabled() const;
    bool ReadOnlyOpenEnabled() const;
    bool SendEnabled() const;
    bool DownloadEnabled() const;
    bool CommentEnabled() const;
    bool AddFavoriteEnabled() const;
    bool RemoveFavoriteEnabled() const;
    bool OneRowSelected() const;
    bool HistoryEnabled() const;
    bool SendModeEnabled() const;
    bool AddEnabled() const;
    bool AddFilesEnabled() const;
    bool CreateFolderEnabled() const;
    bool CreateDataBoxFolderEnabled() const;
    bool MoveFilesEnabled() const;
    bool RenameFileEnabled() const;
    bool CopyFilesEnabled() const;
    bool DeleteFilesEnabled() const;
    bool MoveFoldersEnabled() const;
    bool RenameFolderEnabled() const;
    bool DeleteFoldersEnabled() const;
    bool CopyFoldersEnabled() const;
    bool DeleteItemsEnabled() const;
    bool AlwaysEnabled() const { return true; }

    // The handlers of the table.
    void OpenRows();
    void OpenRowWith(); // a chosen program, then the send once the program is closed
    void OpenRowsReadOnly();
    void SendRows();
    void ForceReleaseRows();
    void DownloadRows();
    void EditComment();
    void AddFavoriteRows();
    void RemoveFavoriteRows();
    void CopyRowPath();
    void ShowRowHistory();
    void EnterSendModeCommand();
    // The changes of the office's files and folders (OnlineFileCommands.cpp,
    // OnlineFolderCommands.cpp, OnlineDeleteCommands.cpp, OnlineAddCommands.cpp).
    void AddButton();
    void AddChosenFiles();
    void AddDroppedFiles();
    void CreateFolder();
    void CreateDataBoxFolder();
    void MoveFileRows();
    void RenameFileRow();
    void EditFileInfoRow();
    void RenameSelected();
    void CopyFileRows();
    void DeleteFileRows();
    void MoveFolderRows();
    void RenameFolderRow();
    void DeleteFolderRows();
    void CopyFolderRows();
    void DeleteMixedRows();

    // The 追加 button's tooltip for the current folder.
    QString AddButtonTip() const;
    // The paths kept from the last drop until 5200 has added them.
    const QStringList &droppedPaths() const { return m_dropped; }
    // A drop as the desktop's file browser gives it (tests call it with local paths).
    void DropPaths(const QStringList &paths);

    // A page link (first, prev, next, last or a link number).
    void FollowPageLink(const QString &id);
    // The favourites view in (the state kept) or out (the state back).
    void ToggleFavoritesView();
    // The star of a row: add to or remove from the favourites.
    void ToggleFavoriteOf(int row);
    // The support-mode timing line: an operation's tag starts, the last one ends.
    void BeginTiming(const QString &tag);
    void EndTiming();
    // Opens a page of the service with the command (nothing without an address).
    void OpenServicePage(const QString &command, bool management = false);

protected:
    void OnInitDialog() override;
    void SaveSettings(const QString &section) override;
    void UpdateTitle() override;
    bool IsRootSelectable() const override;
    int EnterCommandFor(QWidget *focused) const override;
    void OnBusyBegin() override;
    void OnBusyEnd() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildOnlineControls();
    void ReadOnlineProfile();
    void UpdatePager();
    void UpdateNotices();
    void ApplyCommentPane();
    void ApplyTransactionControls();
    void ApplyBlankFlags();
    bool HasTransactionInput() const;
    void ShowTransactionTexts(const QStringList &texts, const QList<bool> &blanks);
    QStringList TransactionTexts() const;
    QList<bool> BlankFlags() const;
    void AskImportantNotice();
    void PostWhenIdle(int command);
    void CheckImportantNotice();
    void EnterFavoritesView();
    void LeaveFavoritesView();
    void CheckDataBoxChange();
    bool SendUnsentOnExit(const QList<SUnsentFile> &unsent);

    // The edit cycle's commands (OnlineEditCommands.cpp).
    // The selected rows that are service records, in row order.
    QList<CSharedFileRecord *> SelectedShared() const;
    // The local copies' states the qualification of open and send asks.
    SLocalProbe LocalProbe() const;
    QList<CSharedFileRecord *> Qualified(ERowSet set,
                                         EOpenRightTest openTest = EOpenRightTest::None) const;
    // One progress run over rows: each scrolled to and named, perRow on a copy of its
    // record; a failure ends the run unless goOnAfterFailure; a cancel ends it after the
    // row. A refresh follows when anything was done or failed. False when a row failed.
    bool RunRows(int runText, int rowText, const QList<CSharedFileRecord *> &rows,
                 bool goOnAfterFailure, const std::function<bool(CSharedFileRecord &)> &perRow);

    // The list's context menus and the commands only they offer (OnlineMenus.cpp).
    int ListContextMenu(const QList<CFileRecord *> &rows, int folderRows, int fileRows,
                        const QPoint &globalPos) override;
    // The service keeps history copies for this user (generations kept, a cache kept).
    bool KeepsHistory() const;

    // The download of the selected files (OnlineDownloadCommands.cpp).
    QList<CSharedFileRecord *> DownloadableRows() const;
    // One file under a name the user picks, then the completion dialog; false when it was
    // not downloaded (cancelled, or the failure shown).
    bool DownloadOneFile(const CSharedFileRecord &row);

    // The command table (OnlineCommands.cpp): each row command's icon, rule and handler.
    // Runs a command of the table; false for one it does not hold.
    bool RunTableCommand(int command);
    // The buttons of the button column by their commands' rules.
    void UpdateTableButtons();

    // The comment editing (OnlineCommentCommands.cpp). The one selected file row whose
    // comment may be edited now, else null.
    const CSharedFileRecord *CommentEditableRow() const;

    // The changes of files and folders (OnlineFileCommands.cpp and beside it).
    // The rows as the items of an operation on a selection (a subfolder row as its folder).
    static QList<SItemRef> ItemsOf(const QList<CSharedFileRecord *> &rows);
    // An operation of the system on the rows' items as one progress run of the window: each
    // item's row is shown and marked while it runs.
    SOperationResult RunItems(const QString &runText, const QList<CSharedFileRecord *> &rows,
                              const std::function<SOperationResult()> &operation);
    // After an operation whose dialog asked to open its target folder.
    void OpenTargetFolder(qint32 folderId);
    // The delete commands and the Delete key (OnlineDeleteCommands.cpp).
    void DeleteRows(ERowSet set);
    bool DeleteKey();
    // The folder dialog for the current folder, then the folder (a DataBox folder) made.
    void CreateFolderWith(bool dataBox);
    // Adds what the list holds to the current folder (5140, 5200).
    void AddItemList(const SAddItemList &list);

    // The bulk download and the command-line download (OnlineBulkCommands.cpp).
public:
    enum : int { BulkWait = 5201, BulkRun = 5202 };
    // Runs 5158, 5201, 5202 or 5181; false for another command.
    bool RunBulkCommand(int command);
    // 5158: the update check, then the bulk download dialog; its 開始 posts 5201 or 5202.
    void OpenBulkDownloadDialog();
    // 5201: waits in a cancellable progress for the schedule; its time posts 5202, a cancel
    // 5158.
    void WaitForBulkDownload();
    // 5202: every file the user may read, oldest first, into the run folder, the window
    // showing each page of the walk and each file as it is handled.
    void RunBulkDownload();
    // 5181 (support mode): the command-line download of the chosen folder tried out.
    void OpenCommandLineDialog();
    // How often at most the list is painted during a bulk run (default 25 ms; tests).
    static void SetBulkRowPaintInterval(int ms);

private:
    // The favourites commands over the selection (OnlineFavoriteCommands.cpp).
    // Adds or removes the rows from the last to the first; stops at a failure (shown).
    bool ChangeFavoriteRows(const QList<int> &rowNumbers, bool add);
    CSharedSystem &shared() const;

    CSharedGuiSystem &m_gui;
    SRights m_rights;
    CPager m_pager;
    bool m_pagingEnabled = true;
    bool m_showCommentEdit = true;
    bool m_commentShownByEdit = false;
    bool m_showSearchBlank = false;
    bool m_noticeAsked = false;
    bool m_noticeChecked = false;
    // The folder whose cut-short list was told; -1 once a list came whole.
    qint32 m_cutShortTold = -1;
    qint32 m_workspaceIdOld = 0;
    QString m_extractDir;
    QString m_extractAllDir;
    struct SFavoritesMemory
    {
        bool saved = false;
        QString folderSearchText;
        bool folderSearchActive = false;
        bool searchMode = false;
        QString fileSearchText;
        qint32 productFilter = 0;
        QString productLabel;
        QString selectedName;
        QStringList transactionTexts;
        QList<bool> blanks;
    } m_favoritesMemory;
    QString m_timingTag;
    QElapsedTimer m_timing;
    QStringList m_dropped;
    bool m_acceptDrops = true;

    // controls
    QFrame *m_topLine = nullptr;
    QPushButton *m_recentButton = nullptr;
    CBizFlatButton *m_noticesButton = nullptr;
    QLabel *m_badge = nullptr;
    CBizFlatButton *m_favoritesButton = nullptr;
    QWidget *m_transactionRow = nullptr;
    CBizDateTimeCtrl *m_dateFrom = nullptr;
    CBizDateTimeCtrl *m_dateTo = nullptr;
    QLineEdit *m_clientName = nullptr;
    CBizEditAmount *m_amountFrom = nullptr;
    CBizEditAmount *m_amountTo = nullptr;
    QCheckBox *m_blankDate = nullptr;
    QCheckBox *m_blankName = nullptr;
    QCheckBox *m_blankAmount = nullptr;
    QLabel *m_pagerLabel = nullptr;
    CBizLinkCtrl *m_pagerLinks = nullptr;
    QWidget *m_commentArea = nullptr;
    QPlainTextEdit *m_commentPane = nullptr;
    QLabel *m_commentInfo = nullptr;
    CBizFlatButton *m_commentButton = nullptr;
    QPushButton *m_commentStrip = nullptr;
    QLabel *m_timingStatic = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_addButton = nullptr;
};

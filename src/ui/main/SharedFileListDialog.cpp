/*
 * Implements the signed-in variant of the file-list dialog on top of CFileListDialog. The
 * constructor copies the user's rights and builds extra controls: a notice badge, a favourites
 * toggle, a transaction-search row for DataBox folders, a comment pane, a pager, and send,
 * download and add buttons. OnInitDialog reads the profile before the base opening runs.
 * FetchFromSource builds an SFilePageQuery from the pager, the sort state and the search fields,
 * then loads it through m_gui.Forward. Sorting, navigation, keys and page links reset or move
 * m_pager and post a refresh. Entering the favourites view saves the folder and search state in
 * m_favoritesMemory, and leaving restores it. CanClose sends or keeps the unsent files before the
 * window may close.
 */
#include "SharedFileListDialog.h"

#include "WebPages.h"

#include "ui/toolkit/BizMenu.h"
#include "ui/toolkit/DateTimeCtrl.h"
#include "ui/toolkit/EditAmount.h"
#include "ui/toolkit/FlatButton.h"
#include "ui/toolkit/ImageList.h"
#include "ui/toolkit/LinkCtrl.h"
#include "ui/toolkit/TreeComboBox.h"

#include "account/InformationManager.h"
#include "account/LoginManager.h"
#include "app/BizApp.h"
#include "app/SharedGuiSystem.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/Strings.h"
#include "files/FavoriteManager.h"
#include "files/FileRecord.h"
#include "files/SharedFileManager.h"
#include "folders/SharedWorkspaceManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSharedWindow, "velquor.ui.main.online")

namespace {

// The whole listing when paging is off (the service's page of "everything").
constexpr qint32 kWholeList = 1 << 30;
// Message id passed to ShowWarningMessage when a fetch reports that the listing was cut short.
constexpr int kListCutShort = 90030;

// Builds a 16×16 solid-colour swatch; the main menu gives one to each theme entry so the colour is
// visible beside its name.
QIcon ColourIcon(int r, int g, int b)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(r, g, b));
    return QIcon(pixmap);
}

// The separator between the "from" and "to" fields of a range. Like the other controls, it is
// named by its numeric id.
QLabel *Tilde(QWidget *parent, int id)
{
    auto *label = new QLabel(QStringLiteral("～"), parent);
    label->setObjectName(QString::number(id));
    return label;
}

} // namespace

// The rights are copied once, here, from the signed-in user's record. If no login manager exists
// or nobody is signed in, m_rights keeps its defaults, and the button visibility, cell colours and
// menu items that read it use those defaults for the window's whole life.
CSharedFileListDialog::CSharedFileListDialog(CSharedGuiSystem &system, QWidget *parent)
    : CFileListDialog(5129, system, OnlineColumnTable(), false, parent)
    , m_gui(system)
{
    if (const CLoginManager *login = system.loginManager(); login && login->IsSignedIn()) {
        const CUserRecord &u = login->userRecord();
        m_rights.privWeb = u.privWeb;
        m_rights.privFileCreate = u.privFileCreate;
        m_rights.privFileOverwrite = u.privFileOverwrite;
        m_rights.privFileRename = u.privFileRename;
        m_rights.privFileMove = u.privFileMove;
        m_rights.privFileDelete = u.privFileDelete;
        m_rights.privFileDownload = u.privFileDownload;
        m_rights.privFolderCreate = u.privFolderCreate;
        m_rights.privBulkUpload = u.privBulkUpload;
        m_rights.privFolderMove = u.privFolderMove;
        m_rights.privFolderDelete = u.privFolderDelete;
        m_rights.privBulkDownload = u.privBulkDownload;
        m_rights.privReadonlyCreate = u.privReadonlyCreate;
        m_rights.privBulkUploadDataBox = u.privBulkUploadDataBox;
        m_rights.privDataBox = u.privDataBox;
        m_rights.privEditDataBox = u.privEditDataBox;
        m_rights.privFileCommentEditDataBox = u.privFileCommentEditDataBox;
        m_rights.privFileCreateDataBox = u.privFileCreateDataBox;
        m_rights.privFileDeleteDataBox = u.privFileDeleteDataBox;
        m_rights.privFileDownloadDataBox = u.privFileDownloadDataBox;
        m_rights.privFileMoveDataBox = u.privFileMoveDataBox;
        m_rights.privFileOverwriteDataBox = u.privFileOverwriteDataBox;
        m_rights.privFileRenameDataBox = u.privFileRenameDataBox;
        m_rights.privFolderCreateDataBox = u.privFolderCreateDataBox;
        m_rights.privFolderDeleteDataBox = u.privFolderDeleteDataBox;
        m_rights.privFolderMoveDataBox = u.privFolderMoveDataBox;
        m_rights.privReadonlyCreateDataBox = u.privReadonlyCreateDataBox;
        m_rights.maxFileCreate = u.maxFileCreate;
        m_rights.maxFileCopy = u.maxFileCopy;
        m_rights.maxFileMove = u.maxFileMove;
        m_rights.maxFileCommentLength = u.maxFileCommentLength;
        m_rights.maxFavoriteCount = u.maxFavoriteCount;
    }
    // Must come after the rights copy: BuildOnlineControls sets the download and add buttons'
    // visibility from m_rights.
    BuildOnlineControls();
    setAcceptDrops(true);
}

CSharedFileListDialog::~CSharedFileListDialog() = default;

// Hands out m_gui through its CSharedSystem base, so the base dialog and this class work on one
// system object.
CSharedSystem &CSharedFileListDialog::shared() const
{
    return m_gui;
}

// --- building ---

void CSharedFileListDialog::BuildOnlineControls()
{
    // A one-pixel rule inserted at index 0, so it sits above everything the base already placed in
    // the top area.
    m_topLine = new QFrame(this);
    m_topLine->setObjectName(QString::number(TopLine));
    m_topLine->setFrameShape(QFrame::HLine);
    m_topLine->setFixedHeight(1);
    m_topLine->setStyleSheet(QStringLiteral("background: rgb(160,170,190);"));
    topArea()->insertWidget(0, m_topLine);

    // Row 1: the recent files, the notices with their badge, beside the main menu.
    m_recentButton = MakeTextButton(RecentButton, QStringLiteral("直近の更新"), LoadString(18301));
    m_recentButton->setAccessibleName(QStringLiteral("直近の更新ファイル一覧"));
    m_noticesButton = MakeIconButton(NoticesButton, BizIcon::Notice, LoadString(18276));
    m_badge = new QLabel(this);
    m_badge->setObjectName(QString::number(NoticeBadge));
    m_badge->setAccessibleName(QStringLiteral("未読のお知らせ"));
    QFont badgeFont = DialogFont();
    badgeFont.setBold(true);
    // The badge uses the dialog font, bold and one point smaller; UpdateNotices leaves its text
    // empty when nothing is unread.
    badgeFont.setPointSizeF(badgeFont.pointSizeF() - 1);
    m_badge->setFont(badgeFont);
    m_badge->setStyleSheet(QStringLiteral("color: rgb(232,17,35);"));
    // Indices 1 to 3 put the notices button, its badge and the recent-files button after the
    // widget the base keeps at index 0 of the first row.
    topRow1()->insertWidget(1, m_noticesButton);
    topRow1()->insertWidget(2, m_badge);
    topRow1()->insertWidget(3, m_recentButton);

    // Row 2: the favourites view beside the refresh.
    m_favoritesButton
        = MakeIconButton(MainId::FavoritesView, BizIcon::FavoriteOn, LoadString(18284));
    topRow2()->addWidget(m_favoritesButton);
    // A click on a row's favourite cell toggles that row directly, without going through a command
    // id.
    connect(m_list, &CFileListCtrl::favoriteCellClicked, this,
            [this](int row) { ToggleFavoriteOf(row); });

    // The transaction search of DataBox folders.
    m_transactionRow = new QWidget(this);
    // The 30-pixel left margin indents the transaction row under the controls above it.
    auto *row = new QHBoxLayout(m_transactionRow);
    row->setContentsMargins(30, 0, 0, 0);
    row->setSpacing(4);
    auto *dateLabel = new QLabel(LoadString(18306), m_transactionRow);
    m_dateFrom = new CBizDateTimeCtrl(m_transactionRow);
    m_dateFrom->setObjectName(QString::number(DateFrom));
    // Ten characters is exactly the yyyy/mm/dd form the placeholder shows.
    m_dateFrom->SetMaxLength(10);
    m_dateFrom->edit()->setAccessibleName(QStringLiteral("取引日（開始）"));
    m_dateFrom->edit()->setPlaceholderText(QStringLiteral("yyyy/mm/dd"));
    m_dateTo = new CBizDateTimeCtrl(m_transactionRow);
    m_dateTo->setObjectName(QString::number(DateTo));
    m_dateTo->SetMaxLength(10);
    m_dateTo->edit()->setAccessibleName(QStringLiteral("取引日（終了）"));
    m_dateTo->edit()->setPlaceholderText(QStringLiteral("yyyy/mm/dd"));
    // The date label's buddy is the "from" field, so its mnemonic lands at the start of the range.
    dateLabel->setBuddy(m_dateFrom->edit());
    m_blankDate = new QCheckBox(QStringLiteral("空欄のみ"), m_transactionRow);
    m_blankDate->setObjectName(QString::number(BlankDate));
    m_blankDate->setAccessibleName(QStringLiteral("取引日 空欄のみ"));
    auto *nameLabel = new QLabel(LoadString(18308), m_transactionRow);
    m_clientName = new QLineEdit(m_transactionRow);
    m_clientName->setObjectName(QString::number(ClientName));
    m_clientName->setMaxLength(50);
    m_clientName->setAccessibleName(LoadString(18308));
    nameLabel->setBuddy(m_clientName);
    m_blankName = new QCheckBox(QStringLiteral("空欄のみ"), m_transactionRow);
    m_blankName->setObjectName(QString::number(BlankName));
    m_blankName->setAccessibleName(QStringLiteral("取引先名 空欄のみ"));
    auto *amountLabel = new QLabel(LoadString(18307), m_transactionRow);
    m_amountFrom = new CBizEditAmount(m_transactionRow);
    m_amountFrom->setObjectName(QString::number(AmountFrom));
    m_amountFrom->setMaxLength(11);
    m_amountFrom->setAccessibleName(QStringLiteral("取引金額（下限）"));
    m_amountFrom->setAlignment(Qt::AlignRight);
    amountLabel->setBuddy(m_amountFrom);
    m_amountTo = new CBizEditAmount(m_transactionRow);
    m_amountTo->setObjectName(QString::number(AmountTo));
    m_amountTo->setMaxLength(11);
    m_amountTo->setAccessibleName(QStringLiteral("取引金額（上限）"));
    m_amountTo->setAlignment(Qt::AlignRight);
    m_blankAmount = new QCheckBox(QStringLiteral("空欄のみ"), m_transactionRow);
    m_blankAmount->setObjectName(QString::number(BlankAmount));
    m_blankAmount->setAccessibleName(QStringLiteral("取引金額 空欄のみ"));
    // Each range's "blank only" box comes right before its fields. The stretch factors 3, 4 and 3
    // split the spare width between the date, client and amount fields.
    row->addWidget(dateLabel);
    row->addWidget(m_blankDate);
    row->addWidget(m_dateFrom, 3);
    row->addWidget(Tilde(m_transactionRow, DateTilde));
    row->addWidget(m_dateTo, 3);
    row->addSpacing(8);
    row->addWidget(nameLabel);
    row->addWidget(m_blankName);
    row->addWidget(m_clientName, 4);
    row->addSpacing(8);
    row->addWidget(amountLabel);
    row->addWidget(m_blankAmount);
    row->addWidget(m_amountFrom, 3);
    row->addWidget(Tilde(m_transactionRow, AmountTilde));
    row->addWidget(m_amountTo, 3);
    topArea()->addWidget(m_transactionRow);
    // The row starts hidden and is shown only for a DataBox folder, by ApplyTransactionControls,
    // which OnInitDialog, LeaveFavoritesView and CheckDataBoxChange call.
    m_transactionRow->hide();
    // A toggled box changes which fields are enabled. Command states are requested again because
    // HasTransactionInput counts the checked boxes.
    for (QCheckBox *box : {m_blankDate, m_blankName, m_blankAmount})
        connect(box, &QCheckBox::toggled, this, [this] {
            ApplyBlankFlags();
            RequestCommandStates();
        });
    // The amount edits are cast to QLineEdit so the braced list has one element type; they are
    // QLineEdit subclasses.
    for (QLineEdit *edit :
         {m_dateFrom->edit(), m_dateTo->edit(), m_clientName,
          static_cast<QLineEdit *>(m_amountFrom), static_cast<QLineEdit *>(m_amountTo)}) {
        // Any edit may change whether file-search start is enabled (UpdateCommandStates), so each
        // keystroke requests the states again.
        connect(edit, &QLineEdit::textChanged, this, [this] { RequestCommandStates(); });
        // This window's eventFilter sees these fields' events before they do.
        edit->installEventFilter(this);
    }

    // Below the list: the comment pane, then the pager.
    m_commentArea = new QWidget(this);
    auto *comment = new QVBoxLayout(m_commentArea);
    comment->setContentsMargins(0, 0, 0, 0);
    comment->setSpacing(2);
    auto *commentHead = new QHBoxLayout;
    m_commentInfo = new QLabel(m_commentArea);
    m_commentInfo->setObjectName(QString::number(CommentInfo));
    m_commentInfo->setStyleSheet(QStringLiteral("color: rgb(96,96,96);"));
    m_commentButton = MakeIconButton(CommentButton, BizIcon::Comment, LoadString(18298));
    // Moved into the comment area, so hiding the area (while busy or when the pane is folded)
    // hides the button with it.
    m_commentButton->setParent(m_commentArea);
    commentHead->addWidget(m_commentInfo, 1);
    commentHead->addWidget(m_commentButton);
    comment->addLayout(commentHead);
    m_commentPane = new QPlainTextEdit(m_commentArea);
    m_commentPane->setObjectName(QString::number(CommentPane));
    m_commentPane->setReadOnly(true);
    m_commentPane->setPlaceholderText(QStringLiteral("<コメント>"));
    m_commentPane->setAccessibleName(QStringLiteral("コメント"));
    // Three text lines plus 12 pixels; for example, a line spacing of 16 gives a fixed height of
    // 60.
    m_commentPane->setFixedHeight(QFontMetrics(DialogFont()).lineSpacing() * 3 + 12);
    m_commentInfo->setBuddy(m_commentPane);
    comment->addWidget(m_commentPane);
    // A thin flat button that folds and unfolds the comment pane. Without focus and without
    // auto-default, Enter in a field never presses it.
    m_commentStrip = new QPushButton(this);
    m_commentStrip->setObjectName(QString::number(CommentStrip));
    m_commentStrip->setFixedHeight(9);
    m_commentStrip->setFlat(true);
    m_commentStrip->setAutoDefault(false);
    m_commentStrip->setFocusPolicy(Qt::NoFocus);
    // Routed through OnCommand, so the busy check there applies to the strip too.
    connect(m_commentStrip, &QPushButton::clicked, this, [this] { OnCommand(CommentStrip); });
    belowList()->addWidget(m_commentStrip);
    belowList()->addWidget(m_commentArea);

    auto *pagerRow = new QHBoxLayout;
    m_pagerLabel = new QLabel(this);
    m_pagerLabel->setObjectName(QString::number(PagerLabel));
    m_pagerLabel->setAccessibleName(QStringLiteral("ページ"));
    m_pagerLinks = new CBizLinkCtrl(this);
    m_pagerLinks->setObjectName(QString::number(PagerLinks));
    m_pagerLinks->setAccessibleName(QStringLiteral("ページの切り替え"));
    // The clicked link's id goes to FollowPageLink, and m_pager decides which page it means.
    connect(m_pagerLinks, &CBizLinkCtrl::linkClicked, this,
            [this](const QString &id) { FollowPageLink(id); });
    pagerRow->addWidget(m_pagerLabel);
    pagerRow->addStretch(1);
    pagerRow->addWidget(m_pagerLinks);
    belowList()->addLayout(pagerRow);

    // The button column: send, download, add after open.
    m_sendButton = MakeTextButton(MainId::Send, QStringLiteral("送信"), LoadString(18293));
    m_downloadButton = MakeTextButton(MainId::Download, QStringLiteral("ＤＬ"), LoadString(18297));
    m_downloadButton->setAccessibleName(QStringLiteral("ダウンロード"));
    // The tooltip follows the folder shown (UpdateCommandStates).
    m_addButton = MakeTextButton(MainId::Add, QStringLiteral("追加"), LoadString(18296));
    // Indices 2 to 4 place send, download and add after the first two entries the base keeps in
    // the button column.
    buttonColumn()->insertWidget(2, m_sendButton);
    buttonColumn()->insertWidget(3, m_downloadButton);
    buttonColumn()->insertWidget(4, m_addButton);
    // Download needs the file-download right. Add appears with either the file-create or the
    // folder-create right.
    m_downloadButton->setVisible(m_rights.privFileDownload);
    m_addButton->setVisible(m_rights.privFileCreate || m_rights.privFolderCreate);

    // The timing label exists only in support mode. BeginTiming and EndTiming return at once while
    // it is null, so timing costs nothing otherwise.
    if (IsSupportMode()) {
        m_timingStatic = new QLabel(LoadString(TimingStatic), this);
        m_timingStatic->setObjectName(QString::number(TimingStatic));
        m_timingStatic->setStyleSheet(QStringLiteral("color: rgb(96,96,96);"));
        bottomRow()->insertWidget(1, m_timingStatic);
    }
}

// --- opening and settings ---

void CSharedFileListDialog::ReadOnlineProfile()
{
    // By default the comment pane is shown, the blank-only boxes are hidden and paging is on.
    m_showCommentEdit = ProfileInt(QStringLiteral("showCommentEdit"), 1) != 0;
    m_showSearchBlank = ProfileInt(QStringLiteral("showSearchBlank"), 0) != 0;
    // The folder that LeaveFavoritesView returns to; EnterFavoritesView overwrites it.
    m_workspaceIdOld = ProfileInt(QStringLiteral("workspaceIdOld"), 0);
    m_extractDir = ProfileString(QStringLiteral("extractDir"));
    m_extractAllDir = ProfileString(QStringLiteral("extractAllDir"));
    m_pagingEnabled = ProfileInt(QStringLiteral("pagiEnalbed"), 1) != 0;
    m_pager.SetPageSize(ProfileInt(QStringLiteral("pagiLimit"), CPager::DefaultPageSize));
    // The order of the five texts and three flags matches TransactionTexts and BlankFlags, which
    // SaveSettings writes back under the same keys.
    ShowTransactionTexts({ProfileString(QStringLiteral("filterTransacDateFrom")),
                          ProfileString(QStringLiteral("filterTransacDateTo")),
                          ProfileString(QStringLiteral("filterTransacClient")),
                          ProfileString(QStringLiteral("filterTransacAmountFrom")),
                          ProfileString(QStringLiteral("filterTransacAmountTo"))},
                         {ProfileInt(QStringLiteral("filterSearchBlankDate"), 0) != 0,
                          ProfileInt(QStringLiteral("filterSearchBlankClient"), 0) != 0,
                          ProfileInt(QStringLiteral("filterSearchBlankAmount"), 0) != 0});
}

// The profile is read before the base opening, so the comment pane, paging and transaction fields
// are already set when the base loads its rows.
void CSharedFileListDialog::OnInitDialog()
{
    ReadOnlineProfile();
    m_recentButton->setVisible(isOfficeUser());
    ApplyCommentPane();
    // The base opening: profile, placement, columns and the rows already loaded.
    CFileListDialog::OnInitDialog();
    // Counts the favourites now: the favourites button and the FavoritesView command both depend
    // on the last count being above zero.
    if (CSharedFileManager *files = m_gui.sharedFiles())
        files->favorites().CountFavorites(progressHandler());
    // Inside the favourites view the button shows FavoriteOff and its leaving tip; elsewhere it
    // shows FavoriteOn. NavigateToFolder and LeaveFavoritesView keep this pairing.
    m_favoritesButton->SetIconId(isFavoritesView() ? BizIcon::FavoriteOff : BizIcon::FavoriteOn);
    SetTip(m_favoritesButton, LoadString(isFavoritesView() ? 18285 : 18284));
    ApplyTransactionControls();

    // The root is not offered to users outside the office: they start in the first folder.
    bool navigated = false;
    // Only when outside the office, at the root (id 0) and not searching. FirstChild(0) gives the
    // first folder under the root.
    if (!isOfficeUser() && m_folderId == 0 && !m_searchMode) {
        if (CSharedWorkspaceManager *folders = m_gui.sharedWorkspaces()) {
            if (CWorkspaceRecord *first = folders->FirstChild(0)) {
                NavigateToFolder(first->id, false);
                navigated = true;
            }
        }
    }
    // NavigateToFolder loads the folder itself, so the refresh is posted only when no navigation
    // happened (no manager or no child folder).
    if (!navigated)
        PostRefresh(false, true, m_list);
    UpdatePager();
    UpdateNotices();

    // Unsent files were kept at the last exit: their list first.
    if (m_saveExitMode) {
        // The flag is cleared before EnterSendMode, so send mode is forced once per kept exit and
        // not on every opening after it.
        m_saveExitMode = false;
        EnterSendMode();
    }
}

// Base settings first, then this window's keys, then the profile is synced so the values reach
// storage at once.
void CSharedFileListDialog::SaveSettings(const QString &sectionName)
{
    CFileListDialog::SaveSettings(sectionName);
    WriteProfileInt(QStringLiteral("showCommentEdit"), m_showCommentEdit ? 1 : 0);
    WriteProfileInt(QStringLiteral("showSearchBlank"), m_showSearchBlank ? 1 : 0);
    WriteProfileInt(QStringLiteral("workspaceIdOld"), m_workspaceIdOld);
    WriteProfileString(QStringLiteral("extractDir"), m_extractDir);
    WriteProfileString(QStringLiteral("extractAllDir"), m_extractAllDir);
    // While the favourites view is shown with saved memory, the profile gets the folder view's
    // fields that were saved on entering, not what the hidden row holds now.
    const QStringList texts = m_favoritesMemory.saved && isFavoritesView()
                                  ? m_favoritesMemory.transactionTexts
                                  : TransactionTexts();
    const QList<bool> blanks
        = m_favoritesMemory.saved && isFavoritesView() ? m_favoritesMemory.blanks : BlankFlags();
    const char *textKeys[] = {"filterTransacDateFrom", "filterTransacDateTo", "filterTransacClient",
                              "filterTransacAmountFrom", "filterTransacAmountTo"};
    // texts.value(i) gives an empty string past the end of the list, so a short list writes empty
    // values instead of failing.
    for (int i = 0; i < 5; ++i)
        WriteProfileString(QString::fromLatin1(textKeys[i]), texts.value(i));
    const char *blankKeys[]
        = {"filterSearchBlankDate", "filterSearchBlankClient", "filterSearchBlankAmount"};
    for (int i = 0; i < 3; ++i)
        WriteProfileInt(QString::fromLatin1(blankKeys[i]), blanks.value(i) ? 1 : 0);
    WriteProfileInt(QStringLiteral("pagiEnalbed"), m_pagingEnabled ? 1 : 0);
    WriteProfileInt(QStringLiteral("pagiLimit"), m_pager.pageSize());
    // The first item index is clamped, so a negative index (for example with no pages) is written
    // as 0.
    WriteProfileInt(QStringLiteral("pagiOffset"), std::max(0, m_pager.FirstItemIndex()));
    if (CBizApp *app = CBizApp::instance())
        app->SyncProfile();
}

// Only office users may select the root, matching OnInitDialog, which moves everyone else into the
// first folder.
bool CSharedFileListDialog::IsRootSelectable() const
{
    return isOfficeUser();
}

void CSharedFileListDialog::UpdateTitle()
{
    CFileListDialog::UpdateTitle();
    // The base title is replaced only by a non-empty customer display name of a signed-in user;
    // otherwise the base title stays.
    if (const CLoginManager *login = m_gui.loginManager(); login && login->IsSignedIn()) {
        const QString name = login->userRecord().customerDispName;
        if (!name.isEmpty())
            m_title->setText(name);
    }
    UpdatePager();
}

// --- fetching ---

CTransactionSearchQuery CSharedFileListDialog::TransactionQuery() const
{
    // Dates and client name are trimmed; the amounts come as raw text.
    CTransactionSearchQuery query;
    query.dateFrom = m_dateFrom->text().trimmed();
    query.dateTo = m_dateTo->text().trimmed();
    query.name = m_clientName->text().trimmed();
    query.amountFrom = m_amountFrom->rawText();
    query.amountTo = m_amountTo->rawText();
    // A blank-only flag counts only while the boxes are shown, so a box left checked while hidden
    // never reaches the service.
    query.searchBlankDate = m_showSearchBlank && m_blankDate->isChecked();
    query.searchBlankName = m_showSearchBlank && m_blankName->isChecked();
    query.searchBlankAmount = m_showSearchBlank && m_blankAmount->isChecked();
    return query;
}

// Returns false without loading when there is no file manager or nobody is signed in; otherwise
// returns the load result.
bool CSharedFileListDialog::FetchFromSource()
{
    CSharedFileManager *files = m_gui.sharedFiles();
    if (!files || !IsSignedIn())
        return false;
    BeginTiming(QStringLiteral("UPDT"));
    // Paging applies only outside send mode and the favourites view; otherwise offset 0 and
    // kWholeList ask for the whole listing.
    const bool paged = m_pagingEnabled && !m_sendMode && !isFavoritesView();
    const EListView v = view();
    const int kind = sortKind(v);
    const CTransactionSearchQuery transaction = TransactionQuery();

    SFilePageQuery query;
    query.folderId = m_folderId;
    query.searchMode = m_searchMode;
    query.offset = paged ? std::max(0, m_pager.FirstItemIndex()) : 0;
    query.pageSize = paged ? m_pager.pageSize() : kWholeList;
    // A negative ServerSortKey means the service cannot sort by this kind: it then gets index 0
    // and ascending. For example, key -1 sends sortIndex 0 with descending false.
    query.sortIndex = std::max(0, ServerSortKey(kind));
    query.descending = ServerSortKey(kind) >= 0 && sortDown(v, kind);
    // The file-search pattern wins over the folder-search text when both are set.
    if (m_searchMode)
        query.pattern = m_fileSearchText;
    else if (m_folderSearchActive)
        query.pattern = m_folderSearchText;
    // Transaction criteria are sent only for a search inside a DataBox folder. The pointer is to a
    // local that lives until this method returns, past the load.
    if (m_searchMode && IsDataBoxFolder())
        query.search = &transaction;
    const bool ok = m_gui.Forward(*files, [&](CSharedFileManager &m) { return m.LoadPage(query); });
    if (ok) {
        files->AttachPendingComments();
        // Edits the sign-in's scan had to set aside are told once, in the window.
        m_gui.ReportSetAside();
        // LoadPage may write back another folder id. It is adopted only while a real folder (>0)
        // is shown, so the root (0) and the favourites (-1) keep theirs.
        if (query.folderId != m_folderId && m_folderId > 0)
            m_folderId = query.folderId; // the folder went away on the service
        // Subfolders and files share the paging. For example, 12 folders and 188 files give a
        // total of 200, which is two pages of 100.
        m_pager.SetTotal(query.folderCount + query.fileCount);
        // The links follow the new total (a page past the end becomes the last one).
        if (m_pager.PageCount() > 0)
            m_pager.GoToPage(std::max(1, m_pager.current()));
        if (CInformationManager *info = m_gui.information())
            m_gui.Forward(*info, [](CInformationManager &m) { return m.RefreshCounts(); });
        CheckImportantNotice();
        // An unreadable entry ended the list: the rows shown are not the whole folder. Told
        // once per folder, not again on every refresh of the same cut list.
        if (!query.cutShort) {
            // -1 means nothing was told, so the next cut listing in any folder is reported again.
            m_cutShortTold = -1;
        } else if (m_cutShortTold != m_folderId) {
            m_cutShortTold = m_folderId;
            ShowWarningMessage(kListCutShort);
        }
    } else if (m_gui.workspaces() && m_gui.workspaces()->list().IsEmpty()) {
        // With no workspaces at all after a failed load, the file rows are dropped so no rows of
        // an earlier folder stay on screen.
        files->list().RemoveAll();
    }
    // Timing and the notice badge are updated whether or not the load succeeded.
    EndTiming();
    UpdateNotices();
    return ok;
}

void CSharedFileListDialog::Sort(int kind, bool descending)
{
    // Sorting one page locally would order only those rows. When the service can sort this kind
    // and there is more than one page, the pager goes back to page one and the list is refetched
    // instead.
    if (m_pagingEnabled && !m_sendMode && !isFavoritesView() && ServerSortKey(kind) >= 0
        && m_pager.PageCount() > 1) {
        // The service sorts the whole listing: back to its first page.
        m_pager.Reset();
        PostRefresh(true, true, m_list);
        return;
    }
    CFileListDialog::Sort(kind, descending);
}

void CSharedFileListDialog::NavigateToFolder(qint32 folderId, bool selectRemembered)
{
    // -1 is the favourites view's folder id (EnterFavoritesView sets it). Leaving through a row's
    // folder drops the saved memory, so a later LeaveFavoritesView restores nothing.
    if (isFavoritesView() && folderId != -1) {
        // Out of the favourites by going to a row's folder: its saved state is not restored.
        m_favoritesMemory.saved = false;
        m_favoritesButton->SetIconId(BizIcon::FavoriteOn);
        SetTip(m_favoritesButton, LoadString(18284));
    }
    // The pager restarts only when moving to another real folder; showing the same folder again
    // keeps the current page.
    if (m_pagingEnabled && folderId > 0 && folderId != m_folderId)
        m_pager.Reset();
    CFileListDialog::NavigateToFolder(folderId, selectRemembered);
}

// Moves the pager to the page that holds the remembered file. Only a file (not a folder) inside a
// real folder counts, outside search, send mode and favourites, with paging on and a selection
// asked for.
void CSharedFileListDialog::LocatePage(bool remember, bool select)
{
    Q_UNUSED(remember)
    if (!select || !m_pagingEnabled || m_sendMode || isFavoritesView() || !m_remembered.set
        || m_remembered.isFolder || m_folderId <= 0 || m_searchMode)
        return;
    CSharedFileManager *files = m_gui.sharedFiles();
    if (!files)
        return;
    const EListView v = view();
    SFileListOptions options;
    options.sortIndex = std::max(0, ServerSortKey(sortKind(v)));
    options.descending = sortDown(v, sortKind(v));
    qint32 offset = -1;
    const bool found = m_gui.Forward(*files, [&](CSharedFileManager &m) {
        // The service is asked for the file's position under the same sort as the list. The name
        // is looked up with a leading '/'.
        return m.FindFileOffset(m_remembered.folderId, QLatin1Char('/') + m_remembered.name,
                                options, offset);
    });
    if (found && offset >= 0) {
        // The page of the files comes after the subfolders' entries.
        const int folders = m_gui.sharedWorkspaces()
                                ? int(m_gui.sharedWorkspaces()->Children(m_folderId).size())
                                : 0;
        // The total comes with the page; until then it is at least the row's position.
        m_pager.SetTotal(std::max(m_pager.total(), folders + offset + 1));
        // Subfolders come first. For example, 30 subfolders, file offset 245 and page size 100
        // give (30+245)/100+1 = page 3, and a total of at least 276.
        m_pager.GoToPage((folders + offset) / m_pager.pageSize() + 1);
    }
}

// --- cells ---

SCellColours CSharedFileListDialog::CellColours(const CFileRecord &row, int kind, bool selected)
{
    // Only the three rights that affect colouring are passed on, with the list's base colour as
    // the background.
    SAdditionRights rights;
    rights.privReadonlyCreate = m_rights.privReadonlyCreate;
    rights.privDataBox = m_rights.privDataBox;
    rights.privReadonlyCreateDataBox = m_rights.privReadonlyCreateDataBox;
    return OnlineCellColours(row, kind, selected, rights, m_list->palette().color(QPalette::Base));
}

// A single selected folder row can always be opened. Otherwise at least one selected file must
// pass both the right and the read-only test, and send mode allows only one row.
bool CSharedFileListDialog::CanOpen() const
{
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    if (rows.size() == 1 && rows.first()->folderItem)
        return true;
    // In send mode only one at a time.
    if (rows.isEmpty() || (m_sendMode && rows.size() > 1))
        return false;
    return !Qualified(ERowSet::Openable, EOpenRightTest::RightAndReadOnly).isEmpty();
}

// --- details ---

void CSharedFileListDialog::UpdateDetailPane()
{
    // Without a comment pane there is nothing to show.
    if (!m_commentPane)
        return;
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    const CSharedFileRecord *file = nullptr;
    // The first selected entry that is not a folder is shown. If it is not a CSharedFileRecord,
    // the cast gives null and the pane is cleared as with no file.
    for (const CFileRecord *row : rows) {
        if (!row->IsFolderEntry()) {
            file = dynamic_cast<const CSharedFileRecord *>(row);
            break;
        }
    }
    if (!file) {
        m_commentPane->clear();
        m_commentInfo->clear();
        return;
    }
    m_commentPane->setPlainText(file->DisplayComment());
    // The update label appears only when the comment has a recorded update time (non-zero).
    m_commentInfo->setText(file->commentUpdateTime.value != 0.0 ? m_gui.CommentInfoLabel(*file)
                                                                : QString());
}

void CSharedFileListDialog::ApplyCommentPane()
{
    // While busy, the area stays hidden as OnBusyBegin left it; only the strip's tip and arrow
    // follow the flag.
    if (!IsBusy())
        m_commentArea->setVisible(m_showCommentEdit);
    m_commentStrip->setToolTip(LoadString(m_showCommentEdit ? 18303 : 18302));
    m_commentStrip->setAccessibleName(m_commentStrip->toolTip());
    m_commentStrip->setText(m_showCommentEdit ? QStringLiteral("⌄") : QStringLiteral("⌃"));
}

// --- transaction search ---

QStringList CSharedFileListDialog::TransactionTexts() const
{
    // Same order as the profile keys and ShowTransactionTexts: date from, date to, client, amount
    // from, amount to.
    return {m_dateFrom->text(), m_dateTo->text(), m_clientName->text(), m_amountFrom->rawText(),
            m_amountTo->rawText()};
}

QList<bool> CSharedFileListDialog::BlankFlags() const
{
    // The boxes' checked states, whether shown or not, unlike TransactionQuery, which ignores
    // hidden boxes.
    return {m_blankDate->isChecked(), m_blankName->isChecked(), m_blankAmount->isChecked()};
}

void CSharedFileListDialog::ShowTransactionTexts(const QStringList &texts,
                                                 const QList<bool> &blanks)
{
    // value() gives empty text or false for missing entries, so a profile without these keys
    // leaves the fields empty and the boxes unchecked.
    m_dateFrom->SetText(texts.value(0));
    m_dateTo->SetText(texts.value(1));
    m_clientName->setText(texts.value(2));
    m_amountFrom->SetRawText(texts.value(3));
    m_amountTo->SetRawText(texts.value(4));
    m_blankDate->setChecked(blanks.value(0));
    m_blankName->setChecked(blanks.value(1));
    m_blankAmount->setChecked(blanks.value(2));
    // setChecked signals only on a change, so this call also covers boxes whose state stayed the
    // same.
    ApplyBlankFlags();
}

void CSharedFileListDialog::ApplyBlankFlags()
{
    m_blankDate->setVisible(m_showSearchBlank);
    m_blankName->setVisible(m_showSearchBlank);
    m_blankAmount->setVisible(m_showSearchBlank);
    // A field is disabled only when its box is both shown and checked. For example, with the boxes
    // shown and date checked, both date fields are disabled; with the boxes hidden, every field is
    // enabled.
    const bool date = !(m_showSearchBlank && m_blankDate->isChecked());
    const bool name = !(m_showSearchBlank && m_blankName->isChecked());
    const bool amount = !(m_showSearchBlank && m_blankAmount->isChecked());
    m_dateFrom->setEnabled(date);
    m_dateTo->setEnabled(date);
    m_clientName->setEnabled(name);
    m_amountFrom->setEnabled(amount);
    m_amountTo->setEnabled(amount);
}

void CSharedFileListDialog::ApplyTransactionControls()
{
    // Visible only in a DataBox folder. The blank-only boxes and field states are then set again
    // for the current flags.
    m_transactionRow->setVisible(IsDataBoxFolder());
    ApplyBlankFlags();
}

bool CSharedFileListDialog::HasTransactionInput() const
{
    // Outside a DataBox folder, typed transaction fields never count as search input.
    if (!IsDataBoxFolder())
        return false;
    const CTransactionSearchQuery q = TransactionQuery();
    // Any one field or shown-and-checked box is enough; for example, only the client blank-only
    // box checked gives true.
    return !q.dateFrom.isEmpty() || !q.dateTo.isEmpty() || !q.name.isEmpty()
           || !q.amountFrom.isEmpty() || !q.amountTo.isEmpty() || q.searchBlankDate
           || q.searchBlankName || q.searchBlankAmount;
}

// Called on every command-state update. The transaction row and the columns are rebuilt only when
// the shown folder's DataBox state flips, not on every call.
void CSharedFileListDialog::CheckDataBoxChange()
{
    const bool dataBox = IsDataBoxFolder();
    if (dataBox == m_lastShownDataBox)
        return;
    m_lastShownDataBox = dataBox;
    ApplyTransactionControls();
    RebuildColumns(true);
}

// Enter walks the transaction fields: date from, date to, client, amount from, amount to, then the
// file search. While busy or in the favourites view, the base decides.
int CSharedFileListDialog::EnterCommandFor(QWidget *focused) const
{
    if (!focused)
        return 0;
    if (!IsBusy() && !isFavoritesView()) {
        if (focused == m_dateFrom->edit())
            return NextFromDateFrom;
        if (focused == m_dateTo->edit())
            return NextFromDateTo;
        if (focused == m_clientName)
            return NextFromName;
        if (focused == m_amountFrom)
            return NextFromAmountFrom;
        if (focused == m_amountTo)
            return MainId::FocusFileSearch;
    }
    return CFileListDialog::EnterCommandFor(focused);
}

// --- pager and notices ---

void CSharedFileListDialog::UpdatePager()
{
    if (!m_pagerLabel)
        return;
    // The pager's label and links appear only when paging applies. Otherwise the label shows the
    // row count with digit grouping and the links are cleared.
    if (m_pagingEnabled && !m_sendMode && !isFavoritesView()) {
        m_pagerLabel->setText(m_pager.PageCount() > 0 ? m_pager.LabelText() : QString());
        m_pagerLinks->SetDisabledLinks(m_pager.DisabledLinks());
        m_pagerLinks->SetLinkText(m_pager.LinkMarkup());
    } else {
        m_pagerLabel->setText(QStringLiteral("%1 件").arg(GroupedNumber(m_list->rows().size())));
        m_pagerLinks->SetDisabledLinks({});
        m_pagerLinks->SetLinkText(QString());
    }
    // Tells the list whether paging is on, whatever view is shown.
    m_list->setProperty("pagingKeys", m_pagingEnabled);
}

void CSharedFileListDialog::FollowPageLink(const QString &id)
{
    if (IsBusy())
        return;
    // The list is refetched only when Follow moved to another page; a click on the current page
    // does nothing.
    if (m_pager.Follow(id))
        PostRefresh(false, false, m_list);
}

void CSharedFileListDialog::UpdateNotices()
{
    const CInformationManager *info = m_gui.information();
    // With no information manager the count is 0, so the badge stays empty.
    const qint32 unread = info ? info->unreadInformationCount() : 0;
    m_badge->setText(unread > 0 ? QStringLiteral("%1件").arg(unread) : QString());
    QString tip = LoadString(18276);
    // The second string's %d is replaced by the count and appended to the base tip.
    if (unread > 0)
        tip += LoadString(18277).replace(QStringLiteral("%d"), QString::number(unread));
    SetTip(m_noticesButton, tip);
}

// --- the favourites view ---

void CSharedFileListDialog::ToggleFavoritesView()
{
    // Which way depends only on the current view; the FavoritesView command checks the count
    // before calling this.
    if (isFavoritesView())
        LeaveFavoritesView();
    else
        EnterFavoritesView();
}

void CSharedFileListDialog::EnterFavoritesView()
{
    // Send mode is left first, so the favourites view never shows the unsent list.
    if (m_sendMode)
        LeaveSendMode(false);
    // The current folder and all search state are saved, so LeaveFavoritesView can come back to
    // the same place. The typed file-search text is read first, so the saved text is what the
    // field shows.
    m_workspaceIdOld = m_folderId;
    ReadFileSearchText();
    m_favoritesMemory.saved = true;
    m_favoritesMemory.folderSearchText
        = m_folderSearchActive ? m_folderSearch->text().trimmed() : QString();
    m_favoritesMemory.folderSearchActive = m_folderSearchActive;
    m_favoritesMemory.searchMode = m_searchMode;
    m_favoritesMemory.fileSearchText = m_fileSearchText;
    m_favoritesMemory.productFilter = m_productFilter;
    m_favoritesMemory.productLabel = m_productLabel;
    const QList<CFileRecord *> selected = m_list->selectedRecords();
    m_favoritesMemory.selectedName = selected.isEmpty() ? QString() : selected.first()->FileName();
    m_favoritesMemory.transactionTexts = TransactionTexts();
    m_favoritesMemory.blanks = BlankFlags();
    // The selected row is remembered, so leaving the view can select it again (LeaveFavoritesView
    // passes the flag to PostRefresh).
    if (!selected.isEmpty())
        RememberRow(*selected.first());
    // Into the favourites: no search, no filter.
    m_searchMode = false;
    m_folderSearchActive = false;
    m_folderSearchText.clear();
    m_folderSearch->clear();
    ClearFileSearchText();
    m_productFilter = 0;
    // -1 marks the favourites view for NavigateToFolder and the fetch.
    m_folderId = -1;
    m_favoritesButton->SetIconId(BizIcon::FavoriteOff);
    SetTip(m_favoritesButton, LoadString(18285));
    RebuildColumns(false);
    m_transactionRow->hide();
    PostRefresh(false, false, m_list);
}

void CSharedFileListDialog::LeaveFavoritesView()
{
    // Read before anything else changes, so the refresh below reselects only a row remembered
    // before leaving.
    const bool remembered = m_remembered.set;
    if (m_favoritesMemory.saved) {
        m_folderSearchText = m_favoritesMemory.folderSearchText;
        m_folderSearchActive = m_favoritesMemory.folderSearchActive;
        m_searchMode = m_favoritesMemory.searchMode;
        m_fileSearchText = m_favoritesMemory.fileSearchText;
        m_productFilter = m_favoritesMemory.productFilter;
        m_productLabel = m_favoritesMemory.productLabel;
        ShowFileSearchText();
        m_folderSearch->setText(m_folderSearchActive ? m_folderSearchText : QString());
        ShowTransactionTexts(m_favoritesMemory.transactionTexts, m_favoritesMemory.blanks);
        m_favoritesMemory.saved = false;
    }
    m_folderId = m_workspaceIdOld;
    // If the saved folder no longer exists, the view falls back to the root.
    if (m_folderId > 0 && !CurrentFolder())
        m_folderId = 0;
    m_favoritesButton->SetIconId(BizIcon::FavoriteOn);
    SetTip(m_favoritesButton, LoadString(18284));
    // Recording the DataBox state here keeps CheckDataBoxChange from rebuilding the columns a
    // second time.
    m_lastShownDataBox = IsDataBoxFolder();
    ApplyTransactionControls();
    RebuildColumns(false);
    // The pager restarts because the saved folder's page is not kept.
    if (m_pagingEnabled)
        m_pager.Reset();
    PostRefresh(false, remembered, m_list);
}

void CSharedFileListDialog::ToggleFavoriteOf(int row)
{
    if (IsBusy())
        return;
    // Ignored in send mode, for an empty row index, or without a file manager.
    CFileRecord *record = m_list->RecordAt(row);
    CSharedFileManager *files = m_gui.sharedFiles();
    if (!record || !files || m_sendMode)
        return;
    const bool add = !record->isFavorite;
    // Adding first checks that one more favourite fits the limit; a removal skips the check.
    if (add && !files->favorites().CheckLimit(1, progressHandler()))
        return;
    // A folder row is sent as its folder id with an empty path; a file row as its workspace id and
    // path.
    const qint32 folderId = record->folderItem ? record->folderItem->id : record->workspaceId;
    const QString path = record->folderItem ? QString() : record->path;
    BeginTiming(QStringLiteral("FAVORITE"));
    const QString name = record->folderItem ? record->folderItem->name : record->FileName();
    // The progress text replaces %s with the row's name. The final EndProgress argument marks a
    // failure.
    BeginProgress(LoadString(add ? 18226 : 18227).replace(QStringLiteral("%s"), name), -1,
                  Refocus::Focused);
    const bool ok = m_gui.Forward(
        *files, [&](CSharedFileManager &m) { return m.ChangeFavorite(folderId, path, add); });
    EndProgress(!ok);
    EndTiming();
    if (ok)
        files->favorites().CountFavorites(progressHandler());
    // A removal inside the favourites view refetches, so the row leaves the list. Any other case
    // only repaints the rows with their new state.
    if (isFavoritesView() && ok && !add)
        PostRefresh(true, true, m_list);
    else
        m_list->fileModel()->RefreshRows();
    RequestCommandStates();
}

// --- pages of the service ---

void CSharedFileListDialog::OpenServicePage(const QString &command, bool management)
{
    // Does nothing unless the login manager reports online. The URL is built from the access key,
    // the page command and the management flag.
    const CLoginManager *login = m_gui.loginManager();
    if (!login || !login->IsOnline())
        return;
    OpenWebPage(ServicePageUrl(login->accessKey(), command, management));
}

void CSharedFileListDialog::CheckImportantNotice()
{
    // The important-notice question, at most once a calendar day; the counts are those of the
    // opening's first fetch.
    if (m_noticeChecked)
        return;
    // Set at the first call, so later fetches of this window never ask again, even when nothing
    // was unread then.
    m_noticeChecked = true;
    if (CInformationManager *info = m_gui.information();
        info && info->unreadPopupInformationCount() > 0) {
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
        const QString stored = ProfileString(QStringLiteral("lastPopupDate"));
        const QDate storedDay = QDate::fromString(stored, QStringLiteral("yyyy/MM/dd"));
        // The question is posted when no day is stored, the value does not parse, or the stored
        // day is before today. Today's date is stored first, so the same day never asks twice.
        if (!storedDay.isValid() || storedDay < QDate::currentDate()) {
            WriteProfileString(QStringLiteral("lastPopupDate"), today);
            if (CBizApp *app = CBizApp::instance())
                app->SyncProfile();
            PostWhenIdle(ImportantNotice);
        }
    }
}

// Waits out the opening refresh: while busy or a refresh is posted it checks again every 50 ms.
// Otherwise it runs on the next event-loop turn. m_waitingCommands counts the commands still
// waiting.
void CSharedFileListDialog::PostWhenIdle(int command)
{
    // The opening refresh runs first; a command posted meanwhile would meet the busy window.
    ++m_waitingCommands;
    QTimer::singleShot(IsBusy() || m_refreshPosted ? 50 : 0, this, [this, command] {
        --m_waitingCommands;
        if (IsBusy() || m_refreshPosted)
            PostWhenIdle(command);
        else
            OnCommand(command);
    });
}

void CSharedFileListDialog::AskImportantNotice()
{
    // Asked at most once per window. A "yes" opens the service's notice page.
    if (m_noticeAsked)
        return;
    m_noticeAsked = true;
    if (AskYesNo(ImportantNotice) == IDYES)
        OpenServicePage(QStringLiteral("popup"));
}

// --- the main menu ---

void CSharedFileListDialog::OpenMainMenu(const std::function<QAction *(QMenu &)> &given)
{
    // The chooser, given or kept in m_menuChooser, picks an action without showing the menu. With
    // neither, the menu is shown under the main menu button.
    const std::function<QAction *(QMenu &)> &chooser = given ? given : m_menuChooser;
    if (IsBusy())
        return;
    const bool office = isOfficeUser();
    const bool dataBox = IsDataBoxFolder();
    const CLoginManager *login = m_gui.loginManager();
    const CUserRecord *user = login ? login->currentUser() : nullptr;
    CBizMenu menu(this);
    const SDisplayOptions &o = m_options;
    // The transaction-info item is offered in a DataBox folder only outside a search.
    if (dataBox && !m_searchMode)
        menu.AddCheckItem(LoadString(MainId::ShowTransacInfo), MainId::ShowTransacInfo,
                          o.showTransacInfo);
    menu.AddCheckItem(LoadString(MainId::ShowAppName), MainId::ShowAppName, o.showAppName);
    // Update time is offered to office users, and to others only when their user record allows it.
    if (office || (user && user->showUpdateTime))
        menu.AddCheckItem(LoadString(MainId::ShowUpdateTime), MainId::ShowUpdateTime,
                          o.showUpdateTime);
    menu.AddCheckItem(LoadString(MainId::ShowFileSize), MainId::ShowFileSize, o.showFileSize);
    if (office) {
        menu.AddCheckItem(LoadString(MainId::ShowUpdateName), MainId::ShowUpdateName,
                          o.showUpdateName);
        menu.AddCheckItem(LoadString(MainId::ShowFileComment), MainId::ShowFileComment,
                          o.showFileComment);
        if (IsSupportMode())
            menu.AddCheckItem(LoadString(MainId::ShowPathLen), MainId::ShowPathLen, o.showPathLen);
    }
    if (dataBox)
        menu.AddCheckItem(LoadString(SearchBlank), SearchBlank, m_showSearchBlank);
    menu.AddCheckItem(LoadString(MainId::ConfirmOnExit), MainId::ConfirmOnExit, m_confirmOnExit);
    if (office && m_rights.privWeb)
        menu.AddItem(LoadString(ManageSite), ManageSite);
    CBizMenu *themes = menu.AddSubMenu(LoadString(5216));
    const QColor current = themeColour();
    for (const SThemeColour &theme : ThemeColours()) {
        // A theme is checked when its colour equals the current theme colour exactly.
        QAction *item = themes->AddCheckItem(LoadString(theme.command), theme.command,
                                             current == QColor(theme.r, theme.g, theme.b));
        item->setIcon(ColourIcon(theme.r, theme.g, theme.b));
    }
    menu.AddItem(LoadString(Manual), Manual);
    // Remote support is offered outside the office only when its string is not empty.
    if (office || !LoadString(RemoteSupport).isEmpty())
        menu.AddItem(LoadString(RemoteSupport), RemoteSupport);
    if (office) {
        if (m_rights.privBulkDownload)
            menu.AddItem(LoadString(BulkDownload), BulkDownload, BizIcon::BulkDownload);
        menu.AddSeparator();
        CBizMenu *sites = menu.AddSubMenu(LoadString(5224));
        sites->AddItem(LoadString(ShopSite), ShopSite);
        sites->AddItem(LoadString(TwitterSite), TwitterSite);
        sites->AddItem(LoadString(YouTubeSite), YouTubeSite);
    }
    int command = 0;
    // The button looks pressed while the menu is open.
    m_mainMenuButton->setDown(true);
    if (chooser) {
        QAction *chosen = chooser(*menu.menu());
        // A chosen action counts only when enabled; otherwise the result is 0 and nothing runs.
        command = chosen && chosen->isEnabled() ? CBizMenu::CommandOf(chosen) : 0;
    } else {
        command = menu.Exec(m_mainMenuButton->mapToGlobal(QPoint(0, m_mainMenuButton->height())));
    }
    m_mainMenuButton->setDown(false);
    // The command runs on the next event-loop turn, after the menu and its button state are gone.
    if (command != 0)
        QTimer::singleShot(0, this, [this, command] { OnCommand(command); });
}

// --- keys and commands ---

bool CSharedFileListDialog::OnListKey(int key, Qt::KeyboardModifiers modifiers)
{
    // With paging in force, Left and Right turn pages, and Ctrl goes to the first or last page.
    // These keys are consumed even when busy or at the end, so the list never handles them.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && m_pagingEnabled && !m_sendMode
        && !isFavoritesView()) {
        if (IsBusy())
            return true;
        const bool ctrl = modifiers & Qt::ControlModifier;
        bool changed = false;
        if (key == Qt::Key_Left)
            changed = ctrl ? m_pager.First() : m_pager.Previous();
        else
            changed = ctrl ? m_pager.Last() : m_pager.Next();
        if (changed)
            PostRefresh(false, false, m_list);
        return true;
    }
    // Only a plain Delete is taken here; with modifiers it goes to the base.
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        if (!IsBusy())
            DeleteKey();
        return true;
    }
    return CFileListDialog::OnListKey(key, modifiers);
}

void CSharedFileListDialog::OnCommand(int command)
{
    // While busy, every command is dropped except ResetSize.
    if (IsBusy() && command != MainId::ResetSize)
        return;
    // Table and bulk commands are tried first; if either handles the command, nothing below runs.
    if (RunTableCommand(command) || RunBulkCommand(command))
        return;
    const CLoginManager *login = m_gui.loginManager();
    const CUserRecord *user = login ? login->currentUser() : nullptr;
    switch (command) {
    case MainId::FavoritesView:
        // The view cannot be entered while the last favourite count is zero or less, but it can
        // always be left.
        if (!isFavoritesView() && m_gui.sharedFiles()
            && m_gui.sharedFiles()->favorites().lastCount() <= 0)
            return;
        ToggleFavoritesView();
        return;
    case MainId::Paging:
        // Switching paging restarts the pager and refetches the whole view.
        m_pagingEnabled = !m_pagingEnabled;
        m_pager.Reset();
        PostRefresh(true, true, m_list);
        return;
    case ConfirmComment:
        // The editor is modal and confirms its own Ctrl+S; with none open there is nothing.
        return;
    case CommentStrip:
        m_showCommentEdit = !m_showCommentEdit;
        m_commentShownByEdit = false;
        ApplyCommentPane();
        return;
    case SearchBlank:
        m_showSearchBlank = !m_showSearchBlank;
        // When the boxes are hidden they are unchecked, so no hidden criterion stays set.
        if (!m_showSearchBlank) {
            // Signals are blocked, so the three changes do not each trigger ApplyBlankFlags and a
            // state request; one call follows instead.
            const QSignalBlocker a(m_blankDate), b(m_blankName), c(m_blankAmount);
            m_blankDate->setChecked(false);
            m_blankName->setChecked(false);
            m_blankAmount->setChecked(false);
        }
        ApplyBlankFlags();
        RebuildColumns(true);
        // A running search is refetched, because its query's blank flags changed.
        if (m_searchMode)
            PostRefresh(true, true, m_list);
        return;
    case NoticesButton:
        OpenServicePage(QStringLiteral("info"));
        return;
    case RecentButton:
        OpenServicePage(QStringLiteral("recent"));
        return;
    case ImportantNotice:
        AskImportantNotice();
        return;
    case ManageSite:
        OpenServicePage(QStringLiteral("loginClient"), true);
        return;
    case Manual:
        if (user)
            OpenWebPage(user->manualUrl);
        return;
    case RemoteSupport:
        if (user)
            OpenWebPage(user->remoteSupportURL);
        return;
    case ShopSite:
        if (user)
            OpenWebPage(user->shop);
        return;
    case TwitterSite:
        if (user)
            OpenWebPage(user->twitter);
        return;
    case YouTubeSite:
        if (user)
            OpenWebPage(user->youtube);
        return;
    case NextFromDateFrom:
        m_dateTo->edit()->setFocus();
        return;
    case NextFromDateTo:
        m_clientName->setFocus();
        return;
    case NextFromName:
        m_amountFrom->setFocus();
        return;
    case NextFromAmountFrom:
        m_amountTo->setFocus();
        return;
    case MainId::FileSearchStart:
        if (!m_fileSearchStart->isEnabled())
            return;
        // A transaction search alone (no name) is a search as well.
        if (m_fileSearch->text().trimmed().isEmpty() && HasTransactionInput() && !m_searchMode) {
            // Search mode is entered directly with sort kind 0 for the search view. The columns
            // are rebuilt, and the fetch runs at once with focus on the list.
            m_searchMode = true;
            m_sortKind[int(EListView::Search)] = 0;
            RebuildColumns(false);
            m_refreshFocus = m_list;
            RefreshNow(false);
            m_list->setFocus();
            return;
        }
        // Any other search start goes to the base handler.
        break;
    default:
        break;
    }
    CFileListDialog::OnCommand(command);
}

void CSharedFileListDialog::UpdateCommandStates()
{
    CFileListDialog::UpdateCommandStates();
    if (IsBusy())
        return;
    // Transaction fields count as search input in a DataBox folder.
    m_fileSearchStart->setEnabled(!m_fileSearch->text().trimmed().isEmpty()
                                  || HasTransactionInput());
    // The favourites button is usable only when signed in, and then inside the view or when
    // favourites exist, so it can always be left.
    const bool signedIn = IsSignedIn();
    const bool hasFavorites
        = m_gui.sharedFiles() && m_gui.sharedFiles()->favorites().lastCount() > 0;
    m_favoritesButton->setEnabled(signedIn && (isFavoritesView() || hasFavorites));
    UpdateTableButtons();
    CheckDataBoxChange();
}

// ResolvePastePath turns the clipboard text into a folder and, optionally, a file name, using the
// current page size. If it fails, nothing happens.
void CSharedFileListDialog::PastePath()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    SPasteTarget target;
    if (!m_gui.ResolvePastePath(text, m_pager.pageSize(), target))
        return;
    if (!target.fileName.isEmpty()) {
        // Reset first, so no field of an earlier remembered row (such as isFolder) remains.
        // LocatePage then looks for this file.
        m_remembered = {};
        m_remembered.set = true;
        m_remembered.folderId = target.folderId;
        m_remembered.name = target.fileName;
    }
    // The page of the file is found again before the reload (LocatePage).
    NavigateToFolder(target.folderId, true);
}

// --- timing (support mode) ---

void CSharedFileListDialog::BeginTiming(const QString &tag)
{
    if (!m_timingStatic)
        return;
    // Starting a new tag while one runs ends the earlier one first, so its time is shown, not
    // lost.
    if (!m_timingTag.isEmpty())
        EndTiming();
    m_timingTag = tag;
    m_timing.start();
}

void CSharedFileListDialog::EndTiming()
{
    if (!m_timingStatic || m_timingTag.isEmpty())
        return;
    // Shows the tag with the elapsed milliseconds, for example "UPDT(350)". Clearing the tag makes
    // a second EndTiming do nothing.
    m_timingStatic->setText(QStringLiteral("%1(%2)").arg(m_timingTag).arg(m_timing.elapsed()));
    m_timingTag.clear();
}

// --- busy state ---

void CSharedFileListDialog::OnBusyBegin()
{
    // The comment pane and its strip are hidden for the whole busy period.
    CFileListDialog::OnBusyBegin();
    m_commentArea->hide();
    m_commentStrip->hide();
}

void CSharedFileListDialog::OnBusyEnd()
{
    m_commentStrip->show();
    // Still counted busy while the end runs: the pane follows its flag alone.
    m_commentArea->setVisible(m_showCommentEdit);
    // After the direct visibility change, this updates only the strip's tip and arrow.
    ApplyCommentPane();
    CFileListDialog::OnBusyEnd();
}

// --- the exit check ---

bool CSharedFileListDialog::SendUnsentOnExit(const QList<SUnsentFile> &unsent)
{
    int sent = 0;
    bool allSent = true;
    for (const SUnsentFile &file : unsent) {
        switch (m_gui.SendOnExit(file)) {
        // A file set aside counts as handled like a sent one. Only a failure makes the result
        // false.
        case EExitSend::Sent:
        case EExitSend::SetAside:
            ++sent;
            break;
        case EExitSend::Failed:
            allSent = false;
            break;
        }
    }
    // After a partial send (for example 2 of 3 sent, 1 failed), the list is refetched so it shows
    // what remains.
    if (!allSent && sent > 0)
        PostRefresh(false, true, m_list);
    return allSent;
}

// Closing needs the base's consent first. Then unsent files are counted: none closes at once,
// otherwise the window switches to send mode, may ask, refuses while files are in use, and tries
// to send.
bool CSharedFileListDialog::CanClose()
{
    if (!CFileListDialog::CanClose())
        return false;
    BeginProgress(18218, -1);
    // The progress handler is attached to the system for the rest of this method.
    CBizProgressAttach attach(m_gui, progressHandler());
    const int unsentCount = m_gui.CountUnsent();
    if (unsentCount == 0) {
        EndProgress();
        // LeaveSendMode may change m_saveExitMode, so its value is saved and put back.
        const bool keep = m_saveExitMode;
        LeaveSendMode(false);
        m_saveExitMode = keep;
        m_gui.StopBulkWait();
        return true;
    }
    // If send mode is not already active, it is entered and the list reloaded. The posted flag is
    // cleared before Reload.
    if (!m_sendMode) {
        EnterSendMode();
        // The list shows the unsent files now, before any question.
        m_refreshPosted = false;
        Reload();
    }
    const QList<SUnsentFile> unsent = m_gui.ListUnsent();
    EndProgress();
    if (m_confirmOnExit) {
        // Cancel keeps the window open. No keeps the files unsent and makes the next opening start
        // in send mode. Yes goes on to send.
        const int answer = AskYesNoCancel(18268);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDNO) {
            m_saveExitMode = true;
            m_gui.StopBulkWait();
            return true;
        }
    }
    bool blocked = false;
    // Every file in use is reported with its own warning, and then closing is refused.
    for (const SUnsentFile &file : unsent) {
        if (!file.inUse)
            continue;
        blocked = true;
        // The message's "\n\r" is one line break.
        QString text = LoadString(18269);
        text.replace(QStringLiteral("\n\r"), QStringLiteral("\r\n"));
        ShowWarningMessage(text.replace(QStringLiteral("%s"), file.name));
    }
    if (blocked)
        return false;
    BeginProgress(18218, -1);
    const bool allSent = SendUnsentOnExit(unsent);
    EndProgress(!allSent);
    if (!allSent) {
        // What could not be sent stays unsent, whole, and the failure has been shown: the
        // window closes as after "No", and the next opening starts in send mode. A service
        // that cannot be reached must not keep the window from closing.
        m_saveExitMode = true;
        m_gui.StopBulkWait();
        return true;
    }
    // Everything was sent: send mode ends and the next opening starts normally.
    LeaveSendMode(false);
    m_saveExitMode = false;
    m_gui.StopBulkWait();
    return true;
}

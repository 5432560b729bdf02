/*
 * Shows a workspace's file records in a list that the user narrows with a folder tree combo, a
 * file search, a folder search, a product (file type) filter and a send mode. It keeps those
 * choices, the display options, each view's sort state and the column widths in the app profile
 * between sessions. OnInitDialog reads the profile and builds the first list. Buttons,
 * accelerators and menus all reach OnCommand, which changes shared state such as m_folderId (-1
 * favourites, 0 all folders, above 0 one folder), m_searchMode and m_sendMode, then calls
 * RefreshNow or queues it with PostRefresh. RefreshNow goes through Reload and FetchFromSource
 * into RebuildList, which filters, sorts and fills the list, the combo, the title and the count.
 */
#include "FileListDialog.h"

#include "ui/dialogs/VersionInfoDialog.h"
#include "ui/toolkit/BizMenu.h"
#include "ui/toolkit/FlatButton.h"
#include "ui/toolkit/ImageList.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"
#include "ui/toolkit/TreeComboBox.h"
#include "ui/toolkit/WidgetPlacement.h"

#include "account/LoginManager.h"
#include "app/BizApp.h"
#include "app/System.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/OsUtils.h"
#include "core/Paths.h"
#include "core/Strings.h"
#include "files/FileManager.h"
#include "files/FileRecord.h"
#include "files/FileTypeManager.h"
#include "files/LocalFileManager.h"
#include "folders/WorkspaceManager.h"
#include "store/NameCompare.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "velquor.ui.main")

namespace {

// Label of the product menu's first entry. It has command 1, which OpenProductFilter maps to type
// id 0, meaning no product filter.
const QString kAllProducts = QStringLiteral("<全ての製品>");
// Item data role holding each combo item's folder id: -1 for the favourites item, 0 for the
// all-folders root, otherwise the workspace id. OnComboChosen reads it back.
constexpr int kFolderIdRole = Qt::UserRole + 1;

// Ties a display-option command id, its profile key and the SDisplayOptions flag it drives, so
// SaveSettings, ToggleDisplayOption and OnCommand all walk one table. ReadProfile reads each
// option on its own line with its own defaults, so a new entry also needs a line there.
struct SOptionKey
{
    int command;
    const char *key;
    // Pointer to member, used as m_options.*field to read or flip that one flag.
    bool SDisplayOptions::*field;
};
constexpr SOptionKey kOptionKeys[] = {
    {MainId::ShowAppName, "showAppName", &SDisplayOptions::showAppName},
    {MainId::ShowUpdateTime, "showUpdateTime", &SDisplayOptions::showUpdateTime},
    {MainId::ShowUpdateName, "showUpdateName", &SDisplayOptions::showUpdateName},
    {MainId::ShowFileComment, "showFileComment", &SDisplayOptions::showFileComment},
    {MainId::ShowFileSize, "showFileSize", &SDisplayOptions::showFileSize},
    {MainId::ShowPathLen, "showPathLen", &SDisplayOptions::showPathLen},
    {MainId::ShowTransacInfo, "showTransacInfo", &SDisplayOptions::showTransacInfo},
};

// Turns the table's Latin-1 keys into QString for the profile calls.
QString Key(const char *key)
{
    return QString::fromLatin1(key);
}

} // namespace

// Each entry pairs a theme command id with an RGB triple. SetTheme finds the entry by command, and
// OnCommand sends every id from ThemeFirst to ThemeLast there. The list is a function-local
// static, built on the first call and shared by reference after that.
const QList<SThemeColour> &ThemeColours()
{
    static const QList<SThemeColour> themes{
        {5217, 245, 246, 247}, {5218, 247, 235, 247}, {5219, 252, 235, 235}, {5220, 255, 255, 228},
        {5221, 233, 247, 233}, {5222, 228, 235, 247}, {5223, 240, 237, 255},
    };
    return themes;
}

CFileListDialog::CFileListDialog(int commandStringId, CSystem &system,
                                 const QList<SColumnDef> &columnTable, bool offline,
                                 QWidget *parent)
    : CBizProgressDialog(commandStringId, parent)
    , m_system(system)
    , m_columnTable(columnTable)
    , m_offline(offline)
{
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    // Gives each view one false (ascending) flag per column kind, so indexing by kind in
    // OnHeaderClicked and EnterSendMode stays in range. ReadProfile later overwrites only the
    // first StoredDirections flags.
    for (auto &downs : m_sortDowns)
        downs = QList<bool>(ColumnKind::Count, false);
    BuildLayout();
    AddAccelerators();
    SetCloseConfirmation(true);
    EnableSystemMenu(true);
    SetDesignedSize(QSize(450, 260), true);
    // Key events reach the focused child before the dialog, so an application-wide filter is what
    // lets eventFilter see a lone Alt and an Enter typed into an edit. eventFilter checks that the
    // widget belongs to this window.
    qApp->installEventFilter(this);
}

CFileListDialog::~CFileListDialog()
{
    // Removed here so the application does not call the filter of a dialog that no longer exists.
    qApp->removeEventFilter(this);
}

// --- building ---

CBizFlatButton *CFileListDialog::MakeIconButton(int id, int iconId, const QString &tip)
{
    // The object name carries the command id as text. A click goes straight to OnCommand(id).
    // TabFocus means a mouse click does not take focus away from the list.
    auto *button = new CBizFlatButton(this);
    button->setObjectName(QString::number(id));
    button->SetIconId(iconId, 16);
    button->setFixedSize(26, 26);
    button->setFocusPolicy(Qt::TabFocus);
    SetTip(button, tip);
    connect(button, &QToolButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

QPushButton *CFileListDialog::MakeTextButton(int id, const QString &text, const QString &tip)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    // Without auto-default, Enter is not taken by this button as the dialog's default. HandleEnter
    // decides what Enter does instead.
    button->setAutoDefault(false);
    button->setMinimumWidth(64);
    SetTip(button, tip);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

void CFileListDialog::SetTip(QWidget *control, const QString &tip)
{
    // Buttons with no text, meaning icon buttons, get the tip up to its first full-width '（' as
    // their accessible name: a tip "Find（Ctrl+F）" gives "Find". A text button with no accessible
    // name takes its text. An existing accessible name is kept. Other widgets only get the
    // tooltip.
    control->setToolTip(tip);
    // Icon buttons are named by their tips: screen readers read them.
    if (qobject_cast<QAbstractButton *>(control)
        && qobject_cast<QAbstractButton *>(control)->text().isEmpty())
        control->setAccessibleName(tip.section(u'（', 0, 0));
    else if (control->accessibleName().isEmpty() && qobject_cast<QAbstractButton *>(control))
        control->setAccessibleName(qobject_cast<QAbstractButton *>(control)->text());
}

void CFileListDialog::BuildLayout()
{
    // Four bands from top to bottom: two toolbar rows, the list with the strip and the button
    // column at its right, and the progress line. Only the middle band stretches.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 6);
    outer->setSpacing(4);

    m_topArea = new QVBoxLayout;
    m_topArea->setSpacing(4);
    m_topRow1 = new QHBoxLayout;
    m_topRow1->setSpacing(3);
    m_topRow2 = new QHBoxLayout;
    m_topRow2->setSpacing(3);
    m_topArea->addLayout(m_topRow1);
    m_topArea->addLayout(m_topRow2);
    outer->addLayout(m_topArea);

    m_title = new QLabel(this);
    m_title->setObjectName(QString::number(MainId::FolderTitle));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMinimumWidth(120);
    m_fileSearch = new QLineEdit(this);
    m_fileSearch->setObjectName(QString::number(MainId::FileSearchEdit));
    m_fileSearch->setPlaceholderText(QStringLiteral("<ファイル検索>"));
    m_fileSearch->setAccessibleName(QStringLiteral("ファイル検索"));
    m_fileSearch->setClearButtonEnabled(false);
    m_fileSearchStart = MakeIconButton(MainId::FileSearchStart, BizIcon::Search, LoadString(18278));
    m_fileSearchEnd = MakeIconButton(MainId::FileSearchEnd, BizIcon::Close, LoadString(18282));
    m_mainMenuButton = MakeIconButton(MainId::MainMenu, BizIcon::Menu, LoadString(18283));
    // Row 1: the title and the file search share the extra width.
    m_topRow1->addSpacing(30);
    // The stretch factors 240 and 90 give the title about 73% of the spare width and the search
    // edit the rest. Row 2 uses 237 and 90 for the combo and the folder search.
    m_topRow1->addWidget(m_title, 240);
    m_topRow1->addWidget(m_fileSearch, 90);
    m_topRow1->addWidget(m_fileSearchStart);
    m_topRow1->addWidget(m_fileSearchEnd);
    m_topRow1->addWidget(m_mainMenuButton);

    m_parentButton = MakeIconButton(MainId::ParentFolder, BizIcon::FolderOpen, LoadString(18286));
    m_combo = new CBizTreeComboBox(this);
    m_combo->setObjectName(QString::number(MainId::FolderCombo));
    m_combo->setAccessibleName(QStringLiteral("フォルダ"));
    m_combo->setContextMenuPolicy(Qt::CustomContextMenu);
    // itemChosen goes to OnComboChosen, which decides whether the choice changes the folder or
    // ends a search.
    connect(m_combo, &CBizTreeComboBox::itemChosen, this, [this] { OnComboChosen(); });
    // The position is mapped to global coordinates here, but FolderComboMenu ignores it and places
    // the menu under the combo.
    connect(m_combo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { FolderComboMenu(m_combo->mapToGlobal(pos)); });
    m_folderSearch = new QLineEdit(this);
    m_folderSearch->setObjectName(QString::number(MainId::FolderSearchEdit));
    m_folderSearch->setPlaceholderText(QStringLiteral("<フォルダ検索>"));
    m_folderSearch->setAccessibleName(QStringLiteral("フォルダ検索"));
    m_folderSearchButton
        = MakeIconButton(MainId::FolderSearchToggle, BizIcon::Search, LoadString(18287));
    m_productButton = MakeIconButton(MainId::ProductFilter, BizIcon::Properties, LoadString(18289));
    m_refreshButton = MakeIconButton(MainId::Refresh, BizIcon::Refresh, LoadString(18291));
    m_topRow2->addWidget(m_parentButton);
    m_topRow2->addWidget(m_combo, 237);
    m_topRow2->addWidget(m_folderSearch, 90);
    m_topRow2->addWidget(m_folderSearchButton);
    m_topRow2->addWidget(m_productButton);
    m_topRow2->addWidget(m_refreshButton);
    // Both searches' buttons depend on whether the trimmed text is empty (see
    // UpdateCommandStates), so each keystroke re-evaluates command states. The filter lets
    // eventFilter route Enter typed in these edits.
    for (QLineEdit *edit : {m_fileSearch, m_folderSearch}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { RequestCommandStates(); });
        edit->installEventFilter(this);
    }

    // The list with the button column at its right.
    auto *middle = new QHBoxLayout;
    middle->setSpacing(3);
    auto *listColumn = new QVBoxLayout;
    listColumn->setSpacing(3);
    m_list = new CFileListCtrl(*this, this);
    m_list->setAccessibleName(QStringLiteral("ファイルの一覧"));
    m_list->installEventFilter(this);
    connect(m_list, &CFileListCtrl::headerClicked, this, &CFileListDialog::OnHeaderClicked);
    connect(m_list, &CFileListCtrl::rowDoubleClicked, this, &CFileListDialog::OnRowDoubleClicked);
    // Command states follow every selection change. The detail pane is skipped while m_rebuilding
    // is set, because RebuildList updates it once after the new rows are in instead of once per
    // intermediate selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        RequestCommandStates();
        if (!m_rebuilding)
            UpdateDetailPane();
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view reports context-menu positions in its viewport's coordinates, so they are
    // mapped from the viewport and not from the list widget.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { ShowListMenu(m_list->viewport()->mapToGlobal(pos)); });
    listColumn->addWidget(m_list, 1);
    m_belowList = new QVBoxLayout;
    m_belowList->setSpacing(2);
    listColumn->addLayout(m_belowList);
    middle->addLayout(listColumn, 1);

    // A 9-pixel button beside the list. Pressing it sends ButtonStrip, which shows or hides the
    // button column. ApplyButtonColumn sets its arrow and tip.
    m_strip = new QPushButton(this);
    m_strip->setObjectName(QString::number(MainId::ButtonStrip));
    m_strip->setFixedWidth(9);
    m_strip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_strip->setFlat(true);
    m_strip->setAutoDefault(false);
    // Reached with Tab (Space presses it): the only way to the hidden buttons by keyboard.
    m_strip->setFocusPolicy(Qt::TabFocus);
    connect(m_strip, &QPushButton::clicked, this, [this] { OnCommand(MainId::ButtonStrip); });
    middle->addWidget(m_strip);

    // Holds the 開く and 終了 buttons. Its visibility follows m_showButton.
    m_buttonPanel = new QWidget(this);
    m_buttonColumn = new QVBoxLayout(m_buttonPanel);
    m_buttonColumn->setContentsMargins(0, 0, 0, 0);
    m_buttonColumn->setSpacing(4);
    m_openButton = MakeTextButton(MainId::Open, QStringLiteral("開く"), LoadString(18292));
    m_buttonColumn->addSpacing(10);
    m_buttonColumn->addWidget(m_openButton);
    m_buttonColumn->addStretch(1);
    m_closeButton = MakeTextButton(MainId::Close, QStringLiteral("終了"), LoadString(18300));
    m_buttonColumn->addWidget(m_closeButton);
    middle->addWidget(m_buttonPanel);
    outer->addLayout(middle, 1);

    // The progress line: the count while idle, the bar and 中止 while busy.
    const SProgressControls progress = CreateProgressControls(true);
    m_bottomRow = new QHBoxLayout;
    m_bottomRow->setSpacing(6);
    m_bottomRow->addWidget(progress.message, 3);
    m_bottomRow->addWidget(progress.bar, 2);
    m_bottomRow->addWidget(progress.cancel);
    outer->addLayout(m_bottomRow);
}

void CFileListDialog::AddAccelerators()
{
    // Each entry maps a key sequence to a command id that is handled by OnCommand. Bare numbers
    // such as 5140 match no case of this class and fall through to the base class. Refresh appears
    // three times: because Refresh checks whether Ctrl is held, Ctrl+F5 and Ctrl+R also reload the
    // folder tree and file types, while plain F5 does not. Return and keypad Enter are separate
    // keys, so both are listed.
    struct SKey
    {
        QKeySequence key;
        int command;
    };
    const SKey keys[] = {
        {QKeySequence(Qt::ALT | Qt::Key_Left), MainId::ParentFolder},
        {QKeySequence(Qt::Key_F5), MainId::Refresh},
        {QKeySequence(Qt::CTRL | Qt::Key_F5), MainId::Refresh},
        {QKeySequence(Qt::CTRL | Qt::Key_R), MainId::Refresh},
        {QKeySequence(Qt::CTRL | Qt::Key_F), MainId::FocusFileSearch},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), MainId::FolderSearchKey},
        {QKeySequence(Qt::CTRL | Qt::Key_N), 5140},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), 5148},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N), 5149},
        {QKeySequence(Qt::CTRL | Qt::Key_M), 21310},
        {QKeySequence(Qt::ALT | Qt::Key_M), 21334},
        {QKeySequence(Qt::CTRL | Qt::Key_S), 21311},
        {QKeySequence(Qt::CTRL | Qt::Key_T), MainId::ProductFilter},
        {QKeySequence(Qt::CTRL | Qt::Key_B), MainId::FocusList},
        {QKeySequence(Qt::CTRL | Qt::Key_L), MainId::FocusCombo},
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), 5137},
        {QKeySequence(Qt::SHIFT | Qt::Key_Enter), 5137},
        {QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Return), 5138},
        {QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Enter), 5138},
        {QKeySequence(Qt::CTRL | Qt::Key_W), 21306},
        {QKeySequence(Qt::CTRL | Qt::Key_G), 5142},
        {QKeySequence(Qt::Key_F2), 5162},
        {QKeySequence(Qt::Key_F12), 5145},
        {QKeySequence(Qt::CTRL | Qt::Key_I), MainId::OpenRowFolder},
        {QKeySequence(Qt::CTRL | Qt::Key_D), 5166},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), 5167},
        {QKeySequence(Qt::Key_F7), MainId::FavoritesView},
        {QKeySequence(Qt::Key_F10), MainId::MainMenu},
        {QKeySequence(Qt::SHIFT | Qt::Key_F10), MainId::ListMenuKey},
        {QKeySequence(Qt::Key_Menu), MainId::ListMenuKey},
        // Where no window manager turns Alt+F4 into a close request, the window does.
        {QKeySequence(Qt::ALT | Qt::Key_F4), MainId::Close},
        // Ctrl+"/" of the main keyboard and of the keypad.
        {QKeySequence(Qt::CTRL | Qt::Key_Slash), MainId::ResetSize},
        {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Slash)),
         MainId::ResetSize},
    };
    for (const SKey &key : keys)
        AddAccelerator(key.key, key.command);
}

// --- profile ---

QString CFileListDialog::section() const
{
    // The profile section comes from the command string. With none set, every setting goes under
    // "FileListDialog".
    const QString s = commandString().section;
    return s.isEmpty() ? QStringLiteral("FileListDialog") : s;
}

int CFileListDialog::ProfileInt(const QString &key, int defaultValue) const
{
    CBizApp *app = CBizApp::instance();
    // Without an app instance, reads return the default and writes do nothing, so the dialog still
    // runs on defaults.
    return app ? app->GetProfileInt(section(), key, defaultValue) : defaultValue;
}

QString CFileListDialog::ProfileString(const QString &key, const QString &defaultValue) const
{
    CBizApp *app = CBizApp::instance();
    return app ? app->GetProfileString(section(), key, defaultValue) : defaultValue;
}

void CFileListDialog::WriteProfileInt(const QString &key, int value)
{
    if (CBizApp *app = CBizApp::instance())
        app->WriteProfileInt(section(), key, value);
}

void CFileListDialog::WriteProfileString(const QString &key, const QString &value)
{
    if (CBizApp *app = CBizApp::instance())
        app->WriteProfileString(section(), key, value);
}

bool CFileListDialog::IsSignedIn() const
{
    return m_system.loginManager() && m_system.loginManager()->IsSignedIn();
}

bool CFileListDialog::isOfficeUser() const
{
    const CLoginManager *login = m_system.loginManager();
    if (!login || !login->IsSignedIn())
        return false;
    // True only when signed in and either the office flag is non-zero or the user record's type is
    // 1. The result chooses the defaults in ReadProfile and feeds the column context.
    return login->officeFlag() != 0 || login->userRecord().type == 1;
}

void CFileListDialog::ReadProfile()
{
    const bool office = isOfficeUser();
    const bool signedIn = IsSignedIn();
    const CLoginManager *login = m_system.loginManager();
    const bool userShowsTime = login && login->userRecord().showUpdateTime;
    // Order of rules: signed out gives 0 for every option read this way. For a non-office user, a
    // forced value overrides the profile. Otherwise the profile is read with the office or other
    // default. Example: a signed-in non-office user always gets showUpdateName 0, whatever the
    // profile says.
    auto read = [&](const char *key, int officeDefault, int otherDefault,
                    std::optional<int> forcedOther = std::nullopt) {
        if (!signedIn)
            return 0;
        if (!office && forcedOther)
            return *forcedOther;
        return ProfileInt(Key(key), office ? officeDefault : otherDefault);
    };
    m_options.showAppName = read("showAppName", 0, 0);
    // showUpdateTime is forced to 0 for non-office users whose user record has it off. Everyone
    // else reads the profile with default 1.
    m_options.showUpdateTime
        = read("showUpdateTime", 1, 1, userShowsTime ? std::nullopt : std::optional<int>(0));
    m_options.showUpdateName = read("showUpdateName", 0, 0, 0);
    m_options.showFileComment = read("showFileComment", 1, 1, 1);
    m_options.showFileSize = read("showFileSize", 0, 0);
    // Unlike the other options: signed out it is on. Signed in it is read (default 1) only for an
    // office user in support mode, and otherwise it is off.
    m_options.showPathLen
        = signedIn ? (office && IsSupportMode() ? ProfileInt(QStringLiteral("showPathLen"), 1) != 0
                                                : false)
                   : true;
    m_options.showTransacInfo = read("showTransacInfo", 1, 1);
    m_confirmOnExit = signedIn && ProfileInt(QStringLiteral("confirmOnExit"), 0) != 0;
    // The button column starts hidden for office users and shown for others unless the profile
    // says otherwise.
    m_showButton = ProfileInt(QStringLiteral("showButton"), office ? 0 : 1) != 0;
    m_listFontPlusPoint = ProfileInt(QStringLiteral("listFontPlusPoint"), 1);
    m_saveExitMode = ProfileInt(QStringLiteral("saveExitMode"), 0) != 0;

    // The navigation state of the last session.
    m_folderSearchText = ProfileString(QStringLiteral("filterFolder"));
    m_fileSearchText = ProfileString(QStringLiteral("filterFile"));
    m_searchMode = ProfileInt(QStringLiteral("filterFileSearch"), 0) != 0;
    m_folderId = ProfileInt(QStringLiteral("filterWorkspace"), 0);
    // Favourites (-1) cannot be restored without a sign-in, so the view falls back to all folders.
    if (m_folderId == -1 && !signedIn)
        m_folderId = 0;
    m_productFilter = ProfileInt(QStringLiteral("filterFileType"), 0);
    m_productExt = ProfileString(QStringLiteral("filterExt"));
    // Folder search counts as active only with stored text and no file search. A stored file
    // search with no text is dropped afterwards, so in that case the folder search stays off as
    // well.
    m_folderSearchActive = !m_folderSearchText.isEmpty() && !m_searchMode;
    if (m_searchMode && m_fileSearchText.isEmpty())
        m_searchMode = false;
    // A stored folder that no longer exists falls back to all folders. Without a workspace manager
    // the id is kept unchecked.
    if (m_folderId > 0 && m_system.workspaces()
        && !m_system.workspaces()->list().FindById(m_folderId))
        m_folderId = 0;
    // A stored product filter must still name a known file type. Otherwise the filter is cleared,
    // so m_productLabel is only set for a valid type.
    if (m_productFilter != 0) {
        CFileTypeRecord *type
            = m_system.fileTypes() ? m_system.fileTypes()->FindById(m_productFilter) : nullptr;
        if (type)
            m_productLabel = type->name;
        else
            m_productFilter = 0;
    }

    const std::array<EListView, 3> views{EListView::Folder, EListView::Search,
                                         EListView::Favorites};
    for (EListView v : views) {
        m_sortKind[int(v)] = ProfileInt(SortColumnKey(v), 0);
        // Directions are stored as text. Only the first StoredDirections kinds are restored, and
        // the others keep the constructor's ascending flag.
        const QList<bool> stored = ParseDirections(ProfileString(SortDownsKey(v)));
        for (int k = 0; k < ColumnKind::StoredDirections && k < stored.size(); ++k)
            m_sortDowns[int(v)][k] = stored.at(k);
    }
    const QString timesKey = ProgramVersionText() + QStringLiteral(".times");
    // Open counter per program version, kept under "<version>.times". A stored 3 becomes 4 here
    // and is written back by SaveSettings.
    m_timesOpened = ProfileInt(timesKey, 0) + 1;
}

void CFileListDialog::ReadWidths()
{
    const std::array<EListView, 3> views{EListView::Folder, EListView::Search,
                                         EListView::Favorites};
    for (EListView v : views) {
        for (const SColumnDef &column : m_columnTable) {
            // WidthKey is empty for kinds that keep no width. Those are skipped. A missing entry
            // reads as 0, which RebuildColumns treats as no stored width.
            const QString key = WidthKey(column.kind, v, m_offline);
            if (!key.isEmpty())
                m_widths.insert(key, ProfileInt(key, 0));
        }
    }
}

void CFileListDialog::LoadSettings(const QString &sectionName)
{
    // The theme colour; the placement follows in OnInitDialog (first opening: default size).
    CBizDialog::LoadSettings(QString());
    // sectionName is unused: the profile section always comes from section().
    Q_UNUSED(sectionName)
}

void CFileListDialog::SaveSettings(const QString &sectionName)
{
    Q_UNUSED(sectionName)
    for (const SOptionKey &option : kOptionKeys)
        WriteProfileInt(Key(option.key), m_options.*option.field ? 1 : 0);
    WriteProfileInt(QStringLiteral("confirmOnExit"), m_confirmOnExit ? 1 : 0);
    WriteProfileInt(QStringLiteral("showButton"), m_showButton ? 1 : 0);
    // When offline with saveExitMode set, no filter keys are written, so the previous session's
    // navigation stays in the profile.
    const bool writeFilters = !(m_offline && m_saveExitMode);
    if (writeFilters) {
        // The send mode's own state is not the user's navigation: the saved state is.
        const bool sending = m_sendMode && m_sendSaved.saved;
        // Example: the user is in folder 12 with no search and then enters send mode. m_sendSaved
        // holds folder 12, so folder 12 is written, not send mode's folder 0 and its file search.
        const bool folderSearch = sending ? m_sendSaved.folderSearchActive : m_folderSearchActive;
        const bool search = sending ? m_sendSaved.searchMode : m_searchMode;
        WriteProfileString(QStringLiteral("filterFolder"),
                           folderSearch
                               ? (sending ? m_sendSaved.folderSearchText : m_folderSearchText)
                               : QString());
        WriteProfileString(QStringLiteral("filterFile"),
                           search ? (sending ? m_sendSaved.fileSearchText : m_fileSearchText)
                                  : QString());
        WriteProfileInt(QStringLiteral("filterFileSearch"), search ? 1 : 0);
        const qint32 folder = sending ? m_sendSaved.folderId : m_folderId;
        WriteProfileInt(QStringLiteral("filterWorkspace"), folder);
        // The folder and search flag are also written under the empty section, next to the copies
        // in this dialog's own section.
        if (CBizApp *app = CBizApp::instance()) {
            app->WriteProfileInt(QString(), QStringLiteral("filterWorkspace"), folder);
            app->WriteProfileInt(QString(), QStringLiteral("filterFileSearch"), search ? 1 : 0);
        }
        WriteProfileInt(QStringLiteral("filterFileType"),
                        sending ? m_sendSaved.productFilter : m_productFilter);
        WriteProfileString(QStringLiteral("filterExt"), m_productExt);
    }
    const std::array<EListView, 3> views{EListView::Folder, EListView::Search,
                                         EListView::Favorites};
    for (EListView v : views) {
        WriteProfileInt(SortColumnKey(v), m_sortKind[int(v)]);
        WriteProfileString(SortDownsKey(v), DirectionsText(m_sortDowns[int(v)]));
    }
    WriteProfileInt(QStringLiteral("listFontPlusPoint"), m_listFontPlusPoint);
    WriteProfileInt(QStringLiteral("saveExitMode"), m_saveExitMode ? 1 : 0);
    // Marks that the dialog has been saved once, so the next OnInitDialog restores the window
    // placement instead of the default size.
    WriteProfileInt(QStringLiteral("initialShown"), 1);
    WriteProfileInt(ProgramVersionText() + QStringLiteral(".times"), m_timesOpened);
    // The current view's live widths go into m_widths first, so the loop below writes them with
    // the others.
    StoreWidths();
    for (auto it = m_widths.cbegin(); it != m_widths.cend(); ++it)
        WriteProfileInt(it.key(), it.value());
    SaveWindowPlacement(this, section());
    if (CBizApp *app = CBizApp::instance())
        app->SyncProfile();
}

// --- opening ---

void CFileListDialog::OnInitDialog()
{
    // The profile must be read before anything below, since the button column, fonts, search
    // texts, title and columns all depend on it.
    ReadProfile();
    ReadWidths();
    ApplyButtonColumn();
    if (ProfileInt(QStringLiteral("initialShown"), 0) == 1)
        RestoreWindowPlacement(this, section());
    else
        ResetWindowSize();
    SetBusyDisabledSystemMenuIds({16, 80, 96, 208, 240});
    // Sets the list row height before the first rows arrive.
    SetListFonts();
    ShowFileSearchText();
    m_folderSearch->setText(m_folderSearchActive ? m_folderSearchText : QString());
    // The tip names the restored product so the filter is visible without opening the menu.
    if (m_productFilter != 0)
        SetTip(m_productButton,
               LoadString(18289) + QStringLiteral("（%1を選択中）").arg(m_productLabel));
    m_lastShownDataBox = IsDataBoxFolder();
    RebuildColumns(false);
    m_refreshSelect = true;
    RebuildList();
    m_list->setFocus();
    // Makes sure a row is selected and focused after opening: the first selected row, or row 0
    // when none is selected.
    const QList<int> selected = m_list->selectedRowNumbers();
    m_list->SelectRow(selected.isEmpty() ? 0 : selected.first());
}

void CFileListDialog::SetListFonts()
{
    // Sizes derive from the dialog font. With a 9-point base and the default plus of 1, the list
    // gets 11 points, the combo 10 and the bold title 16, and each row is the list font's height
    // plus 6 pixels. The header keeps the base font.
    const QFont base = DialogFont();
    m_listFont = base;
    m_listFont.setPointSizeF(base.pointSizeF() + m_listFontPlusPoint + 1);
    m_comboFont = base;
    m_comboFont.setPointSizeF(base.pointSizeF() + m_listFontPlusPoint);
    m_titleFont = base;
    m_titleFont.setBold(true);
    m_titleFont.setPointSizeF(base.pointSizeF() + 7);
    m_list->setFont(m_listFont);
    m_list->horizontalHeader()->setFont(base);
    m_list->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_listFont).height() + 6);
    m_combo->setFont(m_comboFont);
    m_combo->treeView()->setFont(m_comboFont);
    m_title->setFont(m_titleFont);
}

void CFileListDialog::ApplyButtonColumn()
{
    m_buttonPanel->setVisible(m_showButton);
    m_strip->setToolTip(LoadString(m_showButton ? 18305 : 18304));
    m_strip->setAccessibleName(m_strip->toolTip());
    // The arrow shows what a press does: "›" hides the visible column, "‹" brings it back. The tip
    // and the accessible name switch with it.
    m_strip->setText(m_showButton ? QStringLiteral("›") : QStringLiteral("‹"));
}

void CFileListDialog::ResetWindowSize()
{
    // Without any screen, a 1024×768 area is assumed.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The difference between frame and client size, so the size limit and the centring account for
    // the window frame.
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    QSize size(DefaultWidth, DefaultHeight);
    size = size.boundedTo(area.size() - frameExtra);
    size = size.expandedTo(minimumSize());
    // The window leaves the maximized state first, so that the resize and the move take effect.
    if (isMaximized())
        showNormal();
    resize(size);
    const QSize outer = size + frameExtra;
    // Centres the framed window. Example: in a 1280×720 area at the origin with a 16×39 frame, a
    // 1000×600 client lands at x = (1280−1016)/2 = 132 and y = (720−639)/2 = 40.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void CFileListDialog::ApplyTheme()
{
    CBizProgressDialog::ApplyTheme();
    if (m_list) {
        // The list keeps its white ground; the strips and buttons take the theme.
        QPalette pal = m_list->palette();
        pal.setColor(QPalette::Base, Qt::white);
        m_list->setPalette(pal);
    }
}

// --- views and columns ---

EListView CFileListDialog::view() const
{
    // Favourites wins over the search flag. Otherwise the file search chooses the Search view.
    // Each view keeps its own sort state and widths.
    if (m_folderId == -1)
        return EListView::Favorites;
    return m_searchMode ? EListView::Search : EListView::Folder;
}

bool CFileListDialog::sortDown(EListView v, int kind) const
{
    const QList<bool> &downs = m_sortDowns[int(v)];
    // A kind outside the list, such as -1, reads as ascending.
    return kind >= 0 && kind < downs.size() && downs.at(kind);
}

CWorkspaceRecord *CFileListDialog::CurrentFolder() const
{
    // Null for all folders (0), favourites (-1), an unknown id, or when there is no workspace
    // manager.
    if (m_folderId <= 0 || !m_system.workspaces())
        return nullptr;
    return m_system.workspaces()->list().FindById(m_folderId);
}

bool CFileListDialog::IsDataBoxFolder() const
{
    const CWorkspaceRecord *folder = CurrentFolder();
    return folder && folder->isDataBox != 0;
}

SColumnContext CFileListDialog::ColumnContext() const
{
    // Every input VisibleColumns decides on. RebuildList compares the result with the current
    // columns to detect a change of view.
    SColumnContext context;
    context.view = view();
    context.dataBoxFolder = IsDataBoxFolder();
    context.officeUser = isOfficeUser();
    context.supportMode = IsSupportMode();
    context.sendMode = m_sendMode;
    context.options = m_options;
    return context;
}

void CFileListDialog::StoreWidths()
{
    const EListView v = view();
    const QList<SColumnDef> &columns = m_list->columns();
    const QList<int> widths = m_list->columnWidths();
    // Keys depend on view() at the time of the call, so widths land under the keys of the view
    // currently shown.
    for (int i = 0; i < columns.size() && i < widths.size(); ++i) {
        const QString key = WidthKey(columns.at(i).kind, v, m_offline);
        if (!key.isEmpty())
            m_widths.insert(key, widths.at(i));
    }
}

void CFileListDialog::OnColumnLayoutDone()
{
    StoreWidths();
}

void CFileListDialog::RebuildColumns(bool resetWidths)
{
    const SColumnContext context = ColumnContext();
    const QList<SColumnDef> visible = VisibleColumns(m_columnTable, context);
    const EListView v = context.view;
    QList<int> saved;
    bool anyMissing = false;
    // Collects one stored width per visible column. A column with no key contributes 0 and never
    // counts as missing.
    for (const SColumnDef &column : visible) {
        // A column the profile keeps no width for (the star) always takes its weight.
        const QString key = WidthKey(column.kind, v, m_offline);
        const int width = key.isEmpty() ? 0 : m_widths.value(key, 0);
        saved.append(width);
        anyMissing = anyMissing || (!key.isEmpty() && width <= 0);
    }
    // The view's sort column is passed through SortKindFallback with the visible set before the
    // arrow is drawn.
    m_sortKind[int(v)] = SortKindFallback(m_sortKind[int(v)], visible, v);
    if (resetWidths) {
        // A reset zeroes every stored width except keys ending in "Fav", so the favourites view
        // keeps its widths through a display-option change.
        for (auto it = m_widths.begin(); it != m_widths.end(); ++it)
            if (!it.key().endsWith(QStringLiteral("Fav")))
                it.value() = 0;
    }
    const int charWidth = AverageCharWidth(DialogFont());
    // Stored widths are used only when every keyed column has one. Example: stored widths 120, 0
    // and 80 count as missing, so all three columns are sized again from the character width, not
    // just the second.
    m_list->SetColumns(visible, (anyMissing || resetWidths) ? QList<int>() : saved, charWidth);
    m_list->ShowSortArrow(m_sortKind[int(v)], sortDown(v, m_sortKind[int(v)]));
    // The arrow is set after SetColumns so it lands on the new header, and the layout runs last.
    m_list->RunLayout();
}

// --- cells ---

QString CFileListDialog::CellText(int kind, const CFileRecord &row)
{
    // Forwards to the free function, which takes the row first.
    return ::CellText(row, kind);
}

SCellColours CFileListDialog::CellColours(const CFileRecord &row, int kind, bool selected)
{
    // The selection state does not change the colours.
    Q_UNUSED(selected)
    return BaseCellColours(row, kind);
}

QIcon CFileListDialog::CellIcon(const CFileRecord &row, int kind)
{
    CBizImageList &images = CBizImageList::Instance();
    switch (kind) {
    // A folder row shows its folder's icon style and a file row shows its extension's icon. In the
    // folder column a row without a folder gets no icon.
    case ColumnKind::FileName:
        if (row.folderItem)
            return images.FolderIcon(row.folderItem->folderStyle);
        return images.FileTypeIcon(row.extension);
    case ColumnKind::FolderName:
        return row.folder ? images.FolderIcon(row.folder->folderStyle) : QIcon();
    case ColumnKind::Favorite:
        return images.Icon(row.isFavorite ? BizIcon::FavoriteOn : BizIcon::FavoriteOff);
    default:
        return {};
    }
}

QString CFileListDialog::CellToolTip(const CFileRecord &row, int kind)
{
    // Outside the Search view, a row in a real folder gets its folder path in front of the name:
    // path "A/B" and name "x.doc" give "A/B/x.doc". Other rows show the bare name.
    if (kind == ColumnKind::FileName && view() != EListView::Search) {
        const QString name = ::CellText(row, ColumnKind::FileName);
        return row.workspaceId > 0 && !row.folderPath.isEmpty()
                   ? QStringLiteral("%1/%2").arg(row.folderPath, name)
                   : name;
    }
    if (kind == ColumnKind::Favorite)
        return LoadString(row.isFavorite ? 5167 : 5166).section(u'\n', 0, 0);
    return {};
}

// --- rows ---

bool CFileListDialog::PassesRowFilter(const CFileRecord &entry) const
{
    // Nothing to filter: all folders, no product and no send mode keep every entry.
    if (m_folderId == 0 && m_productFilter == 0 && !m_sendMode)
        return true;
    if (m_folderId != 0) {
        // In search mode the entry's folder must exist and accept the chosen id through HasInPath.
        // In folder mode the entry must sit directly in the chosen folder. Example: folder 5
        // without search drops an entry whose workspaceId is 7.
        if (m_searchMode) {
            if (!entry.folder || !entry.folder->HasInPath(m_folderId))
                return false;
        } else if (entry.workspaceId != m_folderId && m_folderId != -1) {
            // The favourites view (-1) keeps every entry the favourites list gave.
            return false;
        }
    }
    // Folder entries pass any product filter. Only files are checked against the chosen type.
    if (m_productFilter != 0 && !entry.IsFolderEntry() && entry.fileTypeId != m_productFilter)
        return false;
    // Send mode keeps only entries locked by the current user.
    if (m_sendMode && !entry.lockedByMe)
        return false;
    return true;
}

void CFileListDialog::ReapplyFilter()
{
    // Filters and sorts the records already loaded, without fetching anything new.
    RebuildList();
    m_list->setFocus();
}

void CFileListDialog::FillFolderCombo()
{
    QStandardItemModel *model = m_combo->itemModel();
    // Blocks the combo's signals while it is cleared and the current item is selected, so none of
    // this reaches OnComboChosen as a user choice.
    const QSignalBlocker block(m_combo);
    model->clear();
    m_comboItems.clear();
    CBizImageList &images = CBizImageList::Instance();
    // The favourites item exists only while that view is shown. Choosing favourites otherwise goes
    // through the FavoritesView command.
    if (m_folderId == -1) {
        QStandardItem *favorites
            = m_combo->AddItem(FavoritesName(), nullptr, images.Icon(BizIcon::FavoriteOn));
        favorites->setData(-1, kFolderIdRole);
        m_comboItems.insert(-1, favorites);
    }
    QStandardItem *root = m_combo->AddItem(AllFoldersName(), nullptr, images.FolderIcon(0));
    root->setData(0, kFolderIdRole);
    // The root cannot be chosen unless IsRootSelectable allows it or the favourites view is shown.
    if (!IsRootSelectable() && m_folderId != -1)
        root->setFlags(root->flags() & ~Qt::ItemIsSelectable);
    m_comboItems.insert(0, root);
    if (CWorkspaceManager *folders = m_system.workspaces()) {
        const CWorkspaceList &list = folders->list();
        for (qsizetype i = 0; i < list.size(); ++i) {
            CWorkspaceRecord *folder = list.At(i);
            // During a folder search, matching folders are listed flat under the root with their
            // full display paths, and the tree shape is dropped.
            if (m_folderSearchActive) {
                if (!ContainsNameLoose(folder->name, m_folderSearchText))
                    continue;
                QStandardItem *item = m_combo->AddItem(folder->DisplayPath(), root,
                                                       images.FolderIcon(folder->folderStyle));
                item->setData(folder->id, kFolderIdRole);
                m_comboItems.insert(folder->id, item);
                continue;
            }
            // The parent is looked up among the items added so far, falling back to the root. A
            // folder whose parent comes later in the list therefore appears at the top level.
            QStandardItem *parent = m_comboItems.value(folder->ParentId(), root);
            QStandardItem *item
                = m_combo->AddItem(folder->name, parent, images.FolderIcon(folder->folderStyle));
            item->setData(folder->id, kFolderIdRole);
            m_comboItems.insert(folder->id, item);
        }
    }
    // When the current folder is not in the combo, for example because the folder search hid it,
    // the root is shown as selected.
    QStandardItem *current = m_comboItems.value(m_folderId, root);
    m_combo->SelectItem(current->index());
    m_combo->treeView()->expandAll();
}

void CFileListDialog::RebuildList()
{
    // Keeps selectionChanged from updating the detail pane for each intermediate selection.
    m_rebuilding = true;
    // A change of view (search, favourites, send mode) shows other columns.
    if (VisibleColumns(m_columnTable, ColumnContext()) != m_list->columns())
        RebuildColumns(false);
    FillFolderCombo();
    // The rows point into the file manager's records. Reload clears them from the list before
    // those records are replaced.
    QList<CFileRecord *> rows;
    if (CFileManager *files = m_system.files()) {
        const CFileList &list = files->list();
        rows.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            CFileRecord *entry = list.At(i);
            if (PassesRowFilter(*entry))
                rows.append(entry);
        }
    }
    const EListView v = view();
    SortFileRows(rows, m_sortKind[int(v)], sortDown(v, m_sortKind[int(v)]));
    // Paints are held back while the rows are swapped.
    m_list->setUpdatesEnabled(false);
    m_list->SetRows(rows);
    m_list->setUpdatesEnabled(true);
    UpdateTitle();
    // The idle progress message shows the count of the filtered rows.
    SetIdleText(CountLabelText(rows, IsSupportMode()));
    m_rebuilding = false;
    UpdateDetailPane();
    RequestCommandStates();
}

void CFileListDialog::UpdateTitle()
{
    const QString marker = titleMarker();
    // The window title carries a marker for the active mode, and the label names the shown folder.
    setWindowTitle(GetTitle() + marker);
    const CWorkspaceRecord *folder = CurrentFolder();
    if (m_folderId == -1)
        m_title->setText(FavoritesName());
    else
        m_title->setText(folder ? folder->DisplayPath() : AllFoldersName());
}

QString CFileListDialog::titleMarker() const
{
    // Checked in priority order: send mode, then folder search, then file search, then favourites.
    // Example: a folder search with a file search inside it gets the folder-file-search marker,
    // not the plain file-search one.
    if (m_sendMode)
        return m_fileSearchText.isEmpty() ? QStringLiteral(" 【送信モード】")
                                          : QStringLiteral(" 【送信モードファイル検索中】");
    if (m_folderSearchActive)
        return m_searchMode ? QStringLiteral(" 【フォルダファイル検索中】")
                            : QStringLiteral(" 【フォルダ検索中】");
    if (m_searchMode)
        return QStringLiteral(" 【ファイル検索中】");
    if (m_folderId == -1)
        return QStringLiteral(" 【お気に入り】");
    return {};
}

// --- search texts ---

void CFileListDialog::ReadFileSearchText()
{
    // Trimmed, so a text of spaces counts as empty for every check on m_fileSearchText.
    m_fileSearchText = m_fileSearch->text().trimmed();
}

void CFileListDialog::ShowFileSearchText()
{
    m_fileSearch->setText(m_fileSearchText);
}

void CFileListDialog::ClearFileSearchText()
{
    m_fileSearchText.clear();
    m_fileSearch->clear();
}

// --- navigation ---

void CFileListDialog::NavigateToFolder(qint32 folderId, bool selectRemembered)
{
    // Returns early only when nothing would change. The same folder during a search or send mode
    // still navigates, which ends that mode.
    if (folderId == m_folderId && !m_sendMode && !m_searchMode)
        return;
    // Leaving send mode restores the saved folder id, so it must happen before the new id is set
    // below, or the restore would overwrite the target. No reload happens here because the refresh
    // below covers it.
    if (m_sendMode)
        LeaveSendMode(false);
    m_refreshSelect = selectRemembered;
    m_folderId = folderId;
    QWidget *focus = m_list;
    if (m_searchMode) {
        m_searchMode = false;
        ClearFileSearchText();
        // Folder search is switched off without its own refresh, so only the one queued below
        // runs.
        if (m_folderSearchActive)
            SetFolderSearch(false, false);
        focus = nullptr;
    } else if (m_folderSearchActive) {
        SetFolderSearch(false, false);
        focus = nullptr;
    }
    // Queued, not run at once: navigation is often started from inside an event or a menu.
    PostRefresh(false, selectRemembered, focus ? focus : m_list);
}

void CFileListDialog::OnBackspace()
{
    // Nothing above all folders or favourites.
    if (m_folderId <= 0)
        return;
    const CWorkspaceRecord *folder = CurrentFolder();
    const qint32 parent = folder ? folder->ParentId() : 0;
    // Remembers the folder being left as a folder entry inside its parent, so the refresh selects
    // it. Example: leaving folder "B" whose parent is 4 remembers {4, "B", folder} and goes to 4,
    // where B's row is selected again. A top-level or unknown folder goes to 0.
    m_remembered = {};
    m_remembered.set = true;
    m_remembered.folderId = parent;
    m_remembered.isFolder = true;
    m_remembered.name = folder ? folder->name : QString();
    NavigateToFolder(parent, true);
}

void CFileListDialog::OnComboChosen()
{
    const QModelIndex index = m_combo->currentModelIndex();
    if (!index.isValid())
        return;
    const qint32 id = index.data(kFolderIdRole).toInt();
    // Choosing the folder already shown still navigates when a search is active, which ends the
    // search. Choosing favourites while already there does nothing.
    if (id != m_folderId || m_searchMode || m_folderSearchActive) {
        if (id == -1 && m_folderId == -1)
            return;
        if (id == -1) {
            OnCommand(MainId::FavoritesView);
            return;
        }
        NavigateToFolder(id, false);
    }
    m_list->setFocus();
}

void CFileListDialog::SetFolderSearch(bool on, bool refresh)
{
    m_folderSearchActive = on;
    if (on) {
        // A folder search always starts from all folders. FillFolderCombo rebuilds the item map.
        m_folderId = 0;
        m_comboItems.clear();
        m_folderSearchText = m_folderSearch->text().trimmed();
        SetTip(m_folderSearchButton, LoadString(18288));
    } else {
        m_folderSearchText.clear();
        m_folderSearch->clear();
        SetTip(m_folderSearchButton, LoadString(18287));
        if (refresh)
            m_folderSearch->setFocus();
    }
    if (refresh)
        RefreshAfterSearchChange(false, on ? static_cast<QWidget *>(m_list) : m_folderSearch);
}

void CFileListDialog::RefreshAfterSearchChange(bool immediate, QWidget *focus)
{
    // An immediate refresh runs now with the given focus. Otherwise PostRefresh queues it and
    // keeps the remembered selection.
    if (immediate) {
        m_refreshFocus = focus;
        RefreshNow(false);
    } else {
        PostRefresh(false, true, focus);
    }
}

void CFileListDialog::RunSearch(QWidget *reenable)
{
    // Runs the fetch under a progress with -1 as its count. A failed reload is passed on to
    // EndProgress.
    BeginProgress(18219, -1);
    bool ok = false;
    {
        ok = Reload();
    }
    EndProgress(!ok);
    // Gives back a control that the caller disabled for the time of the search.
    if (reenable)
        reenable->setEnabled(true);
    m_list->SelectRow(0);
    m_list->setFocus();
}

// --- sorting ---

void CFileListDialog::SortRows(int kind, bool descending)
{
    // Re-sorts only the rows already shown: no filtering and no fetch.
    QList<CFileRecord *> rows = m_list->rows();
    SortFileRows(rows, kind, descending);
    m_list->SetRows(rows);
}

void CFileListDialog::Sort(int kind, bool descending)
{
    SortRows(kind, descending);
}

void CFileListDialog::OnHeaderClicked(int kind)
{
    if (IsBusy() || !IsSortableKind(kind))
        return;
    const EListView v = view();
    QList<bool> &downs = m_sortDowns[int(v)];
    // Clicking the sorted column flips its direction. Clicking another column switches to it,
    // keeping that column's last direction, while Status and FileComment are always set to
    // descending. Example: moving from name to Status sorts Status descending.
    if (kind == m_sortKind[int(v)]) {
        downs[kind] = !downs.at(kind);
    } else {
        m_sortKind[int(v)] = kind;
        downs[ColumnKind::Status] = true;
        downs[ColumnKind::FileComment] = true;
    }
    m_list->ShowSortArrow(kind, downs.at(kind));
    // Remembers the focused row before sorting so the same record is selected again afterwards.
    RememberFocusedRow();
    Sort(kind, downs.at(kind));
    if (!SelectRememberedRow()) {
        const int rowCount = int(m_list->rows().size());
        // When the row cannot be found, the same position is selected, clamped to the last row.
        m_list->SelectRow(std::min(m_remembered.index, rowCount - 1));
    }
    m_list->setFocus();
}

// --- remembered row ---

void CFileListDialog::RememberRow(const CFileRecord &row)
{
    // A row is identified by kind, parent folder id and name, not by pointer, so the match
    // survives reloads that replace the records. A folder entry is keyed by its folder's parent
    // and name.
    m_remembered.set = true;
    m_remembered.isFolder = row.IsFolderEntry();
    m_remembered.folderId
        = row.IsFolderEntry() && row.folderItem ? row.folderItem->ParentId() : row.workspaceId;
    m_remembered.name
        = row.IsFolderEntry() && row.folderItem ? row.folderItem->name : row.FileName();
    m_remembered.index
        = int(std::max<qsizetype>(0, m_list->rows().indexOf(const_cast<CFileRecord *>(&row))));
}

void CFileListDialog::RememberFocusedRow()
{
    const int row = m_list->focusedRow();
    const CFileRecord *record = m_list->RecordAt(row);
    // With no focused record the memory is cleared, so SelectRememberedRow returns false
    // afterwards.
    if (!record) {
        m_remembered = {};
        return;
    }
    RememberRow(*record);
    // Keeps the focused row's position for OnHeaderClicked's fallback.
    m_remembered.index = row;
}

bool CFileListDialog::SelectRememberedRow()
{
    if (!m_remembered.set)
        return false;
    const QList<CFileRecord *> &rows = m_list->rows();
    for (int i = 0; i < rows.size(); ++i) {
        const CFileRecord *row = rows.at(i);
        // Uses the same key as RememberRow. The first matching row is selected.
        if (row->IsFolderEntry() != m_remembered.isFolder)
            continue;
        const QString name
            = row->IsFolderEntry() && row->folderItem ? row->folderItem->name : row->FileName();
        const qint32 folder = row->IsFolderEntry() && row->folderItem ? row->folderItem->ParentId()
                                                                      : row->workspaceId;
        if (folder == m_remembered.folderId && name == m_remembered.name) {
            m_list->SelectRow(i);
            return true;
        }
    }
    return false;
}

// --- refresh ---

void CFileListDialog::PostRefresh(bool rememberSelection, bool selectRemembered, QWidget *focus)
{
    // The latest call's flags and focus win. If a refresh is already queued, the arguments are
    // only stored and the queued one uses them.
    m_refreshRemember = rememberSelection;
    m_refreshSelect = selectRemembered;
    m_refreshFocus = focus;
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // m_refreshPosted stays true, so OnBusyEnd queues the refresh again with the stored
            // flags.
            if (IsBusy()) {
                // Held until the progress ends (OnBusyEnd posts it again).
                return;
            }
            m_refreshPosted = false;
            // Ctrl held at the moment the refresh runs also reloads the folder tree and file
            // types.
            RefreshNow(HeldModifiers() & Qt::ControlModifier);
        },
        Qt::QueuedConnection);
}

void CFileListDialog::OnBusyBegin() {}

void CFileListDialog::OnBusyEnd()
{
    // Queues again the refresh that was held back during the busy time.
    if (m_refreshPosted) {
        m_refreshPosted = false;
        PostRefresh(m_refreshRemember, m_refreshSelect, m_refreshFocus);
    }
}

void CFileListDialog::RefreshNow(bool withCtrl)
{
    // Guards against re-entry while the progress below lets events through.
    if (m_inRefresh)
        return;
    m_inRefresh = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_list->setUpdatesEnabled(false);
    // The focused row must be remembered before SetRows clears the list.
    if (m_refreshRemember)
        RememberFocusedRow();
    // The tree and the list are loaded again below while events go through: no row may
    // keep pointing at a file or folder record that goes.
    m_list->SetRows({});
    BeginProgress(m_offline ? 18207 : 18206, -1, Refocus::None);
    bool ok = false;
    if (withCtrl) {
        // The tree and the types again (the optional step of the refresh).
        if (m_system.workspaces())
            m_system.Forward(*m_system.workspaces(), [](CWorkspaceManager &m) { return m.Load(); });
        if (m_system.fileTypes())
            m_system.Forward(*m_system.fileTypes(), [](CFileTypeManager &m) { return m.Load(); });
    }
    LocatePage(m_refreshRemember, m_refreshSelect);
    ok = Reload();
    EndProgress(!ok);
    // Row 0 and the top are shown when no remembered row was asked for or none matches. After a
    // failed reload the selection is left as it is.
    if (ok && (!m_refreshSelect || !SelectRememberedRow())) {
        m_list->SelectRow(0);
        m_list->scrollToTop();
    }
    m_list->setUpdatesEnabled(true);
    if (m_refreshFocus)
        m_refreshFocus->setFocus();
    // Resets the one-shot flags to their defaults, so the next direct refresh remembers and
    // reselects.
    m_refreshRemember = true;
    m_refreshSelect = true;
    m_refreshFocus = nullptr;
    QApplication::restoreOverrideCursor();
    m_inRefresh = false;
    RequestCommandStates();
}

bool CFileListDialog::Reload()
{
    // A nested call returns false without fetching.
    if (m_inReload)
        return false;
    m_inReload = true;
    // attach is a local, so whatever it links to the progress handler lasts until Reload returns.
    CBizProgressAttach attach(m_system, progressHandler());
    // The fetch replaces the records the rows point at, and its progress lets events (a
    // paint, a screen reader's question) through meanwhile: the list lets go of them first.
    m_list->SetRows({});
    const bool ok = FetchFromSource();
    // The list is rebuilt even after a failed fetch, so it shows whatever records the managers
    // hold.
    RebuildList();
    m_inReload = false;
    return ok;
}

void CFileListDialog::LocatePage(bool remember, bool select)
{
    Q_UNUSED(remember)
    Q_UNUSED(select)
}

// --- send mode ---

void CFileListDialog::KeepSendModeFilter(bool entering)
{
    if (entering) {
        // Unless saveExitMode is set, text typed but not yet submitted is pulled from the edits
        // first, so it is part of the snapshot.
        if (!m_saveExitMode) {
            ReadFileSearchText();
            if (m_folderSearchActive)
                m_folderSearchText = m_folderSearch->text().trimmed();
        }
        m_sendSaved.saved = true;
        m_sendSaved.folderSearchText = m_folderSearchText;
        m_sendSaved.folderSearchActive = m_folderSearchActive;
        m_sendSaved.searchMode = m_searchMode;
        m_sendSaved.fileSearchText = m_fileSearchText;
        m_sendSaved.folderId = m_folderId;
        m_sendSaved.productFilter = m_productFilter;
        m_sendSaved.productLabel = m_productLabel;
        return;
    }
    // Restores only once: the saved flag is cleared, so a second leave does nothing. The edits are
    // refilled so they match the restored state.
    if (!m_sendSaved.saved)
        return;
    m_folderSearchText = m_sendSaved.folderSearchText;
    m_folderSearchActive = m_sendSaved.folderSearchActive;
    m_searchMode = m_sendSaved.searchMode;
    m_fileSearchText = m_sendSaved.fileSearchText;
    m_folderId = m_sendSaved.folderId;
    m_productFilter = m_sendSaved.productFilter;
    m_productLabel = m_sendSaved.productLabel;
    m_sendSaved.saved = false;
    ShowFileSearchText();
    m_folderSearch->setText(m_folderSearchActive ? m_folderSearchText : QString());
}

void CFileListDialog::EnterSendMode()
{
    if (m_sendMode)
        return;
    KeepSendModeFilter(true);
    // Send mode starts from no filters and an empty file search in search mode. PassesRowFilter
    // then keeps only the user's locked entries.
    m_folderSearchActive = false;
    m_folderSearchText.clear();
    m_folderSearch->clear();
    ClearFileSearchText();
    m_folderId = 0;
    m_productFilter = 0;
    m_searchMode = true;
    const int search = int(EListView::Search);
    m_sendSaved.sortChanged = false;
    // Forces the Search view to sort by Status descending, keeping the previous setting only when
    // it differed. Example: a Search view sorted by name saves name and Status's direction, and
    // LeaveSendMode puts them back.
    if (m_sortKind[search] != ColumnKind::Status || !m_sortDowns[search][ColumnKind::Status]) {
        m_sendSaved.sortChanged = true;
        m_sendSaved.searchSortKind = m_sortKind[search];
        m_sendSaved.searchStatusDown = m_sortDowns[search][ColumnKind::Status];
        m_sortKind[search] = ColumnKind::Status;
        m_sortDowns[search][ColumnKind::Status] = true;
    }
    m_sendMode = true;
    // sendMode is part of the column context, so the columns change.
    RebuildColumns(false);
    PostRefresh(false, false, m_list);
}

void CFileListDialog::LeaveSendMode(bool reload)
{
    if (!m_sendMode)
        return;
    // Taken before KeepSendModeFilter clears the saved flag.
    const bool restored = m_sendSaved.saved;
    KeepSendModeFilter(false);
    if (m_sendSaved.sortChanged) {
        const int search = int(EListView::Search);
        m_sortKind[search] = m_sendSaved.searchSortKind;
        m_sortDowns[search][ColumnKind::Status] = m_sendSaved.searchStatusDown;
        m_sendSaved.sortChanged = false;
    }
    m_sendMode = false;
    RebuildColumns(false);
    // With reload false the caller refreshes itself, as NavigateToFolder does.
    if (!reload)
        return;
    // Restored filters need a fresh fetch, which is queued. Without a snapshot the current records
    // are only filtered again.
    if (restored)
        PostRefresh(false, true, m_list);
    else
        RebuildList();
}

// --- closing ---

bool CFileListDialog::CanClose()
{
    // Pulls typed search texts into the fields so SaveSettings writes what the user sees.
    ReadFileSearchText();
    if (m_folderSearchActive)
        m_folderSearchText = m_folderSearch->text().trimmed();
    return true;
}

void CFileListDialog::CloseWindow()
{
    if (IsBusy())
        return;
    if (!CanClose())
        return;
    // Ends the dialog with result code 2.
    done(2);
}

void CFileListDialog::reject()
{
    // Esc and the window's close button both go through CloseWindow, so a close is ignored while
    // busy.
    CloseWindow();
}

// --- other commands ---

void CFileListDialog::OpenCacheFolderOf(const CFileRecord *row)
{
    CLocalFileManager *cache = nullptr;
    // The local file manager is reached through whichever system type m_system is. Without one
    // nothing opens.
    if (auto *local = dynamic_cast<CLocalSystem *>(&m_system))
        cache = local->localFiles();
    else if (auto *shared = dynamic_cast<CSharedSystem *>(&m_system))
        cache = shared->localSystem() ? shared->localSystem()->localFiles() : nullptr;
    if (!cache)
        return;
    QString path;
    if (row) {
        const qint32 folderId = row->folderItem ? row->folderItem->id : row->workspaceId;
        // For a folder row, the directory of a one-letter file name in that folder's cache. For a
        // file, the file's own cache path.
        path = row->folderItem ? QFileInfo(cache->CachePath(folderId, QStringLiteral("x"))).path()
                               : cache->CachePath(folderId, row->FileName());
        // Climbs at most four levels up to an existing path. Example: a missing cached file falls
        // back to its folder, then to that folder's parent.
        for (int up = 0; up < 4 && !path.isEmpty() && !QFileInfo::exists(path); ++up)
            path = QFileInfo(path).path();
    }
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = QFileInfo(cache->CachePath(std::max(0, m_folderId), QStringLiteral("x"))).path();
    if (!QFileInfo::exists(path))
        path = DataPath();
    // isDir tells the shell whether to open the folder itself or point at the file.
    ShowInExplorer(path, QFileInfo(path).isDir());
}

void CFileListDialog::PastePath()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty()) {
        ShowWarningMessage(18369);
        return;
    }
    CWorkspaceRecord *found = nullptr;
    if (CWorkspaceManager *folders = m_system.workspaces()) {
        // Backslashes become '/', trailing slashes are dropped, and the comparison ignores case.
        // Example: "Sales\Plans\" matches the folder shown as "sales/plans". The first match wins.
        QString wanted = text;
        wanted.replace(u'\\', u'/');
        while (wanted.endsWith(u'/'))
            wanted.chop(1);
        const CWorkspaceList &list = folders->list();
        for (qsizetype i = 0; i < list.size() && !found; ++i)
            if (list.At(i)->DisplayPath().compare(wanted, Qt::CaseInsensitive) == 0)
                found = list.At(i);
    }
    if (!found) {
        // Text over 100 characters is cut to 100 in the warning.
        const QString shown = text.size() > 100 ? text.left(100) + QStringLiteral(" . . . ") : text;
        ShowWarningMessage(18370, shown);
        return;
    }
    NavigateToFolder(found->id, false);
}

void CFileListDialog::CopyComboPath()
{
    const CWorkspaceRecord *folder = CurrentFolder();
    if (folder)
        QGuiApplication::clipboard()->setText(folder->DisplayPath());
}

int CFileListDialog::ListContextMenu(const QList<CFileRecord *> &, int, int, const QPoint &)
{
    return 0;
}

void CFileListDialog::ShowListMenu(const QPoint &globalPos)
{
    if (IsBusy())
        return;
    const QList<CFileRecord *> rows = m_list->selectedRecords();
    int folders = 0;
    for (const CFileRecord *row : rows)
        folders += row->IsFolderEntry() ? 1 : 0;
    // Passes the counts of folder and file entries among the selection. A non-zero command is run
    // on a zero timer, after the menu and its event handling have finished.
    const int command = ListContextMenu(rows, folders, int(rows.size()) - folders, globalPos);
    if (command != 0)
        QTimer::singleShot(0, this, [this, command] { OnCommand(command); });
}

QPoint CFileListDialog::KeyboardMenuPosition() const
{
    // Below the first selected row, from its left edge; the list's corner when none shows.
    const QList<int> rows = m_list->selectedRowNumbers();
    QPoint at(0, 0);
    if (!rows.isEmpty()) {
        const QRect cell = m_list->visualRect(m_list->model()->index(rows.first(), 0));
        if (cell.isValid() && m_list->viewport()->rect().intersects(cell))
            at = cell.bottomLeft();
    }
    return m_list->viewport()->mapToGlobal(at);
}

void CFileListDialog::FolderComboMenu(const QPoint &globalPos)
{
    Q_UNUSED(globalPos)
    OpenFolderComboMenu();
}

void CFileListDialog::OpenFolderComboMenu(const std::function<QAction *(QMenu &)> &given)
{
    // A chooser, given or stored in m_menuChooser, picks an action instead of showing the popup.
    // Only an enabled action counts.
    const std::function<QAction *(QMenu &)> &chooser = given ? given : m_menuChooser;
    if (IsBusy())
        return;
    CBizMenu menu(this);
    // Copying needs a real folder (id above 0).
    menu.AddItem(LoadString(5155), MainId::CopyComboPath, BizIcon::Copy, m_folderId > 0);
    menu.AddItem(LoadString(5175), MainId::PasteComboPath);
    int command = 0;
    if (chooser) {
        QAction *chosen = chooser(*menu.menu());
        command = chosen && chosen->isEnabled() ? CBizMenu::CommandOf(chosen) : 0;
    } else {
        command = menu.Exec(m_combo->mapToGlobal(QPoint(0, m_combo->height())));
    }
    if (command != 0)
        OnCommand(command);
}

void CFileListDialog::OpenProductFilter(const std::function<QAction *(QMenu &)> &given)
{
    const std::function<QAction *(QMenu &)> &chooser = given ? given : m_menuChooser;
    if (IsBusy())
        return;
    CBizMenu menu(this);
    // Command 1 is the all-products entry. Each usable type gets the next number from 2, mapped
    // back through ids. Example: types 40, 41 and 57 get commands 2, 3 and 4, so choosing 4 sets
    // the filter to 57.
    menu.AddCheckItem(kAllProducts, 1, m_productFilter == 0);
    QHash<int, qint32> ids;
    int next = 2;
    if (CFileTypeManager *types = m_system.fileTypes()) {
        const CFileTypeList &list = types->usableList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const CFileTypeRecord *type = list.At(i);
            QAction *item = menu.AddCheckItem(type->name, next, type->id == m_productFilter);
            item->setIcon(CBizImageList::Instance().FileTypeIcon(type->ext));
            ids.insert(next++, type->id);
        }
    }
    int command = 0;
    if (chooser) {
        QAction *chosen = chooser(*menu.menu());
        command = chosen ? CBizMenu::CommandOf(chosen) : 0;
    } else {
        command = menu.Exec(m_productButton->mapToGlobal(QPoint(0, m_productButton->height())));
    }
    if (command == 0)
        return;
    const qint32 typeId = command == 1 ? 0 : ids.value(command);
    // Choosing the product already active changes nothing and skips the reload.
    if (typeId == m_productFilter)
        return;
    m_productFilter = typeId;
    m_productLabel.clear();
    m_productExt.clear();
    if (typeId != 0) {
        // ids only has entries when a type manager existed while the menu was built, so command
        // 1's type id 0 never reaches this line.
        const CFileTypeRecord *type = m_system.fileTypes()->FindById(typeId);
        m_productLabel = type ? type->name : QString();
        m_productExt = type ? type->ext : QString();
        SetTip(m_productButton,
               LoadString(18289) + QStringLiteral("（%1を選択中）").arg(m_productLabel));
    } else {
        SetTip(m_productButton, LoadString(18289));
    }
    // Only a refilter: the records already loaded are kept.
    ReapplyFilter();
}

void CFileListDialog::ToggleDisplayOption(int command)
{
    for (const SOptionKey &option : kOptionKeys) {
        if (option.command == command) {
            m_options.*option.field = !(m_options.*option.field);
            // Widths are reset, except the favourites view's, because the visible column set
            // changes.
            RebuildColumns(true);
            return;
        }
    }
}

void CFileListDialog::SetTheme(int command)
{
    for (const SThemeColour &theme : ThemeColours()) {
        if (theme.command != command)
            continue;
        SetThemeColour(QColor(theme.r, theme.g, theme.b));
        if (CBizApp *app = CBizApp::instance()) {
            // Written at once: the colour stays even if the program ends abnormally later.
            app->WriteProfileString(
                QString(), QStringLiteral("backgroundColor"),
                QStringLiteral("%1,%2,%3").arg(theme.r).arg(theme.g).arg(theme.b));
            app->SyncProfile();
        }
        update();
        return;
    }
}

void CFileListDialog::OpenMainMenu(const std::function<QAction *(QMenu &)> &given)
{
    const std::function<QAction *(QMenu &)> &chooser = given ? given : m_menuChooser;
    Q_UNUSED(chooser)
}

void CFileListDialog::PrepareSystemMenu(QMenu &menu)
{
    // Support mode adds four items. Otherwise, holding Shift and Ctrl when the menu is prepared
    // adds only the data folder item. Each action's data is the numeric id that OnCommand's cases
    // 16 to 240 map back to commands.
    const bool support = IsSupportMode();
    const bool shiftCtrl = (HeldModifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
                           == (Qt::ShiftModifier | Qt::ControlModifier);
    auto add = [&](int command, int id) {
        QAction *action = menu.addAction(SCommandString::MenuTextOf(command));
        action->setData(id);
    };
    if (support) {
        add(MainId::OpenDataFolder, 80);
        add(MainId::OpenCacheFolder, 96);
        add(MainId::CommandLine, 240);
        add(MainId::Paging, 208);
    } else if (shiftCtrl) {
        add(MainId::OpenDataFolder, 80);
    }
    menu.addSeparator();
    add(MainId::Version, 16);
    // The base class adds its own items after this dialog's.
    CBizProgressDialog::PrepareSystemMenu(menu);
}

int CFileListDialog::EnterCommandFor(QWidget *focused) const
{
    // What plain Enter means in each focused widget. Zero lets HandleEnter fall back to pressing a
    // focused button.
    if (focused == m_list)
        return MainId::Open;
    if (focused == m_fileSearch)
        return MainId::FileSearchStart;
    if (focused == m_folderSearch)
        return MainId::FolderSearchToggle;
    return 0;
}

bool CFileListDialog::OnListKey(int key, Qt::KeyboardModifiers modifiers)
{
    // While busy every key is reported as handled, so the list ignores keys.
    if (IsBusy())
        return true;
    switch (key) {
    case Qt::Key_Backspace:
        // In favourites, Backspace sends FavoritesView instead of going to a parent folder.
        if (m_folderId == -1) {
            OnCommand(MainId::FavoritesView);
            return true;
        }
        OnBackspace();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Shift or Alt with Enter is left for its accelerators.
        if (modifiers & (Qt::ShiftModifier | Qt::AltModifier))
            return false;
        const QList<CFileRecord *> rows = m_list->selectedRecords();
        // A single selected folder entry is entered instead of opened.
        if (rows.size() == 1 && rows.first()->folderItem) {
            NavigateToFolder(rows.first()->folderItem->id, false);
            return true;
        }
        OnCommand(MainId::Open);
        return true;
    }
    default:
        return false;
    }
}

void CFileListDialog::OnRowDoubleClicked(int row, int kind, bool ctrl)
{
    if (IsBusy())
        return;
    const CFileRecord *record = m_list->RecordAt(row);
    if (!record)
        return;
    // Double-clicking a folder row enters it.
    if (record->folderItem) {
        NavigateToFolder(record->folderItem->id, false);
        return;
    }
    // In search mode, Ctrl+double-click on the folder column goes to the file's folder and selects
    // the file there.
    if (m_searchMode && ctrl && kind == ColumnKind::FolderName && record->workspaceId > 0) {
        RememberRow(*record);
        NavigateToFolder(record->workspaceId, true);
        return;
    }
    if (m_openButton->isEnabled())
        OnCommand(MainId::Open);
}

void CFileListDialog::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier alone still counts as plain, so keypad Enter behaves like Return.
    const bool plain
        = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        event->accept();
        HandleEnter(QApplication::focusWidget());
        return;
    }
    if (event->key() == Qt::Key_Escape && plain && !IsBusy()) {
        // Esc ends a file search first. A folder search is ended only when no file search runs. In
        // send mode Esc goes on to the base class.
        if (m_searchMode && !m_sendMode) {
            event->accept();
            OnCommand(MainId::FileSearchEnd);
            return;
        }
        if (m_folderSearchActive && !m_searchMode) {
            event->accept();
            SetFolderSearch(false, true);
            return;
        }
    }
    CBizProgressDialog::keyPressEvent(event);
}

void CFileListDialog::HandleEnter(QWidget *focused)
{
    if (IsBusy())
        return;
    const int command = EnterCommandFor(focused);
    if (command != 0) {
        OnCommand(command);
        return;
    }
    // A focused button is pressed, as a dialog's buttons are. Anywhere else Enter does
    // nothing: closing starts the exit check, which without its question sends every
    // unsent edit, and one stray key must never publish unfinished work. The window closes
    // only by its close button, Alt+F4 or Esc with its question.
    if (auto *button = qobject_cast<QAbstractButton *>(focused)) {
        // Checkable buttons are not toggled by Enter.
        if (!button->isCheckable() && button->isEnabled())
            button->click();
    }
}

bool CFileListDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Alt pressed and released alone opens the main menu, as the keyboard menu would.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this) {
            // Each key press sets the flag, true only for Alt itself and not for a repeat. Any
            // other key press, a shortcut override or a mouse press clears it. A release of Alt
            // with the flag still set opens the main menu.
            m_altAlone = key->key() == Qt::Key_Alt && !key->isAutoRepeat();
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
                && (qobject_cast<QLineEdit *>(widget) || widget == m_list)) {
                // Edits would swallow Enter; the window's per-focus command decides.
                if (widget != m_list) {
                    HandleEnter(widget);
                    return true;
                }
            }
        }
    } else if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this && key->key() == Qt::Key_Alt && m_altAlone
            && !key->isAutoRepeat()) {
            m_altAlone = false;
            if (!IsBusy())
                QTimer::singleShot(0, this, [this] { OnCommand(MainId::MainMenu); });
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        // A key that becomes a shortcut (Alt+Left) never arrives as a key press.
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Alt)
            m_altAlone = false;
    } else if (event->type() == QEvent::MouseButtonPress) {
        m_altAlone = false;
    } else if (event->type() == QEvent::FocusIn && watched == m_fileSearch) {
        // Gaining focus in the file search refreshes the command states.
        RequestCommandStates();
    }
    return CBizProgressDialog::eventFilter(watched, event);
}

void CFileListDialog::OnCommand(int command)
{
    const bool busy = IsBusy();
    // While busy only ResetSize passes, so the window can still be brought back on screen.
    if (busy && command != MainId::ResetSize)
        return;
    switch (command) {
    case MainId::Close:
        CloseWindow();
        return;
    case MainId::ParentFolder:
        OnBackspace();
        return;
    case MainId::Refresh:
        m_refreshFocus = m_list;
        RefreshNow(HeldModifiers() & Qt::ControlModifier);
        return;
    case MainId::FocusFileSearch:
        if (m_folderId != -1)
            m_fileSearch->setFocus();
        return;
    case MainId::FileSearchStart: {
        // Guards against a second start while a search is reloading.
        if (m_inSearch)
            return;
        ReadFileSearchText();
        // Returns early when the search text is empty and the start button is disabled.
        if (m_fileSearchText.isEmpty() && !m_fileSearchStart->isEnabled())
            return;
        m_inSearch = true;
        // A search already running, or send mode, only fetches again. A new search switches to the
        // Search view, resets its sort to kind 0 and refreshes at once.
        if (m_searchMode || m_sendMode) {
            RunSearch(nullptr);
        } else {
            m_searchMode = true;
            m_sortKind[int(EListView::Search)] = 0;
            RebuildColumns(false);
            m_refreshFocus = m_list;
            RefreshNow(false);
            m_list->setFocus();
        }
        m_inSearch = false;
        return;
    }
    case MainId::FileSearchEnd:
        // In send mode the first press clears a typed search and refreshes, and a press with an
        // empty search leaves send mode.
        if (m_sendMode) {
            if (!m_fileSearch->text().trimmed().isEmpty()) {
                ClearFileSearchText();
                PostRefresh(false, true, m_list);
            } else {
                LeaveSendMode();
            }
            return;
        }
        if (m_searchMode) {
            m_searchMode = false;
            ClearFileSearchText();
            if (m_folderSearchActive)
                SetFolderSearch(false, false);
            RebuildColumns(false);
            PostRefresh(false, true, m_list);
        }
        return;
    case MainId::FolderSearchKey:
        if (m_searchMode)
            return;
        // The key switches an active folder search off, or otherwise moves focus to the edit.
        if (m_folderSearchActive)
            OnCommand(MainId::FolderSearchToggle);
        else
            m_folderSearch->setFocus();
        return;
    case MainId::FolderSearchToggle:
        if (m_searchMode || m_sendMode)
            return;
        // A folder search with no text is never started.
        if (!m_folderSearchActive && m_folderSearch->text().trimmed().isEmpty())
            return;
        SetFolderSearch(!m_folderSearchActive, true);
        return;
    case MainId::ProductFilter:
        OpenProductFilter();
        return;
    case MainId::FocusList:
        m_list->setFocus();
        return;
    case MainId::FocusCombo:
        m_combo->setFocus();
        return;
    case MainId::MainMenu:
        OpenMainMenu();
        return;
    case MainId::ListMenuKey:
        ShowListMenu(KeyboardMenuPosition());
        return;
    case MainId::ButtonStrip:
        m_showButton = !m_showButton;
        ApplyButtonColumn();
        // The columns are laid out again for the width the button column freed or took.
        RebuildColumns(false);
        return;
    case MainId::CopyComboPath:
        CopyComboPath();
        return;
    case MainId::PasteComboPath:
        PastePath();
        return;
    case MainId::OpenRowFolder: {
        const QList<CFileRecord *> rows = m_list->selectedRecords();
        if (rows.isEmpty())
            return;
        const CFileRecord *row = rows.first();
        // A folder entry's target is that folder. A file's target is its own folder, and the file
        // is remembered so it is selected after the move.
        const qint32 target = row->folderItem ? row->folderItem->id : row->workspaceId;
        RememberRow(*row);
        if (target > 0)
            NavigateToFolder(target, true);
        return;
    }
    case MainId::OpenDataFolder:
        ShowInExplorer(DataPath(), true);
        return;
    case MainId::OpenCacheFolder: {
        const QList<CFileRecord *> rows = m_list->selectedRecords();
        OpenCacheFolderOf(rows.isEmpty() ? nullptr : rows.first());
        return;
    }
    case MainId::Version: {
        // The version dialog gets the main system when m_system provides one, and null otherwise.
        auto *owned = dynamic_cast<CHasMainSystem *>(&m_system);
        CVersionInfoDialog dialog(owned ? owned->mainSystem() : nullptr, this);
        RunModal(dialog);
        return;
    }
    case MainId::ConfirmOnExit:
        m_confirmOnExit = !m_confirmOnExit;
        return;
    case MainId::ResetSize:
        ResetWindowSize();
        return;
    // The system menu's item ids.
    case 16:
        OnCommand(MainId::Version);
        return;
    case 80:
        OnCommand(MainId::OpenDataFolder);
        return;
    case 96:
        OnCommand(MainId::OpenCacheFolder);
        return;
    case 208:
        OnCommand(MainId::Paging);
        return;
    case 240:
        OnCommand(MainId::CommandLine);
        return;
    default:
        break;
    }
    if (command >= MainId::ThemeFirst && command <= MainId::ThemeLast) {
        SetTheme(command);
        return;
    }
    for (const SOptionKey &option : kOptionKeys) {
        if (option.command == command) {
            ToggleDisplayOption(command);
            return;
        }
    }
    // Anything this class does not handle, including the bare numeric accelerator ids, goes to the
    // base class.
    CBizProgressDialog::OnCommand(command);
}

void CFileListDialog::UpdateCommandStates()
{
    const bool busy = IsBusy();
    const bool searchOrSend = m_searchMode || m_sendMode;
    // While busy nothing is changed, so enabled states stay as they were.
    auto enable = [busy](QWidget *control, bool on) {
        if (control && !busy)
            control->setEnabled(on);
    };
    enable(m_parentButton, m_folderId > 0);
    enable(m_folderSearch, !searchOrSend && !m_folderSearchActive);
    enable(m_folderSearchButton,
           !searchOrSend && (m_folderSearchActive || !m_folderSearch->text().trimmed().isEmpty()));
    // Ending a search makes sense only in a search or send mode and outside favourites. Favourites
    // also disables the file search edit.
    enable(m_fileSearchEnd, searchOrSend && m_folderId != -1);
    enable(m_fileSearch, m_folderId != -1);
    enable(m_fileSearchStart, !m_fileSearch->text().trimmed().isEmpty());
    enable(m_openButton, CanOpen());
    // In send mode with an empty search, the end button's next press leaves send mode, and its tip
    // says so.
    if (m_sendMode && m_fileSearch->text().trimmed().isEmpty())
        SetTip(m_fileSearchEnd, LoadString(18280));
    else
        SetTip(m_fileSearchEnd, LoadString(18282));
}

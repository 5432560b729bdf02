/*
 * Builds and runs the bulk download settings dialog. It lays out the destination folder, a history
 * of past runs, the folder naming choice and the timer and repetition controls, fills them from
 * the bulk download manager's stored settings, and stores the user's choice back through that
 * manager. The constructor loads and shows the settings; OnInitDialog then either rejects the
 * dialog when loading failed or fills the history from the log manager. Toggles of the check boxes
 * and radios and history changes request UpdateCommandStates, which enables each control from the
 * state of those it depends on. SettingsOfControls reads the controls back, Validate checks them
 * and Start saves them, accepting the dialog only after a successful save.
 */
#include "BulkDownloadDialog.h"

#include "ui/toolkit/CompleteDialogs.h"
#include "ui/toolkit/Pickers.h"

#include "account/LoginManager.h"
#include "account/UserRecord.h"
#include "app/SharedGuiSystem.h"
#include "bulk/BulkDownloadManager.h"
#include "core/AppState.h"
#include "core/FileSystem.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Category of the log line that Start writes once the settings are stored.
Q_LOGGING_CATEGORY(lcBulkDialog, "velquor.ui.bulk")

namespace {

// What a run adds below the chosen folder at most: the run folder ("download.vqr" or a dated
// name) and the log's name with its counts.
constexpr int kRunFolderAllowance = 58;
// Each history item carries its log's path under this role, apart from the displayed text;
// SelectedLog reads it back.
constexpr int kHistoryPathRole = Qt::UserRole + 1;
// Message id shown by the constructor when the manager reports its settings file damaged.
constexpr int kBulkSettingsReset = 90051;

const QString kPickerPrompt = QStringLiteral("ダウンロード先のフォルダを選択してください");
const QString kHint = QStringLiteral("\n「保存先フォルダ」、「保存方法」を選択してください。"
                                     "タイマーをセットし繰り返すこともできます。");

// The face that stands for "ＭＳ ゴシック": a fixed-pitch Japanese face, so the history's
// counts line up.
QFont HistoryFont()
{
    // Falls back to the system's fixed-pitch face when this family is not installed, so the
    // columns still align.
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
    if (!QFontDatabase::hasFamily(font.family()))
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

// An id of 0 or less leaves the label without an object name; the buddy receives focus when the
// label's mnemonic is used.
QLabel *Label(QWidget *parent, int id, const QString &text, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, parent);
    if (id > 0)
        label->setObjectName(QString::number(id));
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// The object name is the control's numeric id, so each control can be looked up by the id it is
// listed under in the header's enum.
template<typename T>
T *Named(T *control, int id, const QString &accessibleName)
{
    control->setObjectName(QString::number(id));
    control->setAccessibleName(accessibleName);
    return control;
}

// Each item's data holds its int value, which is what SelectValue and SelectedValue look up and
// read, independent of the shown text.
QComboBox *Combo(QWidget *parent, int id, const QString &name,
                 const QList<QPair<QString, int>> &items)
{
    auto *combo = Named(new QComboBox(parent), id, name);
    for (const auto &item : items)
        combo->addItem(item.first, item.second);
    return combo;
}

// Inclusive range, one item per value; for example Numbered("%02d分", 0, 59) gives 60 items "00分" …
// "59分" with values 0 … 59.
QList<QPair<QString, int>> Numbered(const QString &format, int from, int to)
{
    QList<QPair<QString, int>> items;
    for (int value = from; value <= to; ++value)
        items.append({QString::asprintf(format.toUtf8().constData(), value), value});
    return items;
}

// The combo's item of the value, or none (-1) when the list does not offer it.
void SelectValue(QComboBox *combo, int value)
{
    combo->setCurrentIndex(combo->findData(value));
}

// A combo without a current item yields -1, so a value the list did not offer is stored as -1.
int SelectedValue(const QComboBox *combo)
{
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

} // namespace

// Support mode offers all 24 hours; otherwise only 0–5 and 20–23, ten items in all.
QList<QPair<QString, int>> CBulkDownloadDialog::HourChoices(bool supportMode)
{
    if (supportMode)
        return Numbered(QStringLiteral("%02d時"), 0, 23);
    QList<QPair<QString, int>> items;
    for (int hour : {0, 1, 2, 3, 4, 5, 20, 21, 22, 23})
        items.append({QString::asprintf("%02d時", hour), hour});
    return items;
}

// "%2d" pads single digits with a space (" 1日"), so the day column lines up. Outside support mode
// eleven days are offered; both modes end with 末日.
QList<QPair<QString, int>> CBulkDownloadDialog::DayChoices(bool supportMode)
{
    QList<QPair<QString, int>> items;
    if (supportMode) {
        items = Numbered(QStringLiteral("%2d日"), 1, 30);
    } else {
        for (int day : {1, 5, 6, 10, 11, 15, 16, 20, 21, 25, 26})
            items.append({QString::asprintf("%2d日", day), day});
    }
    items.append({QStringLiteral("末日"), CBulkDownloadConfigRecord::LastDayOfMonth});
    return items;
}

// BuildControls must run before ShowSettings, which writes into the controls. Without a manager,
// or when loading fails, m_loaded stays false and OnInitDialog rejects the dialog.
CBulkDownloadDialog::CBulkDownloadDialog(CSharedGuiSystem &system, const QString &initialFolder,
                                         QWidget *parent)
    : CBizDialog(CommandId, parent)
    , m_system(system)
    , m_initialFolder(initialFolder)
{
    BuildControls();
    CBulkDownloadConfigRecord settings;
    if (CBulkDownloadManager *bulk = manager()) {
        m_loaded = bulk->LoadBulkSettings();
        if (bulk->settingsDamaged())
            ShowWarningMessage(kBulkSettingsReset, CBulkDownloadManager::SettingsFileName());
        settings = bulk->settings();
    }
    ShowSettings(settings);
    SetDesignedSize(QSize(450, 240), false);
}

CBulkDownloadDialog::~CBulkDownloadDialog() = default;

// Null when there is no main system; every caller checks for it.
CBulkDownloadManager *CBulkDownloadDialog::manager() const
{
    return m_system.mainSystem() ? m_system.mainSystem()->bulkDownload() : nullptr;
}

QString CBulkDownloadDialog::folder() const
{
    return m_folder->text();
}

void CBulkDownloadDialog::BuildControls()
{
    // Read once: the hour and day lists and the visibility of the minute and second combos are
    // fixed for the dialog's lifetime.
    const bool support = IsSupportMode();
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    // Where the runs go.
    m_folder = Named(new QLineEdit(this), FolderEdit, QStringLiteral("保存先フォルダ"));
    // Read-only, so the folder changes only through Browse, which refills the history to match it.
    m_folder->setReadOnly(true);
    m_folder->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(Label(this, FolderLabel, QStringLiteral("保存先フォルダ:"), m_folder), 0, 0);
    grid->addWidget(m_folder, 0, 1);
    auto *browse = Named(new QPushButton(QStringLiteral("参照"), this), BrowseButton,
                         QStringLiteral("参照"));
    // Keeps Enter going to the default 開始 button instead of the button that has focus.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] { OnCommand(BrowseButton); });
    grid->addWidget(browse, 0, 2);

    // The runs found there.
    m_history = Named(new QListWidget(this), HistoryList, QStringLiteral("履歴"));
    m_history->setFont(HistoryFont());
    m_history->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_history, &QListWidget::currentRowChanged, this, [this] { RequestCommandStates(); });
    connect(m_history, &QListWidget::itemSelectionChanged, this,
            [this] { RequestCommandStates(); });
    // Double-click acts like ログを見る on the clicked (and now current) run.
    connect(m_history, &QListWidget::itemDoubleClicked, this, [this] { OnCommand(ViewLogButton); });
    grid->addWidget(Label(this, HistoryLabel, QStringLiteral("履歴:"), m_history), 1, 0,
                    Qt::AlignTop);
    grid->addWidget(m_history, 1, 1);
    auto *logButtons = new QVBoxLayout;
    m_viewLog = Named(new QPushButton(QStringLiteral("ログを見る"), this), ViewLogButton,
                      QStringLiteral("ログを見る"));
    m_openFolder = Named(new QPushButton(QStringLiteral("フォルダを開く"), this), OpenFolderButton,
                         QStringLiteral("フォルダを開く"));
    for (QPushButton *button : {m_viewLog, m_openFolder}) {
        button->setAutoDefault(false);
        logButtons->addWidget(button);
    }
    logButtons->addStretch(1);
    connect(m_viewLog, &QPushButton::clicked, this, [this] { OnCommand(ViewLogButton); });
    connect(m_openFolder, &QPushButton::clicked, this, [this] { OnCommand(OpenFolderButton); });
    grid->addLayout(logButtons, 1, 2);

    // How run folders are named.
    auto *method = new QHBoxLayout;
    m_overwrite = Named(new QRadioButton(QStringLiteral("上書き保存"), this), OverwriteRadio,
                        QStringLiteral("上書き保存"));
    m_dated = Named(
        new QRadioButton(QStringLiteral("新たにフォルダを作成  （日付毎にフォルダが作成されます）"),
                         this),
        DatedRadio, QStringLiteral("新たにフォルダを作成"));
    // All four radios share the same parent, so without the two groups they would be one exclusive
    // set; each group makes its own pair exclusive.
    auto *methodGroup = new QButtonGroup(this);
    methodGroup->addButton(m_overwrite);
    methodGroup->addButton(m_dated);
    method->addWidget(m_overwrite);
    method->addSpacing(16);
    method->addWidget(m_dated);
    method->addStretch(1);
    grid->addWidget(Label(this, MethodLabel, QStringLiteral("保存方法:"), m_overwrite), 2, 0);
    grid->addLayout(method, 2, 1, 1, 2);

    // A one-pixel coloured line separating the destination part from the timer part.
    auto *rule = new QFrame(this);
    rule->setObjectName(QString::number(Rule));
    rule->setFrameShape(QFrame::NoFrame);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    rule->setStyleSheet(QStringLiteral("background: rgb(160,170,190);"));
    grid->addWidget(rule, 3, 0, 1, 3);

    // The timer.
    auto *timerRow = new QHBoxLayout;
    m_timer = Named(new QCheckBox(QStringLiteral("タイマーで開始"), this), TimerCheck,
                    QStringLiteral("タイマーで開始"));
    m_hour = Combo(this, HourCombo, QStringLiteral("開始時刻（時）"), HourChoices(support));
    m_minute = Combo(this, MinuteCombo, QStringLiteral("開始時刻（分）"),
                     Numbered(QStringLiteral("%02d分"), 0, 59));
    m_second = Combo(this, SecondCombo, QStringLiteral("開始時刻（秒）"),
                     Numbered(QStringLiteral("%02d秒"), 0, 59));
    // Hidden outside support mode but still filled and set from the settings, so their stored
    // values are read back unchanged.
    m_minute->setVisible(support);
    m_second->setVisible(support);
    timerRow->addWidget(m_timer);
    timerRow->addSpacing(12);
    timerRow->addWidget(m_hour);
    timerRow->addWidget(m_minute);
    timerRow->addWidget(m_second);
    timerRow->addStretch(1);
    grid->addLayout(timerRow, 4, 0, 1, 3);

    auto *repeatRow = new QHBoxLayout;
    m_repeat = Named(new QCheckBox(QStringLiteral("繰り返す"), this), RepeatCheck,
                     QStringLiteral("繰り返す"));
    m_monthly = Named(new QRadioButton(QStringLiteral("毎月"), this), MonthlyRadio,
                      QStringLiteral("毎月"));
    m_weekly = Named(new QRadioButton(QStringLiteral("毎週"), this), WeeklyRadio,
                     QStringLiteral("毎週"));
    auto *kindGroup = new QButtonGroup(this);
    kindGroup->addButton(m_monthly);
    kindGroup->addButton(m_weekly);
    m_day = Combo(this, DayCombo, QStringLiteral("毎月の日"), DayChoices(support));
    repeatRow->addSpacing(20);
    repeatRow->addWidget(m_repeat);
    repeatRow->addSpacing(12);
    repeatRow->addWidget(m_monthly);
    repeatRow->addWidget(m_day);
    repeatRow->addSpacing(16);
    repeatRow->addWidget(m_weekly);
    // Monday first, as a calendar of the office reads; Sunday (21365) last.
    const QStringList dayNames
        = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
           QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土")};
    // m_weekdays is indexed Sunday (0) to Saturday (6) with ids SundayCheck + index, matching
    // settings.weekdays; only the layout order differs.
    for (int day = 0; day < 7; ++day) {
        auto *box = Named(new QCheckBox(dayNames.at(day), this), SundayCheck + day,
                          dayNames.at(day) + QStringLiteral("曜日"));
        m_weekdays.append(box);
        connect(box, &QCheckBox::toggled, this, [this] { RequestCommandStates(); });
    }
    for (int day = 1; day <= 7; ++day)
        repeatRow->addWidget(m_weekdays.at(day % 7));
    repeatRow->addStretch(1);
    grid->addLayout(repeatRow, 5, 0, 1, 3);

    // The weekday boxes were connected in their own loop above; these are the remaining toggles
    // that change which controls are enabled.
    for (QAbstractButton *button :
         QList<QAbstractButton *>{m_timer, m_repeat, m_monthly, m_weekly, m_overwrite, m_dated})
        connect(button, &QAbstractButton::toggled, this, [this] { RequestCommandStates(); });

    auto *hint = new QLabel(kHint, this);
    hint->setWordWrap(true);
    // kHint begins with a line break for spacing; the accessible name leaves it out.
    hint->setAccessibleName(kHint.trimmed());
    grid->addWidget(hint, 6, 0, 1, 3);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok
        = Named(new QPushButton(QStringLiteral("開始"), this), OkButton, QStringLiteral("開始"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnCommand(OkButton); });
    auto *cancel = Named(new QPushButton(QStringLiteral("キャンセル"), this), CancelButton,
                         QStringLiteral("キャンセル"));
    cancel->setAutoDefault(false);
    // Cancel rejects directly, without validation or storing anything.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 7, 0, 1, 3);

    // The folder column and the history row take all extra space when the dialog is resized.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
}

void CBulkDownloadDialog::ShowSettings(const CBulkDownloadConfigRecord &settings)
{
    // An empty stored destination falls back to the folder passed to the constructor.
    m_folder->setText(settings.destinationRoot.isEmpty() ? m_initialFolder
                                                         : settings.destinationRoot);
    (settings.datedFolders ? m_dated : m_overwrite)->setChecked(true);
    m_timer->setChecked(settings.timerEnabled != 0);
    // A stored value the current list does not offer (such as an hour outside the non-support
    // hours) leaves the combo unselected.
    SelectValue(m_hour, settings.hour);
    SelectValue(m_minute, settings.minute);
    SelectValue(m_second, settings.second);
    m_repeat->setChecked(settings.repeat != 0);
    (settings.repeatKind == CBulkDownloadConfigRecord::Weekly ? m_weekly : m_monthly)
        ->setChecked(true);
    SelectValue(m_day, settings.dayOfMonth);
    for (int day = 0; day < 7; ++day)
        m_weekdays.at(day)->setChecked(settings.weekdays.at(size_t(day)) != 0);
}

// Reads every control whatever its enabled state, so a checked but disabled repeat box is still
// carried in the record; Validate accounts for that.
CBulkDownloadConfigRecord CBulkDownloadDialog::SettingsOfControls() const
{
    CBulkDownloadConfigRecord settings;
    settings.destinationRoot = m_folder->text();
    settings.datedFolders = m_dated->isChecked() ? 1 : 0;
    settings.timerEnabled = m_timer->isChecked() ? 1 : 0;
    settings.hour = SelectedValue(m_hour);
    settings.minute = SelectedValue(m_minute);
    settings.second = SelectedValue(m_second);
    settings.repeat = m_repeat->isChecked() ? 1 : 0;
    settings.repeatKind = m_weekly->isChecked() ? CBulkDownloadConfigRecord::Weekly
                                                : CBulkDownloadConfigRecord::Monthly;
    settings.dayOfMonth = SelectedValue(m_day);
    for (int day = 0; day < 7; ++day)
        settings.weekdays.at(size_t(day)) = m_weekdays.at(day)->isChecked() ? 1 : 0;
    return settings;
}

void CBulkDownloadDialog::OnInitDialog()
{
    CBizDialog::OnInitDialog();
    // The dialog is rejected from the event loop on its next turn, after initialisation has
    // returned, rather than in the middle of it.
    if (!m_loaded) {
        // The settings could not be read (shown): nothing here could be trusted.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    FillHistory();
    if (m_history->count() > 0)
        m_history->setFocus();
    RequestCommandStates();
}

void CBulkDownloadDialog::UpdateCommandStates()
{
    // The enabling chain: repeat counts only with the timer on; the day combo needs monthly and
    // the weekday boxes need weekly, both within an active repeat. With the timer off, every
    // repetition control is disabled while keeping its state.
    const bool timer = m_timer->isChecked();
    const bool repeat = timer && m_repeat->isChecked();
    m_hour->setEnabled(timer);
    m_minute->setEnabled(timer);
    m_second->setEnabled(timer);
    m_repeat->setEnabled(timer);
    m_monthly->setEnabled(repeat);
    m_weekly->setEnabled(repeat);
    m_day->setEnabled(repeat && m_monthly->isChecked());
    for (QCheckBox *box : m_weekdays)
        box->setEnabled(repeat && !m_monthly->isChecked());
    // ログを見る and フォルダを開く need a selected history item.
    const bool selected = !SelectedLog().isEmpty();
    m_viewLog->setEnabled(selected);
    m_openFolder->setEnabled(selected);
}

void CBulkDownloadDialog::FillHistory()
{
    // Wait cursor while the logs under the folder are loaded; it is restored on every path through
    // the function.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Cleared first, so a missing manager or a failed load leaves an empty history.
    m_history->clear();
    if (CBulkDownloadManager *bulk = manager()) {
        CBulkDownloadLogManager &logs = bulk->logManager();
        if (logs.LoadLogs(m_folder->text())) {
            const bool support = IsSupportMode();
            for (const CBulkDownloadLogRecord *run : logs.logs()) {
                auto *item = new QListWidgetItem(run->DisplayText(support), m_history);
                item->setData(kHistoryPathRole, run->path);
            }
        }
    }
    if (m_history->count() > 0)
        m_history->setCurrentRow(0);
    QApplication::restoreOverrideCursor();
    RequestCommandStates();
}

// Single selection, so the first selected item is the only one; empty when nothing is selected.
QString CBulkDownloadDialog::SelectedLog() const
{
    const QList<QListWidgetItem *> selected = m_history->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(kHistoryPathRole).toString();
}

void CBulkDownloadDialog::Browse()
{
    // The picker opens at the current folder; a cancelled pick changes nothing.
    CBizFolderDialog picker(this);
    picker.SetPrompt(kPickerPrompt);
    picker.SetFolder(m_folder->text());
    if (!picker.Run())
        return;
    const QString chosen = picker.selectedFolder();
    // Letter case alone does not make another folder of the service's client.
    if (chosen.isEmpty() || chosen.compare(m_folder->text(), Qt::CaseInsensitive) == 0)
        return;
    m_folder->setText(chosen);
    FillHistory();
}

// Opens the selected log file itself; does nothing without a selection.
void CBulkDownloadDialog::ViewLog()
{
    const QString log = SelectedLog();
    if (!log.isEmpty())
        OpenItem(EOpenAction::OpenFile, log);
}

// Shows the selected log in its folder rather than opening it.
void CBulkDownloadDialog::OpenLogFolder()
{
    const QString log = SelectedLog();
    if (!log.isEmpty())
        OpenItem(EOpenAction::SelectInFolder, log);
}

// No manager fails silently; every other failure has shown its message before returning false.
bool CBulkDownloadDialog::Validate()
{
    CBulkDownloadManager *bulk = manager();
    if (!bulk)
        return false;
    const CBulkDownloadConfigRecord chosen = SettingsOfControls();
    const QString root = chosen.destinationRoot;
    if (root.isEmpty()) {
        ShowWarningMessage(17679);
        return false;
    }
    // 1. Outside the service's forbidden hours (a timer waits for its own time).
    if (!chosen.timerEnabled && !IsSupportMode() && !bulk->IsBulkDownloadAllowedNow()) {
        const CLoginManager *login = m_system.loginManager();
        const CUserRecord *user = login ? login->currentUser() : nullptr;
        QStringList periods;
        if (user) {
            for (const QString &text : {ForbiddenPeriodText(user->bulkDownloadDisableH1From,
                                                            user->bulkDownloadDisableH1To),
                                        ForbiddenPeriodText(user->bulkDownloadDisableH2From,
                                                            user->bulkDownloadDisableH2To)})
                if (!text.isEmpty())
                    periods << text;
        }
        // Up to two non-empty periods are named; with none, the message gets an empty text. The
        // second sentence is appended only when both periods exist.
        QString text = detail::ComposeMessage(18356, periods.value(0));
        if (periods.size() > 1)
            text += detail::ComposeMessage(18357, periods.at(1));
        ShowWarningMessage(text);
        return false;
    }
    // 2. A run that does not repeat starts into the run folder now: its path must fit, and
    // an existing run folder is emptied only when the user agrees. (A repeat that the
    // disabled box still carries while the timer is off is no repeat.)
    if (!(chosen.timerEnabled && chosen.repeat)) {
        // The check covers the chosen folder plus the most a run adds below it; a root of 100
        // characters is checked as 158.
        if (!m_system.CheckLocalPathLength(int(root.size()) + kRunFolderAllowance, root))
            return false;
        const QString destination
            = JoinPath(ToNativeSeparators(root), bulk->RunFolderName(chosen.datedFolders != 0));
        // Proceeds over an existing run folder only when the user answers yes.
        if (PathExists(destination) && AskYesNo(18358, destination) != IDYES)
            return false;
    }
    // 3. A weekly repetition needs its days.
    if (chosen.repeat && chosen.repeatKind == CBulkDownloadConfigRecord::Weekly
        && std::none_of(chosen.weekdays.begin(), chosen.weekdays.end(),
                        [](qint32 flag) { return flag != 0; })) {
        ShowWarningMessage(18359);
        return false;
    }
    return true;
}

void CBulkDownloadDialog::Start()
{
    // Validate reads the controls itself; they are read again here for saving, with no user input
    // in between.
    if (!Validate())
        return;
    CBulkDownloadManager *bulk = manager();
    const CBulkDownloadConfigRecord chosen = SettingsOfControls();
    if (!bulk || !bulk->SaveBulkSettings(chosen))
        return; // the failure has been shown; the choice stays in the dialog
    // m_stored changes only after a successful save, so storedSettings reflects what was actually
    // written.
    m_stored = chosen;
    qCInfo(lcBulkDialog) << "bulk download settings stored; timer" << chosen.timerEnabled
                         << "repeat" << chosen.repeat;
    accept();
}

void CBulkDownloadDialog::OnCommand(int command)
{
    // Command ids not handled here go to the base dialog.
    switch (command) {
    case BrowseButton:
        Browse();
        return;
    case ViewLogButton:
        ViewLog();
        return;
    case OpenFolderButton:
        OpenLogFolder();
        return;
    case OkButton:
        Start();
        return;
    default:
        CBizDialog::OnCommand(command);
    }
}

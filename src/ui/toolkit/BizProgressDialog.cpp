/*
 * Makes a dialog the visible side of a long operation. BeginProgress locks the dialog's other
 * controls, shows the bar and 中止, sets the wait cursor and makes the dialog's adapter the current
 * progress target; EndProgress undoes each step in turn. Calls nest through m_busy, so only the
 * outermost Begin/End pair does this work. The message label, bar and cancel button are either
 * created by CreateProgressControls or looked up lazily by their template ids, and Bind connects
 * the cancel button once. The setters at the end change only those three controls, and do nothing
 * when one is missing.
 */
#include "BizProgressDialog.h"

#include "core/Messages.h"
#include "core/Strings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

Q_LOGGING_CATEGORY(lcProgressDialog, "velquor.ui.progress")

namespace {

// The message line is named by what it says, or by its role while it says nothing, so a
// screen reader always has a name for it.
void ShowMessageText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setAccessibleName(text.isEmpty() ? QStringLiteral("処理状況") : text);
}

// The command string of the dialog built by the parameterless constructor, which lays out its own
// controls.
constexpr int kOwnCommandId = 4608;
constexpr int kOwnTemplateTitleId = 20992;
constexpr int kCancelTextId = 20740;
constexpr int kCancelQuestionId = 17687;
// A widget with bizLockable set true is locked by setting its bizLocked property, instead of being
// disabled or made read-only.
const char *const kLockableProperty = "bizLockable";
const char *const kLockedProperty = "bizLocked";
const char *const kBarStateProperty = "barState";

// The adapter of the innermost busy dialog. Each run saves the previous value, and puts it back
// only while this still points to its own adapter.
CBizProgressAdapter *g_currentTarget = nullptr;

// A widget the user works with, as opposed to a container whose children are the controls.
bool IsControl(const QWidget *widget)
{
    // A widget that is neither a button nor focusable is treated as a container: LockTree descends
    // into it instead of disabling it whole.
    return qobject_cast<const QAbstractButton *>(widget) || widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

CBizProgressAdapter *CurrentProgressTarget()
{
    // Starts as nullptr, before any dialog has begun a run.
    return g_currentTarget;
}

CBizProgressDialog::CBizProgressDialog(QWidget *parent)
    : CBizProgressDialog(kOwnCommandId, parent)
{
    // Builds the message line, bar and button here; the other constructor expects them from a
    // template with the ids MessageId, BarId and CancelId.
    BuildOwnTemplate();
}

CBizProgressDialog::CBizProgressDialog(int commandStringId, QWidget *parent)
    : CBizDialog(commandStringId, parent)
    , m_adapter(std::make_unique<CBizProgressAdapter>(this))
{}

CBizProgressDialog::~CBizProgressDialog()
{
    // A dialog destroyed in the middle of a run leaves neither the cursor nor itself behind.
    if (m_cursorShown)
        QApplication::restoreOverrideCursor();
    // Restored only while this dialog is still the current target, so a newer run's registration
    // is left in place.
    if (m_registered && g_currentTarget == m_adapter.get())
        g_currentTarget = m_previousTarget;
}

void CBizProgressDialog::BuildOwnTemplate()
{
    setWindowTitle(LoadString(kOwnTemplateTitleId));
    const SProgressControls controls = CreateProgressControls();
    // Dialog units become pixels. With an average character width of 8 and a height of 16, the
    // margin is 14 × 14 pixels and the gap between bar and button is 6.
    const QSize margin = DialogUnitsToPixels(font(), QSize(7, 7));
    const QSize gap = DialogUnitsToPixels(font(), QSize(3, 0));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    grid->setHorizontalSpacing(gap.width());
    grid->setVerticalSpacing(0);
    // The message and the bar keep to the bottom when the dialog grows.
    grid->setRowStretch(0, 1);
    // The message spans both columns; the bar and button share the row below, and only the bar's
    // column stretches.
    grid->addWidget(controls.message, 1, 0, 1, 2);
    grid->addWidget(controls.bar, 2, 0);
    grid->addWidget(controls.cancel, 2, 1);
    grid->setColumnStretch(0, 1);
    // 242 × 50 dialog units is the minimum size; the dialog may still be enlarged.
    SetDesignedSize(QSize(242, 50), true);
}

CBizProgressDialog::SProgressControls CBizProgressDialog::CreateProgressControls(bool withCancel)
{
    SProgressControls controls;
    controls.message = new QLabel(this);
    controls.message->setObjectName(QString::number(MessageId));
    ShowMessageText(controls.message, QString());
    controls.bar = new QProgressBar(this);
    controls.bar->setObjectName(QString::number(BarId));
    controls.bar->setAccessibleName(LoadString(kOwnTemplateTitleId));
    controls.bar->setTextVisible(false);
    // Bar and button start hidden and appear only while busy; without withCancel, m_cancel stays
    // nullptr.
    controls.bar->hide();
    if (withCancel) {
        controls.cancel = new QPushButton(LoadString(kCancelTextId), this);
        controls.cancel->setObjectName(QString::number(CancelId));
        controls.cancel->setAccessibleName(LoadString(kCancelTextId));
        controls.cancel->hide();
    }
    m_message = controls.message;
    m_bar = controls.bar;
    m_cancel = controls.cancel;
    // Connects the new button now, so a dialog built in code needs no show before 中止 works.
    Bind();
    return controls;
}

QLabel *CBizProgressDialog::messageLabel() const
{
    // The lookup is retried on every call until a control with the id exists, then cached.
    if (!m_message)
        m_message = controlAs<QLabel>(MessageId);
    return m_message;
}

QProgressBar *CBizProgressDialog::progressBar() const
{
    if (!m_bar)
        m_bar = controlAs<QProgressBar>(BarId);
    return m_bar;
}

QPushButton *CBizProgressDialog::cancelButton() const
{
    if (!m_cancel)
        m_cancel = controlAs<QPushButton>(CancelId);
    return m_cancel;
}

void CBizProgressDialog::Bind()
{
    QPushButton *cancel = cancelButton();
    // Bind runs from creation, from each BeginProgress and from each show; remembering the
    // connected button keeps clicked from being connected twice.
    if (!cancel || cancel == m_connectedCancel)
        return;
    // Enter in an edit must never press 中止.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancelPressed(); });
    m_connectedCancel = cancel;
}

bool CBizProgressDialog::IsProgressControl(const QWidget *widget) const
{
    // Compares the cached members only, which is why BeginProgressAt fetches all three before
    // locking the tree.
    return widget == m_message || widget == m_bar || widget == m_cancel;
}

void CBizProgressDialog::BeginProgress(const QString &message, qint32 total, Refocus refocus)
{
    // Refocus::Focused gives focus back, after the run, to whichever widget had it when the run
    // began.
    BeginProgressAt(message, total, nullptr, refocus == Refocus::Focused);
}

void CBizProgressDialog::BeginProgress(const QString &message, qint32 total, QWidget *refocus)
{
    BeginProgressAt(message, total, refocus, true);
}

void CBizProgressDialog::BeginProgress(int messageId, qint32 total, Refocus refocus)
{
    BeginProgress(LoadString(messageId), total, refocus);
}

void CBizProgressDialog::BeginProgressAt(const QString &message, qint32 total, QWidget *refocus,
                                         bool keepFocus)
{
    // A nested Begin only counts. Its message and total are ignored, and the outer run's state
    // stays in place until the matching outermost End.
    if (++m_busy > 1)
        return;
    Bind();
    messageLabel();
    progressBar();
    cancelButton();
    // Saved so that EndProgress can put the idle text back over the run's messages.
    m_idleText = m_message ? m_message->text() : QString();
    m_refocus = keepFocus ? (refocus ? refocus : focusWidget()) : nullptr;
    // Locks the controls before the bar and button are shown; the progress controls are skipped by
    // LockTree, so 中止 stays usable.
    DisableControls(true);
    ShowBusyControls(true);
    OnBusyBegin();
    m_adapter->SetText(message);
    m_previousTarget = g_currentTarget;
    g_currentTarget = m_adapter.get();
    m_registered = true;
    // The override cursor is a stack; m_cursorShown makes sure this pushed entry is popped exactly
    // once, by EndProgress or the destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorShown = true;
    qCDebug(lcProgressDialog) << "busy" << objectName() << message;
    // A new run: the range is set and a cancel request of the previous run is forgotten.
    m_adapter->Begin(total < 0 ? 100 : total);
}

void CBizProgressDialog::EndProgress(bool failed)
{
    if (m_busy == 1) {
        // A failed run is not shown complete (End(0) skips the full bar and its hold).
        m_adapter->End(failed ? 0 : -1);
        ShowBusyControls(false);
        OnBusyEnd();
        if (m_message)
            ShowMessageText(m_message, m_idleText);
        DisableControls(false);
        // Focus is restored only after DisableControls(false), because a disabled widget cannot
        // take the focus.
        if (m_refocus && m_refocus->isEnabled())
            m_refocus->setFocus();
        m_refocus = nullptr;
        if (m_cursorShown) {
            QApplication::restoreOverrideCursor();
            m_cursorShown = false;
        }
        if (m_registered) {
            if (g_currentTarget == m_adapter.get())
                g_currentTarget = m_previousTarget;
            m_registered = false;
        }
        qCDebug(lcProgressDialog) << "idle" << objectName();
    }
    // An End without a matching Begin leaves the counter at 0 instead of driving it negative.
    if (m_busy > 0)
        --m_busy;
}

void CBizProgressDialog::SetProgressMessage(const QString &text)
{
    m_adapter->SetText(text);
}

void CBizProgressDialog::SetIdleText(const QString &text)
{
    if (IsBusy()) {
        // While busy, the label shows the run's message, so the new idle text waits for
        // EndProgress to show it.
        m_idleText = text;
        return;
    }
    if (QLabel *label = messageLabel())
        ShowMessageText(label, text);
}

QString CBizProgressDialog::idleText() const
{
    if (IsBusy())
        return m_idleText;
    const QLabel *label = messageLabel();
    return label ? label->text() : QString();
}

void CBizProgressDialog::ShowBusyControls(bool busy)
{
    if (QProgressBar *bar = progressBar())
        bar->setVisible(busy);
    if (QPushButton *cancel = cancelButton())
        cancel->setVisible(busy);
}

void CBizProgressDialog::DisableControls(bool on)
{
    if (on) {
        // Each run records its own list; widgets that were already disabled or read-only are never
        // in it, so they stay that way afterwards.
        m_locked.clear();
        LockTree(this);
        return;
    }
    // Back in reverse order, so a control locked inside another comes back last-in first-out.
    for (auto it = m_locked.crbegin(); it != m_locked.crend(); ++it) {
        QWidget *widget = it->widget;
        if (!widget)
            continue;
        switch (it->kind) {
        case LockKind::Disabled:
            widget->setEnabled(true);
            break;
        // An edit is recorded only when it was editable before the run, so making it editable
        // again never unlocks one that was read-only from the start.
        case LockKind::ReadOnly:
            if (auto *line = qobject_cast<QLineEdit *>(widget))
                line->setReadOnly(false);
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
                plain->setReadOnly(false);
            else if (auto *text = qobject_cast<QTextEdit *>(widget))
                text->setReadOnly(false);
            break;
        case LockKind::Locked:
            // A lockable widget gets only its flag cleared; how it reacts to the flag is left to
            // the widget.
            widget->setProperty(kLockedProperty, false);
            break;
        }
    }
    m_locked.clear();
}

void CBizProgressDialog::LockTree(QWidget *parent)
{
    for (QObject *child : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // A control that is disabled already (or inside a disabled container) is left as is.
        if (!widget || widget->isWindow() || !widget->isEnabled() || IsProgressControl(widget)
            || qobject_cast<QLabel *>(widget) || widget == systemMenuButton())
            continue;
        if (widget->property(kLockableProperty).toBool()) {
            // Not descended into: a lockable widget covers its own children.
            if (!widget->property(kLockedProperty).toBool()) {
                widget->setProperty(kLockedProperty, true);
                m_locked.append({widget, LockKind::Locked});
            }
            continue;
        }
        // Edits stay readable and selectable: read-only rather than disabled.
        bool readOnly = false;
        bool isEdit = true;
        if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            readOnly = line->isReadOnly();
            line->setReadOnly(true);
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
            readOnly = plain->isReadOnly();
            plain->setReadOnly(true);
        } else if (auto *text = qobject_cast<QTextEdit *>(widget)) {
            readOnly = text->isReadOnly();
            text->setReadOnly(true);
        } else {
            isEdit = false;
        }
        if (isEdit) {
            if (!readOnly)
                m_locked.append({widget, LockKind::ReadOnly});
            continue;
        }
        // Example: a QPushButton is disabled as a whole; a QFrame with Qt::NoFocus falls through
        // to the recursion below, and its buttons are disabled one by one.
        if (IsControl(widget)) {
            widget->setEnabled(false);
            m_locked.append({widget, LockKind::Disabled});
            continue;
        }
        LockTree(widget);
    }
}

void CBizProgressDialog::PrepareSystemMenu(QMenu &menu)
{
    CBizDialog::PrepareSystemMenu(menu);
    SystemMenuBusy(menu, IsBusy());
}

void CBizProgressDialog::SystemMenuBusy(QMenu &menu, bool busy)
{
    // The menu is built afresh each time it opens: only the busy state needs applying.
    if (!busy)
        return;
    // Only items whose data is an integer listed in m_busyMenuIds are disabled; other items keep
    // whatever state the base gave them.
    for (QAction *action : menu.actions()) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (ok && m_busyMenuIds.contains(id))
            action->setEnabled(false);
    }
}

void CBizProgressDialog::OnCancelPressed()
{
    if (!IsBusy())
        return;
    // The whole dialog is disabled during the question, so 中止 cannot be pressed a second time
    // while the run is paused.
    setEnabled(false);
    m_adapter->Suspend(IProgressView::Paused);
    // The question is answered with the normal pointer, not the wait cursor.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = AskYesNoDefaultNo(kCancelQuestionId);
    QApplication::restoreOverrideCursor();
    if (answer == IDYES) {
        qCInfo(lcProgressDialog) << "cancelled by the user";
        m_adapter->Cancel(-1);
    } else {
        m_adapter->Resume();
    }
    setEnabled(true);
}

void CBizProgressDialog::showEvent(QShowEvent *event)
{
    Bind();
    // A dialog shown while idle hides the bar and button, including those from a template, which
    // may start out visible.
    if (!IsBusy())
        ShowBusyControls(false);
    CBizDialog::showEvent(event);
}

void CBizProgressDialog::ShowProgress()
{
    // Bar and button belong to a busy dialog only: idle, the message line stands alone.
    if (IsBusy())
        ShowBusyControls(true);
}

void CBizProgressDialog::SetRange(qint32 total)
{
    // A negative total becomes 0. A range of 0..0 also shows Qt's moving bar, so SetRange(0) looks
    // like a marquee.
    m_range = std::max(total, 0);
    if (QProgressBar *bar = progressBar())
        bar->setRange(0, m_range);
}

void CBizProgressDialog::SetPosition(qint32 position)
{
    if (QProgressBar *bar = progressBar())
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void CBizProgressDialog::SetMarquee(bool on)
{
    // A range of 0..0 is Qt's moving bar.
    if (QProgressBar *bar = progressBar())
        bar->setRange(0, on ? 0 : m_range);
}

void CBizProgressDialog::SetBarState(int state)
{
    QProgressBar *bar = progressBar();
    if (!bar)
        return;
    bar->setProperty(kBarStateProperty, state);
    // Only the bar colour is set; everything else keeps following the dialog's palette.
    QPalette palette;
    switch (state) {
    case Paused:
        palette.setColor(QPalette::Highlight, QColor(218, 203, 38));
        break;
    case Error:
        palette.setColor(QPalette::Highlight, QColor(218, 38, 38));
        break;
    default:
        break;
    }
    bar->setPalette(palette);
}

void CBizProgressDialog::SetProgressText(const QString &text)
{
    if (QLabel *label = messageLabel())
        ShowMessageText(label, text);
}

void CBizProgressDialog::SetCancelEnabled(bool enabled)
{
    if (QPushButton *cancel = cancelButton())
        cancel->setEnabled(enabled);
}

bool CBizProgressDialog::IsCancelEnabled() const
{
    const QPushButton *cancel = cancelButton();
    // Judged relative to the dialog, so disabling the whole dialog during the cancel question does
    // not make the button report itself disabled.
    return cancel && cancel->isEnabledTo(this);
}

// The progress display inside a dialog: nesting, the controls locked while busy and given
// back exactly, the cancel question, the keys and the close button while busy.
#include "ui/toolkit/BizProgressDialog.h"

#include "core/Messages.h"
#include "core/Strings.h"
#include "support/TempInstallation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// System menu item ids that PrepareSystemMenu adds. The constructor registers the login and close
// ids as busy-disabled and leaves the third out, so the close test can tell listed items from
// unlisted ones while the dialog is busy.
constexpr int kLoginMenuId = 128;
constexpr int kCloseMenuId = 16;
constexpr int kOtherMenuId = 32;

// A dialog with one control of every kind the lock treats differently.
class CLockTestDialog : public CBizProgressDialog
{
public:
    // Builds one control for each way the lock treats controls, then the progress controls, then
    // registers which system menu ids go disabled while busy. The handler's hold is set to 0 ms so
    // that no test has to wait on it.
    CLockTestDialog()
        : CBizProgressDialog(4608, nullptr)
    {
        auto *layout = new QVBoxLayout(this);
        // The label has a mnemonic and a buddy. ExpectLocked checks that the lock leaves it
        // enabled while its buddy only turns read-only.
        label = new QLabel(QStringLiteral("事業所ID(&K):"), this);
        edit = new QLineEdit(this);
        label->setBuddy(edit);
        // This edit is read-only before any progress starts. It must still be read-only after the
        // outermost EndProgress, which the before/after StateOf comparison checks.
        readOnlyEdit = new QLineEdit(this);
        readOnlyEdit->setReadOnly(true);
        notes = new QPlainTextEdit(this);
        okButton = new QPushButton(QStringLiteral("OK"), this);
        // This button is disabled before the dialog is busy. The restore must give it back
        // disabled rather than enable every button the lock touched.
        disabledButton = new QPushButton(QStringLiteral("削除"), this);
        disabledButton->setEnabled(false);
        group = new QGroupBox(this);
        // The check box sits inside the group box, so the lock has to reach a control nested in a
        // container and then bring it back.
        check = new QCheckBox(QStringLiteral("保存"), group);
        (new QVBoxLayout(group))->addWidget(check);
        // The bizLockable property makes the lock set bizLocked on this widget instead of
        // disabling it. ExpectLocked checks both the property and isEnabled.
        lockable = new QWidget(this);
        lockable->setFocusPolicy(Qt::StrongFocus);
        lockable->setProperty("bizLockable", true);
        for (QWidget *w : std::initializer_list<QWidget *>{
                 label, edit, readOnlyEdit, notes, okButton, disabledButton, group, lockable})
            layout->addWidget(w);
        // The message, bar and cancel controls are added after the others, so the layout places
        // them below the locked controls. They stay usable while busy.
        const SProgressControls controls = CreateProgressControls();
        layout->addWidget(controls.message);
        layout->addWidget(controls.bar);
        layout->addWidget(controls.cancel);
        SetBusyDisabledSystemMenuIds({kLoginMenuId, kCloseMenuId});
        progressHandler()->SetHoldMs(0);
    }

    // Each action carries its id in data(), so the OpenSystemMenu callbacks can read the id with
    // data().toInt(). The base class runs after the actions exist, and while busy it disables the
    // registered ids.
    void PrepareSystemMenu(QMenu &menu) override
    {
        for (int id : {kLoginMenuId, kCloseMenuId, kOtherMenuId})
            menu.addAction(QString::number(id))->setData(id);
        CBizProgressDialog::PrepareSystemMenu(menu);
    }

    QLabel *label;
    QLineEdit *edit;
    QLineEdit *readOnlyEdit;
    QPlainTextEdit *notes;
    QPushButton *okButton;
    QPushButton *disabledButton;
    QGroupBox *group;
    QCheckBox *check;
    QWidget *lockable;
    // These count the busy hooks. The nesting test expects exactly one begin and one end whatever
    // the nesting depth.
    int busyBegins = 0;
    int busyEnds = 0;

protected:
    void OnBusyBegin() override { ++busyBegins; }
    void OnBusyEnd() override { ++busyEnds; }
};

// What the user can do with each control.
struct SControlState
{
    // One flag for each property the lock may change. Both the editable and the read-only edits
    // are recorded, so a wrong restore in either direction shows up.
    bool editEnabled, editReadOnly, readOnlyEditReadOnly, notesEnabled, notesReadOnly;
    bool okEnabled, disabledEnabled, checkEnabled, lockableEnabled, lockableLocked;
    bool labelEnabled;
    // The defaulted == compares every field, so a single EXPECT_EQ checks that the whole state
    // came back exactly.
    bool operator==(const SControlState &) const = default;
};

// Takes a snapshot of the user-facing state. Tests compare the snapshot taken before BeginProgress
// with the one taken after the last EndProgress.
SControlState StateOf(const CLockTestDialog &d)
{
    return {d.edit->isEnabled(),           d.edit->isReadOnly(),
            d.readOnlyEdit->isReadOnly(),  d.notes->isEnabled(),
            d.notes->isReadOnly(),         d.okButton->isEnabled(),
            d.disabledButton->isEnabled(), d.check->isEnabled(),
            d.lockable->isEnabled(),       d.lockable->property("bizLocked").toBool(),
            d.label->isEnabled()};
}

// The locked state expected at every nesting level, checked after each Begin and after each End
// that is not the outermost.
void ExpectLocked(const CLockTestDialog &d)
{
    EXPECT_TRUE(d.IsBusy());
    // Edits stay enabled and become read-only; the tree combo is locked, not disabled.
    EXPECT_TRUE(d.edit->isEnabled());
    EXPECT_TRUE(d.edit->isReadOnly());
    EXPECT_TRUE(d.notes->isEnabled());
    EXPECT_TRUE(d.notes->isReadOnly());
    EXPECT_TRUE(d.readOnlyEdit->isReadOnly());
    // Both buttons read disabled here whatever their earlier state, so only the state remembered
    // at Begin can tell the restore to re-enable the OK button.
    EXPECT_FALSE(d.okButton->isEnabled());
    EXPECT_FALSE(d.disabledButton->isEnabled());
    EXPECT_FALSE(d.check->isEnabled());
    EXPECT_TRUE(d.lockable->isEnabled());
    EXPECT_TRUE(d.lockable->property("bizLocked").toBool());
    EXPECT_TRUE(d.label->isEnabled());
    // The progress controls stay usable.
    EXPECT_TRUE(d.cancelButton()->isEnabled());
    EXPECT_FALSE(d.cancelButton()->isHidden());
    EXPECT_FALSE(d.progressBar()->isHidden());
    // Asserted, not just expected, because the next line dereferences the cursor.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // While busy, the dialog's handler is the current progress target. After the outermost End the
    // target is nullptr again.
    EXPECT_EQ(CurrentProgressTarget(), d.progressHandler());
}

// Restores the message sink of the test's installation at the end.
class CSinkScope
{
public:
    // SetMessageSink returns the sink it replaced. The destructor puts it back, so a lambda that
    // captures test locals is no longer installed once the test ends.
    explicit CSinkScope(MessageSink sink)
        : m_previous(SetMessageSink(std::move(sink)))
    {}
    ~CSinkScope() { SetMessageSink(m_previous); }

private:
    MessageSink m_previous;
};

// The installation is set up before the dialog is shown. The wait for exposure lets the focus and
// geometry checks run on a mapped window.
class ProgressDialogTest : public InstallationTest<>
{
protected:
    void SetUp() override
    {
        InstallationTest::SetUp();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    CLockTestDialog dialog;
};

// The parameter is the nesting depth: how many BeginProgress calls come before the first
// EndProgress.
class ProgressNestingTest : public ProgressDialogTest, public ::testing::WithParamInterface<int>
{};

TEST_P(ProgressNestingTest, ControlsStayLockedUntilTheOutermostEndAndComeBackExactly)
{
    const int depth = GetParam();
    // Disabling the focused OK button moves focus away, so finding focus on it after the end shows
    // the restore put it back.
    dialog.okButton->setFocus();
    const SControlState before = StateOf(dialog);
    // No override cursor at the start, so the nullptr check at the end proves the wait cursor was
    // popped and not left stacked.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);

    // For depth 3, three Begins raise the level to 3 and only the first message, "... 0", is
    // shown. Two Ends then leave level 1 still locked, with busyBegins at 1 and busyEnds at 0.
    for (int i = 0; i < depth; ++i)
        dialog.BeginProgress(QStringLiteral("処理しています... %1").arg(i));
    ExpectLocked(dialog);
    // Only the outermost level works the controls and shows its message.
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("処理しています... 0"));
    EXPECT_EQ(dialog.busyLevel(), depth);
    for (int i = 1; i < depth; ++i) {
        dialog.EndProgress();
        ExpectLocked(dialog);
    }
    EXPECT_EQ(dialog.busyBegins, 1);
    EXPECT_EQ(dialog.busyEnds, 0);

    dialog.EndProgress();
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(StateOf(dialog), before);
    EXPECT_EQ(dialog.busyEnds, 1);
    EXPECT_EQ(dialog.focusWidget(), dialog.okButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(CurrentProgressTarget(), nullptr);

    // An End too many leaves the count at 0: the next Begin is one level again.
    dialog.EndProgress();
    EXPECT_EQ(dialog.busyLevel(), 0);
    dialog.BeginProgress(QStringLiteral("again"));
    ExpectLocked(dialog);
    // EndProgress with its bool argument gives the same restored state as the plain call.
    dialog.EndProgress(true);
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(StateOf(dialog), before);
}

// With depth 1 the inner End loop does not run, so the outermost End comes straight after the
// Begin.
INSTANTIATE_TEST_SUITE_P(Depths, ProgressNestingTest, ::testing::Values(1, 2, 3));

TEST_F(ProgressDialogTest, FocusGoesBackToTheRememberedControlOnly)
{
    dialog.okButton->setFocus();
    // The third argument names the control that gets focus at the end, whatever had focus before.
    // Here the notes get focus even though the OK button had it.
    dialog.BeginProgress(QStringLiteral("a"), -1, dialog.notes);
    dialog.EndProgress();
    EXPECT_EQ(dialog.focusWidget(), dialog.notes);

    dialog.okButton->setFocus();
    // With Refocus::None, focus stays wherever disabling the OK button moved it. The end does not
    // return it to the OK button.
    dialog.BeginProgress(QStringLiteral("b"), -1, CBizProgressDialog::Refocus::None);
    // Disabling the focused button moved the focus on; nothing brings it back.
    QWidget *movedTo = dialog.focusWidget();
    EXPECT_NE(movedTo, dialog.okButton);
    dialog.EndProgress();
    EXPECT_EQ(dialog.focusWidget(), movedTo);
}

// name becomes the test name suffix. byId chooses between the string-id overload of BeginProgress
// and the text overload.
struct SMessageCase
{
    const char *name;
    bool byId;
};

class ProgressMessageTest :
    public ProgressDialogTest,
    public ::testing::WithParamInterface<SMessageCase>
{};

TEST_P(ProgressMessageTest, BarAndCancelOnlyWhileBusyAndTheIdleTextComesBack)
{
    const QString idle = QStringLiteral("フォルダを選択してください。");
    dialog.SetIdleText(idle);
    EXPECT_TRUE(dialog.progressBar()->isHidden());
    EXPECT_TRUE(dialog.cancelButton()->isHidden());
    EXPECT_EQ(dialog.messageLabel()->text(), idle);

    const int messageId = 18374;
    const QString message = LoadString(messageId);
    // Asserted so the label comparisons below cannot pass by comparing two empty strings.
    ASSERT_FALSE(message.isEmpty());
    // Both overloads must put the same loaded text on the label and set the bar maximum to 40.
    if (GetParam().byId)
        dialog.BeginProgress(messageId, 40);
    else
        dialog.BeginProgress(message, 40);
    EXPECT_EQ(dialog.messageLabel()->text(), message);
    EXPECT_FALSE(dialog.progressBar()->isHidden());
    EXPECT_FALSE(dialog.cancelButton()->isHidden());
    EXPECT_EQ(dialog.progressBar()->maximum(), 40);
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("中止"));

    // The handler drives the display.
    dialog.progressHandler()->SetText(QStringLiteral("2件目"));
    EXPECT_TRUE(dialog.progressHandler()->StepTo(25));
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("2件目"));
    EXPECT_EQ(dialog.progressBar()->value(), 25);

    // A new idle text while busy waits for the end.
    const QString newIdle = QStringLiteral("完了");
    // While busy, SetIdleText only stores the text (idleText reports it). The label keeps the
    // progress text until EndProgress shows the stored idle text.
    dialog.SetIdleText(newIdle);
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("2件目"));
    EXPECT_EQ(dialog.idleText(), newIdle);

    dialog.EndProgress();
    EXPECT_EQ(dialog.messageLabel()->text(), newIdle);
    EXPECT_TRUE(dialog.progressBar()->isHidden());
    EXPECT_TRUE(dialog.cancelButton()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Messages, ProgressMessageTest,
                         ::testing::Values(SMessageCase{"text", false}, SMessageCase{"id", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// answer is what the message sink returns to the cancel question. cancelled is the flag the
// handler should then report.
struct SCancelCase
{
    const char *name;
    int answer;
    bool cancelled;
};

class ProgressCancelTest :
    public ProgressDialogTest,
    public ::testing::WithParamInterface<SCancelCase>
{};

TEST_P(ProgressCancelTest, CancelAsksWithTheOperationPaused)
{
    dialog.BeginProgress(QStringLiteral("送信しています..."), 10);
    CBizProgressAdapter *handler = dialog.progressHandler();

    int asked = 0;
    // The sink runs when the cancel question is asked. Its checks therefore see the dialog exactly
    // as it is while the question is open.
    CSinkScope sink([&](const QString &text, MsgIcon icon, MsgButtons buttons) {
        ++asked;
        EXPECT_EQ(text, LoadString(17687));
        EXPECT_EQ(icon, MsgIcon::Warning);
        EXPECT_EQ(buttons, MsgButtons::YesNoDefaultNo);
        // Asked with the dialog disabled and the run paused.
        EXPECT_FALSE(dialog.isEnabled());
        EXPECT_TRUE(handler->isSuspended());
        EXPECT_EQ(dialog.progressBar()->property("barState").toInt(), IProgressView::Paused);
        // isEnabledTo(&dialog) checks the button's own state relative to the dialog, apart from
        // the dialog itself being disabled.
        EXPECT_FALSE(dialog.cancelButton()->isEnabledTo(&dialog));
        return GetParam().answer;
    });
    // The click asks the question and gets its answer before returning, so asked is already 1 on
    // the next line.
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);

    EXPECT_EQ(asked, 1);
    // Answering only re-enables the dialog and resumes the handler. The dialog stays busy whatever
    // the answer, and the operation still has to end the progress.
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_TRUE(dialog.IsBusy());
    EXPECT_FALSE(handler->isSuspended());
    EXPECT_EQ(handler->isCancelled(), GetParam().cancelled);
    // The operation learns it at its next step.
    EXPECT_EQ(handler->StepTo(), !GetParam().cancelled);
    dialog.EndProgress(GetParam().cancelled);
    EXPECT_FALSE(dialog.IsBusy());

    // The next run starts without the old request.
    dialog.BeginProgress(QStringLiteral("next"));
    EXPECT_FALSE(handler->isCancelled());
    EXPECT_TRUE(handler->StepTo());
    dialog.EndProgress();
}

// IDNO keeps the run going and IDYES sets the cancelled flag.
INSTANTIATE_TEST_SUITE_P(Answers, ProgressCancelTest,
                         ::testing::Values(SCancelCase{"No", IDNO, false},
                                           SCancelCase{"Yes", IDYES, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A plain function pointer, which the captureless lambdas in the instantiation convert to.
struct SCloseCase
{
    const char *name;
    void (*close)(QDialog &);
};

class ProgressCloseTest :
    public ProgressDialogTest,
    public ::testing::WithParamInterface<SCloseCase>
{};

TEST_P(ProgressCloseTest, IgnoredWhileBusyOnlyAndTheSystemMenuFollows)
{
    dialog.BeginProgress(QStringLiteral("busy"));
    // Closing while busy is ignored, so the dialog is still visible.
    GetParam().close(dialog);
    EXPECT_TRUE(dialog.isVisible());

    // The system menu of a busy dialog has its listed items disabled, the others not.
    QMap<int, bool> enabled;
    // Writes each item's enabled state into the map by its id. It returns nullptr, so no item is
    // triggered. Keys are overwritten, so the same map serves both openings.
    const auto record = [&](QMenu &menu) -> QAction * {
        for (QAction *action : menu.actions())
            enabled[action->data().toInt()] = action->isEnabled();
        return nullptr;
    };
    dialog.OpenSystemMenu(record);
    EXPECT_EQ(enabled, (QMap<int, bool>{
                           {kLoginMenuId, false}, {kCloseMenuId, false}, {kOtherMenuId, true}}));

    dialog.EndProgress();
    // After the end every item is enabled again, including the two that were disabled while busy.
    dialog.OpenSystemMenu(record);
    EXPECT_EQ(enabled,
              (QMap<int, bool>{{kLoginMenuId, true}, {kCloseMenuId, true}, {kOtherMenuId, true}}));
    // The same close that was ignored while busy now hides the dialog.
    GetParam().close(dialog);
    EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgressCloseTest,
    ::testing::Values(SCloseCase{"Escape", [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
                      SCloseCase{"CloseButton", [](QDialog &d) { d.close(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain CBizProgressDialog made without a subclass. The temporary installation must be valid for
// its strings and title to load.
TEST(ProgressDialogOnItsOwn, HasTheThreeProgressControls)
{
    TempInstallation installation;
    ASSERT_TRUE(installation.isValid());
    CBizProgressDialog dialog;
    dialog.progressHandler()->SetHoldMs(0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.windowTitle(), dialog.GetTitle());
    EXPECT_TRUE(dialog.GetTitle().startsWith(QStringLiteral("VELQUOR - 進行状況")));
    // The three progress controls are reached by their ids. They are asserted non-null before the
    // later dereferences.
    ASSERT_NE(dialog.controlAs<QLabel>(CBizProgressDialog::MessageId), nullptr);
    ASSERT_NE(dialog.controlAs<QProgressBar>(CBizProgressDialog::BarId), nullptr);
    auto *cancel = dialog.controlAs<QPushButton>(CBizProgressDialog::CancelId);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("中止"));
    EXPECT_EQ(cancel->accessibleName(), QStringLiteral("中止"));
    EXPECT_FALSE(dialog.progressBar()->accessibleName().isEmpty());
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_TRUE(dialog.progressBar()->isHidden());
    // The message line is named by its text, or by its role while it says nothing.
    auto *message = dialog.controlAs<QLabel>(CBizProgressDialog::MessageId);
    // With no text yet, the message label's accessible name is its role name. Once BeginProgress
    // sets the text, the name follows the text.
    EXPECT_EQ(message->accessibleName(), QStringLiteral("処理状況"));
    // The message and the bar keep to the bottom edge, the button to the right of the bar.
    dialog.BeginProgress(QStringLiteral("読み込んでいます..."));
    EXPECT_EQ(message->accessibleName(), QStringLiteral("読み込んでいます..."));
    // The enlarged size and qWait(0) let the layout run, so the geometry checks see the controls
    // anchored after a resize.
    dialog.resize(dialog.width() + 80, dialog.height() + 60);
    QTest::qWait(0);
    const QRect bar = dialog.progressBar()->geometry();
    EXPECT_LT(bar.right(), cancel->geometry().left());
    EXPECT_GT(dialog.messageLabel()->geometry().top(), dialog.height() / 2);
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("読み込んでいます..."));
    dialog.EndProgress();
    EXPECT_TRUE(cancel->isHidden());
}

} // namespace

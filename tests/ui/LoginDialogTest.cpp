// The login dialog against the devserver's demo office, driven by keys, clicks and its
// system menu through the modal run: the first sign-in, refused and invalid input, the
// modes and their templates, the office choices, offline work and the system menu.

#include "support/DevServer.h"
#include "support/TempInstallation.h"

#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/VersionInfoDialog.h"
#include "ui/main/LocalFileListDialog.h"
#include "ui/main/SessionWindows.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"

#include "account/LoginManager.h"
#include "app/SessionUi.h"
#include "app/System.h"
#include "core/AppState.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "folders/SharedWorkspaceManager.h"
#include "store/IdPath.h"
#include "support/Files.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Control ids of the login dialog's edits, office combo and save-password check box. Their
// objectName is the id as a decimal string.
constexpr int kOfficeEdit = 21259;
constexpr int kOfficeCombo = 21260;
constexpr int kLoginEdit = 21262;
constexpr int kPasswordEdit = 21264;
constexpr int kSavePassword = 21266;
// The result Run reports when the script leaves the dialog visible, so tests can tell an open
// dialog from one the dialog itself ended.
constexpr int kStillOpen = -99;

// Display names of the dev server's two offices, as the office combo lists them.
const QString kDemoOfficeName = QStringLiteral("デモ会計事務所（本社）");
const QString kOtherOfficeName = QStringLiteral("ほか商事");

// One earlier sign-in. SaveLogins derives its password as the login id followed by "-pass".
struct SSavedLogin
{
    const char *officeId;
    const char *loginId;
};

class LoginDialogTest : public InstallationTest<>
{
protected:
    // The modal driver is cleared, and the held-modifier query now returns the held member, so
    // tests fake Shift and Ctrl. The dev server serves this installation, and Restart builds the
    // system objects against it.
    void SetUp() override
    {
        InstallationTest::SetUp();
        // Both setters return the previous value, which TearDown puts back.
        m_oldDriver = SetModalDriver({});
        m_oldQuery = SetHeldModifiersQuery([this] { return held; });
        server = DevServer::StartFor(installation);
        ASSERT_TRUE(server);
        Restart();
    }
    void TearDown() override
    {
        // The system objects are destroyed before the driver and the query are restored. Support
        // mode is process-wide AppState, so it is switched off for the next test.
        systems.reset();
        SetHeldModifiersQuery(m_oldQuery);
        SetModalDriver(m_oldDriver);
        AppState::SetSupportMode(false);
    }

    // A new start of the program on this installation: the saved logins read again.
    void Restart()
    {
        // The old objects are destroyed before new ones are made, so only one set exists at a
        // time. The new set reads the saved logins from the installation.
        systems.reset();
        systems = std::make_unique<CSystemObjects>();
        ASSERT_TRUE(systems->main()->StartReportingErrors());
    }
    // Earlier sessions of these users (the last one is the current saved login), each signed
    // in online and saved, then a new start.
    void SaveLogins(const std::vector<SSavedLogin> &logins, bool savePassword = true)
    {
        // Each entry signs in online with its derived password and is saved. The last entry in the
        // vector is therefore the most recent saved login.
        for (const SSavedLogin &l : logins) {
            const QString loginId = QString::fromUtf8(l.loginId);
            ASSERT_TRUE(login()->SignIn(QString::fromUtf8(l.officeId), loginId,
                                        loginId + QStringLiteral("-pass"), savePassword));
            ASSERT_TRUE(login()->SaveSavedLogins());
        }
        // The dialog under test reads the saved logins from the restarted objects. The request log
        // is cleared, so the server call counts cover only the test's own requests.
        Restart();
        server->clearRequestLog();
    }
    CLoginManager *login() const { return systems->main()->loginManager(); }

    // Runs the dialog modally; the script runs inside its event loop. A dialog the script
    // leaves open is closed with kStillOpen.
    int Run(CLoginDialog &dialog, const std::function<void(CLoginDialog &)> &script)
    {
        // The driver sees every dialog run modally. The login dialog gets the script. Any other
        // dialog opened from it has its class name recorded and is accepted.
        SetModalDriver([this, &dialog, script](QDialog &shown) {
            if (&shown != &dialog) {
                // A dialog opened from the login dialog (the version dialog).
                opened.push_back(shown.metaObject()->className());
                // Queued on the shown dialog, so the accept runs inside that dialog's own event
                // loop.
                QTimer::singleShot(0, &shown, [&shown] { shown.accept(); });
                return;
            }
            // The script is queued to run once the modal loop is running. A dialog still visible
            // afterwards is ended with kStillOpen, so RunModal always returns.
            QTimer::singleShot(0, &dialog, [&dialog, script] {
                script(dialog);
                if (dialog.isVisible())
                    static_cast<QDialog &>(dialog).done(kStillOpen);
            });
        });
        return RunModal(dialog);
    }

    static QLineEdit *Edit(const CLoginDialog &dialog, int id)
    {
        return dialog.controlAs<QLineEdit>(id);
    }
    // keyClicks appends at the cursor and clears nothing. Prefilled fields need Retype instead.
    static void Type(const CLoginDialog &dialog, int id, const QString &text)
    {
        QLineEdit *edit = Edit(dialog, id);
        ASSERT_NE(edit, nullptr) << id;
        QTest::keyClicks(edit, text);
    }
    // Selecting all and pressing Backspace empties the field by key input, so the new text
    // replaces any prefilled value.
    static void Retype(const CLoginDialog &dialog, int id, const QString &text)
    {
        QLineEdit *edit = Edit(dialog, id);
        ASSERT_NE(edit, nullptr) << id;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Lets the coalesced command-state update run.
    static void Spin()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Id 1 is the OK button. The pending update runs first, so the enabled state reflects the
    // latest field contents.
    static bool OkEnabled(const CLoginDialog &dialog)
    {
        Spin();
        return dialog.controlAs<QPushButton>(1)->isEnabled();
    }
    // The ids of the system menu as it opens now, with their enabled and checked states.
    struct SMenuItem
    {
        int id;
        bool enabled;
        bool checked;
    };
    // Separators are skipped and the items keep their menu order. The callback returns nullptr, so
    // opening the menu triggers nothing.
    static std::vector<SMenuItem> MenuItems(CLoginDialog &dialog)
    {
        std::vector<SMenuItem> items;
        dialog.OpenSystemMenu([&items](QMenu &menu) -> QAction * {
            for (QAction *action : menu.actions()) {
                if (!action->isSeparator())
                    items.push_back(
                        {action->data().toInt(), action->isEnabled(), action->isChecked()});
            }
            return nullptr;
        });
        return items;
    }
    static std::vector<int> MenuIds(CLoginDialog &dialog)
    {
        std::vector<int> ids;
        for (const SMenuItem &item : MenuItems(dialog))
            ids.push_back(item.id);
        return ids;
    }
    // Returning the action whose data matches makes OpenSystemMenu trigger it. An id missing from
    // the menu records a test failure and triggers nothing.
    static void Choose(CLoginDialog &dialog, int menuId)
    {
        dialog.OpenSystemMenu([menuId](QMenu &menu) -> QAction * {
            for (QAction *action : menu.actions()) {
                if (!action->isSeparator() && action->data().toInt() == menuId)
                    return action;
            }
            ADD_FAILURE() << "no system menu item " << menuId;
            return nullptr;
        });
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<CSystemObjects> systems;
    // What the faked modifier query reports. Tests set it before building the dialog or before
    // opening the menu.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    // Class names of the non-login dialogs the driver accepted, in the order they opened.
    std::vector<QString> opened;

private:
    ModalDriver m_oldDriver;
    std::function<Qt::KeyboardModifiers()> m_oldQuery;
};

// --- the first sign-in and refused input ---

TEST_F(LoginDialogTest, FirstSignInByTypingEndsSignedInWithTheFolderTreeLoaded)
{
    // Mode 0 with no saved login: the dialog has the office template, and focus starts in the
    // office edit.
    CLoginDialog dialog(*systems, 0);
    bool okBeforePassword = true;
    QWidget *firstFocus = nullptr;
    const int result = Run(dialog, [&](CLoginDialog &d) {
        firstFocus = d.focusWidget();
        Type(d, kOfficeEdit, QStringLiteral("demo"));
        Type(d, kLoginEdit, QStringLiteral("yamada"));
        // Office and login ids alone do not enable OK; the password must be filled too.
        okBeforePassword = OkEnabled(d);
        Type(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        ASSERT_TRUE(OkEnabled(d));
        // Return in the password edit submits through the default OK button.
        QTest::keyClick(Edit(d, kPasswordEdit), Qt::Key_Return);
    });

    EXPECT_EQ(result, LoginResult::SignedIn);
    EXPECT_EQ(dialog.templateId(), CLoginDialog::OfficeTemplateId);
    EXPECT_EQ(firstFocus, dialog.control(kOfficeEdit));
    EXPECT_FALSE(okBeforePassword);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    ASSERT_TRUE(login()->IsOnline());
    EXPECT_EQ(login()->loginId(), QStringLiteral("yamada"));
    // A successful sign-in also loads the shared workspace list. One login call was made, and the
    // sign-in became the only saved login.
    EXPECT_GT(systems->shared()->sharedWorkspaces()->list().GetCount(), 0);
    EXPECT_EQ(server->callCount(QStringLiteral("login")), 1);
    ASSERT_EQ(login()->savedLogins().GetCount(), 1);
    EXPECT_EQ(login()->savedLogins().GetHead()->customerLoginDispName, kDemoOfficeName);
}

TEST_F(LoginDialogTest, WrongPasswordShowsTheRefusalAndKeepsTheDialogAsItWas)
{
    CLoginDialog dialog(*systems, 1);
    const int result = Run(dialog, [&](CLoginDialog &d) {
        Type(d, kOfficeEdit, QStringLiteral("demo"));
        Type(d, kLoginEdit, QStringLiteral("yamada"));
        Type(d, kPasswordEdit, QStringLiteral("wrong-pass"));
        QTest::keyClick(Edit(d, kPasswordEdit), Qt::Key_Return);

        // The refusal is reported once, and the run ends its progress: the dialog is not busy and
        // the bar and cancel button are hidden.
        EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18193)});
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.IsBusy());
        EXPECT_TRUE(d.progressBar()->isHidden());
        EXPECT_TRUE(d.cancelButton()->isHidden());
        // Nothing typed is lost and the controls work again.
        EXPECT_EQ(d.fields().officeId, QStringLiteral("demo"));
        EXPECT_EQ(d.fields().loginId, QStringLiteral("yamada"));
        EXPECT_EQ(d.fields().password, QStringLiteral("wrong-pass"));
        EXPECT_FALSE(Edit(d, kPasswordEdit)->isReadOnly());
        EXPECT_TRUE(OkEnabled(d));
        // Escape ends the run as Cancelled, and nobody is signed in.
        QTest::keyClick(Edit(d, kPasswordEdit), Qt::Key_Escape);
    });
    EXPECT_EQ(result, LoginResult::Cancelled);
    EXPECT_FALSE(login()->IsSignedIn());
}

struct SFieldCase
{
    const char *name;
    int id;
    int limit;
    QString label;
};

// gtest prints a parameter with this overload, so failure output shows the case name and not the
// raw bytes.
void PrintTo(const SFieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginFieldLimitTest : public LoginDialogTest, public ::testing::WithParamInterface<SFieldCase>
{};

TEST_P(LoginFieldLimitTest, ALongerValueIsKeptWholeAndRefused)
{
    const SFieldCase &c = GetParam();
    CLoginDialog dialog(*systems, 1);
    // One character over the limit: the field keeps all of it, and the check on OK refuses it.
    const QString tooLong(c.limit + 1, u'x');
    int typedLength = -1;
    QWidget *focusAfter = nullptr;
    const int result = Run(dialog, [&](CLoginDialog &d) {
        Type(d, kOfficeEdit, QStringLiteral("demo"));
        Type(d, kLoginEdit, QStringLiteral("yamada"));
        Type(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        // Typed, or pasted by another program: nothing is cut, the check names the limit.
        Retype(d, c.id, tooLong);
        typedLength = int(Edit(d, c.id)->text().size());
        // Clicking OK reports the field's label and limit, moves focus to that field and sends
        // nothing, neither register nor login.
        QTest::mouseClick(d.controlAs<QPushButton>(1), Qt::LeftButton);
        focusAfter = d.focusWidget();
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(typedLength, c.limit + 1);
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(17677, c.label, c.limit)});
    EXPECT_EQ(focusAfter, dialog.control(c.id));
    EXPECT_EQ(server->callCount(QStringLiteral("register")), 0);
    EXPECT_EQ(server->callCount(QStringLiteral("login")), 0);
}

// Limits 32, 64 and 16, matching the maxLength bounds the controls test checks.
INSTANTIATE_TEST_SUITE_P(
    Fields, LoginFieldLimitTest,
    ::testing::Values(SFieldCase{"officeId", kOfficeEdit, 32, QStringLiteral("事業所ID")},
                      SFieldCase{"loginId", kLoginEdit, 64, QStringLiteral("ログインID")},
                      SFieldCase{"password", kPasswordEdit, 16, QStringLiteral("パスワード")}),
    [](const auto &info) { return std::string(info.param.name); });

class LoginEmptyFieldTest : public LoginDialogTest, public ::testing::WithParamInterface<SFieldCase>
{};

// OK stays disabled while a field is empty; offline work (always offered) names it.
TEST_P(LoginEmptyFieldTest, AnEmptyFieldDisablesOkAndIsNamedByOfflineWork)
{
    const SFieldCase &c = GetParam();
    CLoginDialog dialog(*systems, 1);
    bool okWhenFilled = false;
    bool okWhenEmpty = true;
    QWidget *focusAfter = nullptr;
    const int result = Run(dialog, [&](CLoginDialog &d) {
        Type(d, kOfficeEdit, QStringLiteral("demo"));
        Type(d, kLoginEdit, QStringLiteral("yamada"));
        Type(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        okWhenFilled = OkEnabled(d);
        // Clears just the field under test, leaving the other two filled.
        Edit(d, c.id)->setFocus(Qt::OtherFocusReason);
        Edit(d, c.id)->selectAll();
        QTest::keyClick(Edit(d, c.id), Qt::Key_Backspace);
        okWhenEmpty = OkEnabled(d);
        // Enter with OK disabled does nothing.
        QTest::keyClick(Edit(d, c.id), Qt::Key_Return);
        EXPECT_TRUE(messages.isEmpty());
        // Focus moves to the check box first, so the focus check afterwards shows offline work
        // moved it back to the empty field.
        d.control(kSavePassword)->setFocus(Qt::OtherFocusReason);
        // Offline work stays on offer and checks the fields itself, naming the empty one.
        Choose(d, CLoginDialog::MenuOffline);
        focusAfter = d.focusWidget();
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_TRUE(okWhenFilled);
    EXPECT_FALSE(okWhenEmpty);
    EXPECT_EQ(messages, QStringList{detail::ComposeMessage(17676, c.label)});
    EXPECT_EQ(focusAfter, dialog.control(c.id));
    EXPECT_FALSE(login()->IsSignedIn());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LoginEmptyFieldTest,
    ::testing::Values(SFieldCase{"officeId", kOfficeEdit, 32, QStringLiteral("事業所ID")},
                      SFieldCase{"loginId", kLoginEdit, 64, QStringLiteral("ログインID")},
                      SFieldCase{"password", kPasswordEdit, 16, QStringLiteral("パスワード")}),
    [](const auto &info) { return std::string(info.param.name); });

// --- templates, initial values and focus ---

struct SOpeningCase
{
    const char *name;
    bool saved;        // yamada signed in before
    bool savePassword; // ... with the password remembered
    bool support;
    int mode;
    int templateId;
    QString officeId; // shown in the office edit ("-" for no edit)
    QString loginId;
    bool passwordFilled;
    int focusId;
};

void PrintTo(const SOpeningCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginOpeningTest : public LoginDialogTest, public ::testing::WithParamInterface<SOpeningCase>
{};

TEST_P(LoginOpeningTest, TemplateValuesAndFocusFollowTheModeAndTheSavedLogin)
{
    const SOpeningCase &c = GetParam();
    // The saved sign-in, with or without the password, is made before the dialog is built, because
    // the dialog reads saved logins at construction.
    if (c.saved)
        SaveLogins({{"demo", "yamada"}}, c.savePassword);
    AppState::SetSupportMode(c.support);
    CLoginDialog dialog(*systems, c.mode);
    QWidget *focus = nullptr;
    // The script only records the opening focus. Run then closes the dialog with kStillOpen.
    Run(dialog, [&](CLoginDialog &d) { focus = d.focusWidget(); });

    EXPECT_EQ(dialog.templateId(), c.templateId);
    QLineEdit *office = Edit(dialog, kOfficeEdit);
    // "-" marks a case whose template has no office edit, so Edit returns nullptr.
    if (c.officeId == u"-") {
        EXPECT_EQ(office, nullptr);
    } else {
        ASSERT_NE(office, nullptr);
        EXPECT_EQ(office->text(), c.officeId);
    }
    EXPECT_EQ(Edit(dialog, kLoginEdit)->text(), c.loginId);
    EXPECT_EQ(Edit(dialog, kPasswordEdit)->text(),
              c.passwordFilled ? QStringLiteral("yamada-pass") : QString());
    // The save check box is checked only when an earlier sign-in saved the password.
    EXPECT_EQ(dialog.controlAs<QCheckBox>(kSavePassword)->isChecked(), c.saved && c.savePassword);
    ASSERT_NE(focus, nullptr);
    // Focus is compared by objectName, which holds the control id. A focusId of 1 is the OK
    // button.
    EXPECT_EQ(focus->objectName(), QString::number(c.focusId));
}

// Example: omittedWithSavedPassword uses mode 0 after a saved sign-in. That case has template
// 21761, no office edit, login and password filled, and focus on OK. In support mode the same
// start uses template 21760, with the office edit showing the office id.
INSTANTIATE_TEST_SUITE_P(
    Modes, LoginOpeningTest,
    ::testing::Values(
        SOpeningCase{"firstStart", false, false, false, 0, 21760, {}, {}, false, kOfficeEdit},
        SOpeningCase{"omittedWithSavedPassword", true, true, false, 0, 21761, QStringLiteral("-"),
                     QStringLiteral("yamada"), true, 1},
        SOpeningCase{"omittedWithoutSavedPassword", true, false, false, 0, 21761,
                     QStringLiteral("-"), QStringLiteral("yamada"), false, kPasswordEdit},
        SOpeningCase{"omittedInSupportMode", true, true, true, 0, 21760, QStringLiteral("demo"),
                     QStringLiteral("yamada"), true, 1},
        SOpeningCase{"typedIn", true, true, false, 1, 21760, {}, {}, false, kOfficeEdit},
        SOpeningCase{"chosen",
                     true,
                     false,
                     false,
                     2,
                     21760,
                     {},
                     QStringLiteral("yamada"),
                     false,
                     kPasswordEdit}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoginDialogTest, ControlsCarryTheirNamesCueTextsAndLimits)
{
    CLoginDialog dialog(*systems, 1);
    struct SEditCase
    {
        int id;
        int labelId;
        QString label;
        QString name;
        QString cue;
        int limit;
    };
    const SEditCase edits[] = {
        {kOfficeEdit, 21258, QStringLiteral("事業所ID(&K):"), QStringLiteral("事業所ID"),
         QStringLiteral("<事業所ID>"), 32},
        {kLoginEdit, 21261, QStringLiteral("ログインID(&L):"), QStringLiteral("ログインID"),
         QStringLiteral("<ログインID>"), 64},
        {kPasswordEdit, 21263, QStringLiteral("パスワード(&P):"), QStringLiteral("パスワード"),
         QStringLiteral("<パスワード>"), 16},
    };
    for (const SEditCase &e : edits) {
        SCOPED_TRACE(e.id);
        QLineEdit *edit = Edit(dialog, e.id);
        auto *label = dialog.controlAs<QLabel>(e.labelId);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), e.label);
        EXPECT_EQ(label->buddy(), edit);
        EXPECT_EQ(edit->accessibleName(), e.name);
        EXPECT_EQ(edit->placeholderText(), e.cue);
        // maxLength sits above the limit, so the edit never cuts text. The limit is enforced only
        // by the check on OK.
        EXPECT_GT(edit->maxLength(), e.limit) << "the field cuts nothing at the limit";
    }
    EXPECT_EQ(Edit(dialog, kPasswordEdit)->echoMode(), QLineEdit::Password);
    auto *save = dialog.controlAs<QCheckBox>(kSavePassword);
    EXPECT_EQ(save->text(), QStringLiteral("パスワードを保存する(&S)"));
    EXPECT_EQ(save->accessibleName(), QStringLiteral("パスワードを保存する"));
    EXPECT_EQ(dialog.controlAs<QPushButton>(1)->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.controlAs<QPushButton>(2)->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(dialog.controlAs<QPushButton>(20740)->text(), QStringLiteral("中止"));
    // These ids are only required to exist in the dialog.
    for (int id : {20737, 20738, 20739})
        EXPECT_NE(dialog.control(id), nullptr) << id;
    EXPECT_EQ(dialog.GetTitle().left(7), QStringLiteral("VELQUOR"));
}

struct SCloseCase
{
    const char *name;
    std::function<void(CLoginDialog &)> close;
};

void PrintTo(const SCloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginCloseTest : public LoginDialogTest, public ::testing::WithParamInterface<SCloseCase>
{};

TEST_P(LoginCloseTest, CancelAndEscapeAnswerCancelled)
{
    CLoginDialog dialog(*systems, 1);
    // Both ways of closing end the run as Cancelled without any register call.
    EXPECT_EQ(Run(dialog, GetParam().close), LoginResult::Cancelled);
    EXPECT_EQ(server->callCount(QStringLiteral("register")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LoginCloseTest,
    ::testing::Values(SCloseCase{"cancelButton",
                                 [](CLoginDialog &d) {
                                     QTest::mouseClick(d.controlAs<QPushButton>(2), Qt::LeftButton);
                                 }},
                      SCloseCase{"escape",
                                 [](CLoginDialog &d) {
                                     QTest::keyClick(d.controlAs<QLineEdit>(kLoginEdit),
                                                     Qt::Key_Escape);
                                 }}),
    [](const auto &info) { return std::string(info.param.name); });

// --- office choices (mode 2) ---

TEST_F(LoginDialogTest, ChoosingListsEachOfficeNameOnceAndFillsTheFields)
{
    // Three saved logins over two offices, saved in this order. The demo office's later login is
    // the most recent.
    SaveLogins({{"other", "tanaka"}, {"demo", "suzuki"}, {"demo", "yamada"}});
    // The office list holds one entry for each saved login, three here, while the combo below
    // shows one name per office.
    ASSERT_EQ(login()->officeList().GetCount(), 3);
    CLoginDialog dialog(*systems, 2);
    QStringList names;
    QString chosenAtStart;
    SLoginFields afterChoice;
    SLoginFields afterBack;
    const int result = Run(dialog, [&](CLoginDialog &d) {
        auto *combo = d.controlAs<QComboBox>(kOfficeCombo);
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isHidden());
        EXPECT_TRUE(d.control(kOfficeEdit)->isHidden());
        EXPECT_EQ(combo->accessibleName(), QStringLiteral("事業所ID"));
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        chosenAtStart = combo->currentText();
        combo->setFocus(Qt::OtherFocusReason);
        // Down selects the other office, and the fields fill from its saved login, password
        // included because it was saved.
        QTest::keyClick(combo, Qt::Key_Down);
        afterChoice = d.fields();
        // Up goes back. The fields refill from the demo office's most recent login, not from its
        // earlier one.
        QTest::keyClick(combo, Qt::Key_Up);
        afterBack = d.fields();
        // Return in the combo signs in with the chosen office's saved login.
        QTest::keyClick(combo, Qt::Key_Return);
    });
    // The most recent login of a name stands for it.
    EXPECT_EQ(names, (QStringList{kDemoOfficeName, kOtherOfficeName}));
    EXPECT_EQ(chosenAtStart, kDemoOfficeName);
    EXPECT_EQ(afterChoice.officeId, QStringLiteral("other"));
    EXPECT_EQ(afterChoice.loginId, QStringLiteral("tanaka"));
    EXPECT_EQ(afterChoice.password, QStringLiteral("tanaka-pass"));
    EXPECT_TRUE(afterChoice.savePassword);
    EXPECT_EQ(afterBack.officeId, QStringLiteral("demo"));
    EXPECT_EQ(afterBack.loginId, QStringLiteral("yamada"));
    // Enter signs in with the chosen office.
    EXPECT_EQ(result, LoginResult::SignedIn);
    EXPECT_EQ(login()->loginId(), QStringLiteral("yamada"));
}

TEST_F(LoginDialogTest, DeletingAnOfficeChoosesTheNextAndTheLastEndsTheDialog)
{
    SaveLogins({{"other", "tanaka"}, {"demo", "suzuki"}, {"demo", "yamada"}});
    CLoginDialog dialog(*systems, 2);
    // Answers to the three delete questions in order: decline, then confirm twice.
    installation.answers = {IDNO, IDYES, IDYES};
    QStringList namesAfterNo;
    QStringList namesAfterDelete;
    SLoginFields fieldsAfterDelete;
    const int result = Run(dialog, [&](CLoginDialog &d) {
        auto *combo = d.controlAs<QComboBox>(kOfficeCombo);
        // The declined delete leaves both names in the combo.
        Choose(d, CLoginDialog::MenuDeleteOffice); // declined
        for (int i = 0; i < combo->count(); ++i)
            namesAfterNo << combo->itemText(i);
        // Deleting the current office removes its name. The remaining office is chosen, and its
        // saved login fills the fields.
        Choose(d, CLoginDialog::MenuDeleteOffice);
        for (int i = 0; i < combo->count(); ++i)
            namesAfterDelete << combo->itemText(i);
        fieldsAfterDelete = d.fields();
        // Deleting the last office ends the run with ModeOmitted.
        Choose(d, CLoginDialog::MenuDeleteOffice);
    });
    EXPECT_EQ(messages, QStringList(3, detail::ComposeMessage(18194)));
    EXPECT_EQ(namesAfterNo, (QStringList{kDemoOfficeName, kOtherOfficeName}));
    EXPECT_EQ(namesAfterDelete, QStringList{kOtherOfficeName});
    EXPECT_EQ(fieldsAfterDelete.officeId, QStringLiteral("other"));
    EXPECT_EQ(fieldsAfterDelete.loginId, QStringLiteral("tanaka"));
    EXPECT_EQ(result, LoginResult::ModeOmitted);
    EXPECT_TRUE(login()->officeList().IsEmpty());
    // The saved file says the same at the next start, and the dialog shown in mode 0 then
    // has the office-ID row: no client key is left, and without the row nobody could sign in.
    Restart();
    EXPECT_TRUE(login()->officeList().IsEmpty());
    CLoginDialog next(*systems, 0);
    EXPECT_EQ(next.templateId(), CLoginDialog::OfficeTemplateId);
    ASSERT_NE(Edit(next, kOfficeEdit), nullptr);
    EXPECT_FALSE(Edit(next, kOfficeEdit)->isHidden());
}

// --- offline work ---

TEST_F(LoginDialogTest, OfflineWorkNeedsTheRememberedPassword)
{
    SaveLogins({{"demo", "yamada"}});
    CLoginDialog dialog(*systems, 0);
    const int result = Run(dialog, [&](CLoginDialog &d) {
        // A password that differs from the saved one is refused for offline work with the same
        // refusal as online. Nothing is signed in and the dialog stays open.
        Retype(d, kPasswordEdit, QStringLiteral("other-pass"));
        Choose(d, CLoginDialog::MenuOffline);
        EXPECT_EQ(messages, QStringList{detail::ComposeMessage(18193)});
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.progressBar()->isHidden());
        EXPECT_FALSE(login()->IsSignedIn());
        Retype(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        // The saved password lets offline work sign in without going online. The one earlier
        // refusal stays the only message.
        Choose(d, CLoginDialog::MenuOffline);
    });
    EXPECT_EQ(result, LoginResult::OfflineWork);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(login()->IsSignedIn());
    EXPECT_FALSE(login()->IsOnline());
    // Offline work never asks the service.
    EXPECT_EQ(server->callCount(QStringLiteral("login")), 0);
}

// --- the system menu ---

struct SMenuCase
{
    const char *name;
    bool saved;
    bool savePassword;
    bool support;
    Qt::KeyboardModifiers keys;
    int mode;
    // The item ids expected, in menu order, with separators left out.
    std::vector<int> ids;
};

void PrintTo(const SMenuCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginMenuTest : public LoginDialogTest, public ::testing::WithParamInterface<SMenuCase>
{};

TEST_P(LoginMenuTest, ItemsFollowTheModeTheSavedLoginsAndTheKeys)
{
    const SMenuCase &c = GetParam();
    if (c.saved)
        SaveLogins({{"demo", "yamada"}}, c.savePassword);
    AppState::SetSupportMode(c.support);
    // The faked keys are set before the dialog is built, so the menu sees them whenever it opens.
    held = c.keys;
    CLoginDialog dialog(*systems, c.mode);
    std::vector<int> ids;
    Run(dialog, [&](CLoginDialog &d) { ids = MenuIds(d); });
    EXPECT_EQ(ids, c.ids);
}

constexpr Qt::KeyboardModifiers kShiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;

// Ids 128 and 16 appear in every case, and a saved login adds the mode items. Id 192 appears only
// with both Shift and Ctrl held and no saved password, or in support mode; Shift alone does not
// add it.
INSTANTIATE_TEST_SUITE_P(
    Modes, LoginMenuTest,
    ::testing::Values(
        SMenuCase{"firstStart", false, false, false, {}, 0, {128, 16}},
        SMenuCase{"firstStartTyped", false, false, false, {}, 1, {128, 16}},
        SMenuCase{"omitted", true, true, false, {}, 0, {128, 256, 512, 16}},
        SMenuCase{"typed", true, true, false, {}, 1, {128, 512, 16}},
        SMenuCase{"chosen", true, true, false, {}, 2, {128, 1024, 256, 16}},
        SMenuCase{"keysWithSavedPassword", true, true, false, kShiftCtrl, 0, {128, 256, 512, 16}},
        SMenuCase{"keysWithoutSavedPassword",
                  true,
                  false,
                  false,
                  kShiftCtrl,
                  0,
                  {128, 256, 512, 192, 16}},
        SMenuCase{"onlyShiftWithoutSavedPassword",
                  true,
                  false,
                  false,
                  Qt::ShiftModifier,
                  0,
                  {128, 256, 512, 16}},
        SMenuCase{"supportWithSavedPassword", true, true, true, {}, 0, {128, 512, 192, 16}}),
    [](const auto &info) { return std::string(info.param.name); });

struct SSwitchCase
{
    const char *name;
    int mode;
    int menuId;
    int result;
};

void PrintTo(const SSwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginModeSwitchTest :
    public LoginDialogTest,
    public ::testing::WithParamInterface<SSwitchCase>
{};

TEST_P(LoginModeSwitchTest, TheModeItemsEndTheDialogWithTheirMode)
{
    const SSwitchCase &c = GetParam();
    SaveLogins({{"demo", "yamada"}});
    CLoginDialog dialog(*systems, c.mode);
    EXPECT_EQ(Run(dialog, [&](CLoginDialog &d) { Choose(d, c.menuId); }), c.result);
}

// Item 256 ends the run with ModeTyped and item 512 with ModeChosen, from any mode that offers
// them.
INSTANTIATE_TEST_SUITE_P(
    Items, LoginModeSwitchTest,
    ::testing::Values(SSwitchCase{"omittedToTyped", 0, 256, LoginResult::ModeTyped},
                      SSwitchCase{"chosenToTyped", 2, 256, LoginResult::ModeTyped},
                      SSwitchCase{"typedToChosen", 1, 512, LoginResult::ModeChosen},
                      SSwitchCase{"omittedToChosen", 0, 512, LoginResult::ModeChosen}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoginDialogTest, ShowPasswordVersionDialogAndTheBusyState)
{
    // The login is saved without its password and Shift and Ctrl are held, so the show-password
    // item is offered.
    SaveLogins({{"demo", "yamada"}}, false);
    held = kShiftCtrl;
    CLoginDialog dialog(*systems, 2);
    bool deleteEnabled = false;
    bool deleteEnabledWithoutChoice = true;
    QLineEdit::EchoMode shownMode = QLineEdit::Password;
    bool checkedWhileShown = false;
    bool offeredWhileShownWithoutKeys = false;
    QLineEdit::EchoMode hiddenAgain = QLineEdit::Normal;
    std::vector<SMenuItem> busyItems;
    const int result = Run(dialog, [&](CLoginDialog &d) {
        for (const SMenuItem &item : MenuItems(d)) {
            if (item.id == CLoginDialog::MenuDeleteOffice)
                deleteEnabled = item.enabled;
        }
        // Showing the password switches the edit to Normal echo.
        Choose(d, CLoginDialog::MenuShowPassword);
        shownMode = Edit(d, kPasswordEdit)->echoMode();
        // Once the keys are released, the item stays offered while the password is shown, and it
        // is checked.
        held = Qt::NoModifier;
        for (const SMenuItem &item : MenuItems(d)) {
            if (item.id == CLoginDialog::MenuShowPassword) {
                offeredWhileShownWithoutKeys = true;
                checkedWhileShown = item.checked;
            }
        }
        // Choosing it again sets the echo back to Password.
        Choose(d, CLoginDialog::MenuShowPassword);
        hiddenAgain = Edit(d, kPasswordEdit)->echoMode();

        // The version item opens a CVersionInfoDialog, which the driver records and accepts.
        Choose(d, CLoginDialog::MenuVersion);

        // While busy, only the offline and version items are disabled. The other items, including
        // the mode items, stay enabled.
        d.BeginProgress(QStringLiteral("…"));
        busyItems = MenuItems(d);
        d.EndProgress();

        // With no office chosen, the delete item is disabled and OK is disabled.
        d.controlAs<QComboBox>(kOfficeCombo)->setCurrentIndex(-1);
        for (const SMenuItem &item : MenuItems(d)) {
            if (item.id == CLoginDialog::MenuDeleteOffice)
                deleteEnabledWithoutChoice = item.enabled;
        }
        EXPECT_FALSE(OkEnabled(d));
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_TRUE(deleteEnabled);
    EXPECT_FALSE(deleteEnabledWithoutChoice);
    EXPECT_EQ(shownMode, QLineEdit::Normal);
    EXPECT_TRUE(offeredWhileShownWithoutKeys);
    EXPECT_TRUE(checkedWhileShown);
    EXPECT_EQ(hiddenAgain, QLineEdit::Password);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("CVersionInfoDialog")});
    ASSERT_FALSE(busyItems.empty());
    for (const SMenuItem &item : busyItems) {
        const bool disabledWhileBusy
            = item.id == CLoginDialog::MenuOffline || item.id == CLoginDialog::MenuVersion;
        EXPECT_EQ(item.enabled, !disabledWhileBusy) << item.id;
    }
}

// --- the session's windows ---

TEST_F(LoginDialogTest, SessionWindowsRunTheLoginDialogAndTheOfflineWindow)
{
    SaveLogins({{"demo", "yamada"}});
    CSessionWindows windows(*systems);
    int shownMode = -1;
    int shownTemplate = -1;
    // The first run shows the login dialog in mode 0 after a saved login, which uses
    // NoOfficeTemplateId.
    SetModalDriver([&](QDialog &shown) {
        auto *dialog = qobject_cast<CLoginDialog *>(&shown);
        ASSERT_NE(dialog, nullptr);
        shownMode = dialog->mode();
        shownTemplate = dialog->templateId();
        QTimer::singleShot(0, dialog, [dialog, &windows] {
            // A second start raises the open dialog and leaves it as it is.
            windows.ActivateMainWindow();
            EXPECT_TRUE(dialog->isVisible());
            Choose(*dialog, CLoginDialog::MenuChooseOffice);
        });
    });
    EXPECT_EQ(windows.RunLoginDialog(0), LoginResult::ModeChosen);
    EXPECT_EQ(shownMode, 0);
    EXPECT_EQ(shownTemplate, CLoginDialog::NoOfficeTemplateId);

    // Offline work: the offline window, whose close ends the session signed out.
    SetModalDriver([&](QDialog &shown) {
        auto *dialog = qobject_cast<CLoginDialog *>(&shown);
        if (dialog) {
            QTimer::singleShot(0, dialog, [dialog] { Choose(*dialog, CLoginDialog::MenuOffline); });
            return;
        }
        auto *window = qobject_cast<CLocalFileListDialog *>(&shown);
        ASSERT_NE(window, nullptr) << shown.metaObject()->className();
        QTimer::singleShot(50, window, [window, &windows] {
            // A second start raises the window.
            windows.ActivateMainWindow();
            EXPECT_TRUE(window->isVisible());
            // Closing the offline window ends its run with Cancelled and signs the session out. No
            // login call ever reached the service.
            window->CloseWindow();
        });
    });
    EXPECT_EQ(windows.RunLoginDialog(0), LoginResult::OfflineWork);
    EXPECT_TRUE(login()->IsSignedIn());
    EXPECT_EQ(windows.RunOfflineMainWindow(), LoginResult::Cancelled);
    EXPECT_FALSE(login()->IsSignedIn());
    EXPECT_EQ(server->callCount(QStringLiteral("login")), 0);
}

} // namespace

namespace {

// --- the update step and 中止 during the sign-in ---

TEST_F(LoginDialogTest, PublishedUpdateIsFetchedStartedAndEndsTheDialog)
{
    // The "installer" is a script that leaves a mark where it ran.
    server->hook(QStringLiteral("update"),
                 {{"version", "9.9.9.9"},
                  {"fileName", "setup.sh"},
                  {"content", "#!/bin/sh\necho started > started.txt\n"}});
    // With the update hook in place, a normal typed sign-in reports the new version once and saves
    // the script as the setup file.
    CLoginDialog dialog(*systems, 1);
    const int result = Run(dialog, [&](CLoginDialog &d) {
        Type(d, kOfficeEdit, QStringLiteral("demo"));
        Type(d, kLoginEdit, QStringLiteral("yamada"));
        Type(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        QTest::keyClick(Edit(d, kPasswordEdit), Qt::Key_Return);
    });
    // The run ends as Cancelled once the installer has started, and the folder tree is never
    // requested.
    EXPECT_EQ(result, LoginResult::Cancelled);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), detail::ComposeMessage(18189, QStringLiteral("9.9.9.9")));
    EXPECT_TRUE(QFileInfo::exists(SetupPath({}, QStringLiteral("setup.sh"))));
    // The folder tree was never asked for: the program closes for the installer.
    EXPECT_EQ(server->callCount(QStringLiteral("workspace/list")), 0);
}

TEST_F(LoginDialogTest, CancelledPackageDownloadSaysTheUpdateIsNeededAndStays)
{
    server->hook(QStringLiteral("update"), {{"version", "9.9.9.9"}, {"fileName", "setup.sh"}});
    // The package fetch is delayed by 1500 ms, so the cancel click at 400 ms lands while the
    // download is running.
    server->hook(QStringLiteral("fail"),
                 {{"op", "autoupdate/get"}, {"mode", "delay"}, {"ms", "1500"}});
    installation.answers = {IDOK, IDYES}; // the announcement, then "中止しますか？"
    CLoginDialog dialog(*systems, 1);
    const int result = Run(dialog, [&](CLoginDialog &d) {
        Type(d, kOfficeEdit, QStringLiteral("demo"));
        Type(d, kLoginEdit, QStringLiteral("yamada"));
        Type(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        // The timer fires during the sign-in started by Return, and the click asks the cancel
        // question.
        QTimer::singleShot(400, &d, [&d] { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); });
        QTest::keyClick(Edit(d, kPasswordEdit), Qt::Key_Return);
        // After the cancelled download, the dialog is left open and no longer busy.
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.IsBusy());
    });
    EXPECT_EQ(result, kStillOpen);
    // Three messages come in order: the update announcement, the cancel question, then the one
    // saying the update is needed. No setup file is left.
    ASSERT_EQ(messages.size(), 3) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.at(1), detail::ComposeMessage(17687));
    EXPECT_EQ(messages.at(2), detail::ComposeMessage(18191));
    EXPECT_FALSE(QFileInfo::exists(SetupPath({}, QStringLiteral("setup.sh"))));
}

struct SStopCase
{
    const char *name;
    int answer; // to "中止しますか？"
    int result;
};

class LoginStopTest : public LoginDialogTest, public ::testing::WithParamInterface<SStopCase>
{};

TEST_P(LoginStopTest, StopDuringASlowTreeLoadAsksAndDeletesNothingLocal)
{
    // An earlier session left folders in the cache: the mirror of one the service has, so
    // that a sign-in that goes on to its end keeps it too.
    ASSERT_TRUE(login()->SignIn(QStringLiteral("demo"), QStringLiteral("yamada"),
                                QStringLiteral("yamada-pass"), true));
    ASSERT_TRUE(login()->SaveSavedLogins());
    const QString folderRoot = login()->UserDataPath();
    ASSERT_TRUE(QDir().mkpath(folderRoot + u'/'
                              + EncodeIdName(server->folderId("経理"), QStringLiteral("経理"))));
    // After the restart, the data folder is listed; every entry must still be there at the end.
    Restart();
    const QStringList before = Listing(installation.dataFolder());

    // The tree load is delayed by 1200 ms, so the cancel click at 400 ms comes while the tree is
    // loading.
    server->hook(QStringLiteral("fail"),
                 {{"op", "workspace/list"}, {"mode", "delay"}, {"ms", "1200"}});
    installation.answers = {GetParam().answer};
    CLoginDialog dialog(*systems, 1);
    const int result = Run(dialog, [&](CLoginDialog &d) {
        // Retype empties each field first, whatever the dialog filled in.
        Retype(d, kOfficeEdit, QStringLiteral("demo"));
        Retype(d, kLoginEdit, QStringLiteral("yamada"));
        Retype(d, kPasswordEdit, QStringLiteral("yamada-pass"));
        QTimer::singleShot(400, &d, [&d] { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); });
        QTest::keyClick(Edit(d, kPasswordEdit), Qt::Key_Return);
    });
    // No lets the sign-in finish as SignedIn, and Yes leaves the dialog open. In both cases the
    // cancel question comes first.
    EXPECT_EQ(result, GetParam().result);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first(), detail::ComposeMessage(17687));
    // No entry that existed before the run has gone, whatever the answer.
    for (const QString &entry : before)
        EXPECT_TRUE(Listing(installation.dataFolder()).contains(entry)) << qPrintable(entry);
}

// Each case pairs the answer to the cancel question with the result the run must end with.
INSTANTIATE_TEST_SUITE_P(Answers, LoginStopTest,
                         ::testing::Values(SStopCase{"NoGoesOn", IDNO, LoginResult::SignedIn},
                                           SStopCase{"YesStops", IDYES, kStillOpen}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

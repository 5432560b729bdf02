/*
 * Shows the program version dialog: the version text, a remark on whether a newer version exists,
 * a read-only block describing the runtime environment, and an optional login line. The
 * constructor builds the layout and calls LoadControls, which fills the remark and the login name.
 * OnInitDialog fills the environment box later, under a wait cursor. Every part that depends on
 * being online goes through SignedInUser. With no main system, no login manager or an offline
 * login, the dialog falls back to an empty remark, a not-signed-in notice and the platform
 * palette.
 */
#include "VersionInfoDialog.h"

#include "ui/toolkit/KeyboardState.h"

#include "account/LoginManager.h"
#include "app/System.h"
#include "core/AppState.h"
#include "core/BizException.h"
#include "core/OsUtils.h"
#include "core/Paths.h"
#include "store/Convert.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcVersionDialog, "velquor.ui.version")

namespace {

// Creates a label whose object name is the numeric control id; an id of 0 or less leaves the name
// unset, as for the environment caption. The accessible name is the text at creation, so callers
// that change the text later must reset it, as LoadControls does.
QLabel *Static(QWidget *parent, int id, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    if (id > 0)
        label->setObjectName(QString::number(id));
    label->setAccessibleName(text);
    return label;
}

const CUserRecord *SignedInUser(CMainSystem *main)
{
    // Gives the current user only while the login manager reports online; a null main system or a
    // null login manager gives null.
    CLoginManager *login = main ? main->loginManager() : nullptr;
    return login && login->IsOnline() ? login->currentUser() : nullptr;
}

} // namespace

CVersionInfoDialog::CVersionInfoDialog(CMainSystem *mainSystem, QWidget *parent)
    : CBizDialog(CommandId, parent)
    , m_main(mainSystem)
{
    auto *grid = new QGridLayout(this);
    grid->addWidget(CreateIconStatic(), 0, 0, 3, 1, Qt::AlignTop);

    auto *product = Static(this, 21270, QStringLiteral("VELQUOR"));
    QFont titleFont = product->font();
    titleFont.setBold(true);
    // The product title is bold and 7 points larger than the label's default font.
    titleFont.setPointSizeF(titleFont.pointSizeF() + 7);
    product->setFont(titleFont);
    grid->addWidget(product, 0, 1, 1, 2);

    grid->addWidget(Static(this, 21271, QStringLiteral("バージョン:")), 1, 1);
    auto *version = Static(this, 21272, ProgramVersionText());
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(version, 1, 2);
    m_remark = Static(this, 21273);
    grid->addWidget(m_remark, 2, 2);

    grid->addWidget(Static(this, 21274, QStringLiteral("© 2024 KDW")), 3, 0, 1, 3);

    auto *environmentLabel = Static(this, 0, QStringLiteral("実行環境:"));
    grid->addWidget(environmentLabel, 4, 0);
    grid->addWidget(Static(this, 21259), 4, 1, 1, 2);
    m_environment = new QPlainTextEdit(this);
    m_environment->setObjectName(QStringLiteral("21275"));
    m_environment->setReadOnly(true);
    m_environment->setAccessibleName(QStringLiteral("実行環境"));
    environmentLabel->setBuddy(m_environment);
    grid->addWidget(m_environment, 5, 0, 1, 3);

    auto *footer = new QHBoxLayout;
    m_loginLabel = Static(this, 21276, QStringLiteral("ログイン:"));
    m_loginName = Static(this, 21262);
    footer->addWidget(m_loginLabel);
    footer->addWidget(m_loginName, 1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setAccessibleName(m_ok->text());
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_ok);
    grid->addLayout(footer, 6, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);

    // The login line is for support and for users of the office; Shift+Ctrl at the
    // construction shows it to anyone.
    const bool showLogin = IsSupportMode() || ShiftAndCtrlHeld();
    // Visibility is decided here once. LoadControls can still turn the line on for a signed-in
    // user, but it never hides it.
    m_loginLabel->setVisible(showLogin);
    m_loginName->setVisible(showLogin);

    SetDesignedSize(QSize(210, 155), false);
    // Runs after the login line's visibility is set, so the user-based rule in LoadControls can
    // only widen it.
    LoadControls();
}

CVersionInfoDialog::~CVersionInfoDialog() = default;

QString CVersionInfoDialog::NewestVersionRemark(CMainSystem *mainSystem)
{
    // Offline there is no update check and the remark stays empty.
    if (!SignedInUser(mainSystem))
        return {};
    try {
        int newer = 0;
        quint32 ms = 0;
        quint32 ls = 0;
        // CheckForUpdate fills newer and the two version halves ms and ls, and a false return
        // leaves the remark empty. A positive newer shows the newest version formatted from ms and
        // ls; zero or less says the version is current.
        if (!mainSystem->CheckForUpdate(newer, nullptr, nullptr, nullptr, &ms, &ls))
            return {};
        if (newer > 0)
            return QStringLiteral("（最新版:%1 を利用可能です）").arg(FormatVersion(ms, ls));
        return QStringLiteral("（最新版です）");
    } catch (const CBizException &e) {
        // The dialog only informs: a failed check leaves the remark empty.
        qCInfo(lcVersionDialog) << "newest version not known, kind" << e.Kind();
        return {};
    }
}

QString CVersionInfoDialog::EnvironmentText(CMainSystem *mainSystem, bool supportMode)
{
    QString name;
    QString version;
    // Linux has no service packs: the line stays, empty.
    const QString servicePack;
    // OsInfoText fills the OS name and version; the service pack line keeps the empty string.
    OsInfoText(&name, &version);
    QString pcName;
    // The PC name stored in the signed-in user's record is preferred. Without a user, or when that
    // name is empty, the local computer name is used.
    if (const CUserRecord *user = SignedInUser(mainSystem))
        pcName = user->pcName;
    if (pcName.isEmpty())
        ComputerName(pcName);
    QString text
        = QStringLiteral("［OS］%1\r\n［OSバージョン］%2\r\n［サービスパック］%3\r\n［PC名］%4")
              .arg(name, version, servicePack, pcName);
    // Support mode appends the working directory and the data path, each on its own CR LF line.
    // Only when signed in does it also append the login manager's client key.
    if (supportMode) {
        text += QStringLiteral("\r\n%1\r\n%2").arg(QDir::currentPath(), DataPath());
        if (SignedInUser(mainSystem))
            text += QStringLiteral("\r\n%1").arg(mainSystem->loginManager()->clientKey());
    }
    return text;
}

void CVersionInfoDialog::ApplyTheme()
{
    // The theme belongs to a signed-in user; before that the platform's look stays.
    if (SignedInUser(m_main))
        CBizDialog::ApplyTheme();
    else
        setPalette(QApplication::palette(this));
}

void CVersionInfoDialog::LoadControls()
{
    // When signed in, the remark comes from a live update check and the login name is filled in. A
    // user whose type is not 20 also gets the login line made visible.
    if (const CUserRecord *user = SignedInUser(m_main)) {
        m_remark->setText(NewestVersionRemark(m_main));
        m_loginName->setText(user->name);
        if (user->type != 20) {
            m_loginLabel->setVisible(true);
            m_loginName->setVisible(true);
        }
    } else {
        // When not signed in, the remark is cleared and the login name shows a not-signed-in
        // notice, whether or not the line is visible.
        m_remark->clear();
        m_loginName->setText(QStringLiteral("※ログインしていません"));
    }
    // Accessible names are refreshed from the new texts, because Static set them from the text
    // given at creation.
    m_remark->setAccessibleName(m_remark->text());
    m_loginName->setAccessibleName(m_loginName->text());
}

void CVersionInfoDialog::OnInitDialog()
{
    CBizDialog::OnInitDialog();
    // Building the environment text queries the OS, the login and the paths, so a wait cursor
    // covers it. The cursor is restored before focus moves to OK.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The box shows CR LF as one line break each.
    m_environment->setPlainText(EnvironmentText(m_main, IsSupportMode())
                                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QApplication::restoreOverrideCursor();
    m_ok->setFocus();
}

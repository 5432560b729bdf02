/*
 * Drives the application object's start and end and keeps per-user settings, the single-instance
 * lock and a nested modal-state count. Run calls InitInstance and ExitInstance, each inside
 * RunGuarded, so that an escaping exception becomes a shown message and an exit code. InitInstance
 * loads the names, checks the OS and parses the command line. It and FailStart keep the first
 * non-zero code in m_exitCode, which ExitInstance returns. Every profile accessor goes through
 * settings(), MapProfileSection and settingsKey. A derived class can reroute every section in one
 * place that way.
 */
#include "BizApp.h"

#include "SingleInstance.h"
#include "WindowPlacement.h"
#include "core/AppState.h"
#include "core/ExceptHandler.h"
#include "core/ExitCodes.h"
#include "core/Messages.h"
#include "core/OsUtils.h"
#include "core/Paths.h"
#include "core/Strings.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcApp, "velquor.app")

namespace {

// The one live application object, set by the constructor and cleared only by the object it points
// at, so instance() answers nullptr before and after its lifetime.
CBizApp *g_app = nullptr;

constexpr int kAppNameId = 57344;
constexpr int kRegistryKeyId = 17664;
constexpr int kProfileNameId = 17665;

const QString kBadArguments = QStringLiteral("コマンド引数が間違っています。\r\n※起動できません");
const QString kUnexpected = QStringLiteral("予期しないエラーのため終了します。");
const QString kWrongProgram
    = QStringLiteral("起動するプログラムが異なっています。\r\n※起動できません");

// Turns a profile section and entry into a QSettings key. Backslashes become group separators, for
// example section "A\B" and entry "x" give "A/B/x". An empty section gives the bare entry.
QString settingsKey(const QString &section, const QString &entry)
{
    QString s = section;
    s.replace(u'\\', u'/');
    return s.isEmpty() ? entry : s + u'/' + entry;
}

// A document handed to the program: one argument with an extension, given plainly or as
// an absolute path of an existing file (which begins with "/" like a switch).
bool isDocumentArgument(const CBizCommandLineInfo &info, const QStringList &arguments)
{
    // Only the program name plus exactly one argument qualifies. For example "report.csv" (plain)
    // or "/home/u/a.txt" (an existing file) do, while "/no_ui" fails for lack of a suffix.
    if (info.count() != 1 || arguments.size() != 2)
        return false;
    const QString arg = arguments[1];
    const bool plain = info.plainCount() == 1;
    const bool existingPath = arg.startsWith(u'/') && QFileInfo(arg).isFile();
    return (plain || existingPath) && !QFileInfo(arg).suffix().isEmpty();
}

} // namespace

CBizApp::CBizApp()
{
    Q_ASSERT(!g_app);
    g_app = this;
}

CBizApp::~CBizApp()
{
    if (g_app == this)
        g_app = nullptr;
}

CBizApp *CBizApp::instance()
{
    return g_app;
}

qint32 CBizApp::Run(const QStringList &arguments)
{
    // Kept for the whole run: OnRunEnded in derived classes reads it again after both steps.
    m_arguments = arguments;
    // The outermost boundary: whatever a step lets escape ends the run with its message and
    // a failure code, never with an exception leaving the program.
    RunGuarded([this] { InitInstance(); });
    // InitInstance's answer is not checked here. A refused start has left its code in m_exitCode,
    // and the base ExitInstance still runs to sync the settings and return that code.
    qint32 code = 0;
    // When ExitInstance throws, RunGuarded has already put SystemStartFailed into m_exitCode,
    // unless an earlier code was there, and that becomes the result.
    if (!RunGuarded([this, &code] { code = ExitInstance(); }))
        code = m_exitCode;
    OnRunEnded(code);
    return code;
}

bool CBizApp::RunGuarded(const std::function<void()> &step)
{
    QString text;
    try {
        step();
        return true;
    } catch (const CBizException &e) {
        CBizExceptHandler handler;
        handler.Set(e);
        text = handler.FullMessage();
    } catch (const std::exception &e) {
        qCCritical(lcApp) << "unexpected failure:" << e.what();
        text = kUnexpected;
    } catch (...) {
        qCCritical(lcApp) << "unexpected failure of an unknown kind";
        text = kUnexpected;
    }
    ShowErrorMessage(text);
    // The first failure's code wins. A code already set by FailStart or the OS check is not
    // overwritten by this later catch-all.
    if (m_exitCode == 0)
        m_exitCode = ExitCode::SystemStartFailed;
    return false;
}

bool CBizApp::FailStart(const QString &text, qint32 code)
{
    if (!text.isEmpty())
        ShowErrorMessage(text);
    if (m_exitCode == 0)
        m_exitCode = code;
    return false;
}

bool CBizApp::CheckOs()
{
    return IsSupportedOs();
}

bool CBizApp::InitInstance()
{
    // Support mode: the keys, or the environment where no keyboard can be read.
    m_supportMode = m_supportKeysHeld || qEnvironmentVariable("VELQUOR_SUPPORT_MODE") == u"1";
    // Set before AdjustAppName, which appends ".scrt" to the name in support mode.
    AppState::SetSupportMode(m_supportMode);
    // Loaded before anything calls settings(), so the settings object is built from these members
    // rather than a second lookup.
    m_registryKey = LoadString(kRegistryKeyId);
    m_profileName = LoadString(kProfileNameId);
    AdjustAppName();

    if (!CheckOs()) {
        ShowErrorMessage(17671, AppState::AppName());
        m_exitCode = ExitCode::UnsupportedOs;
        return false;
    }

    // The allowed names are known before parsing: a pending switch takes an absolute path
    // as its value unless the path is itself an allowed switch.
    AddAllowedSwitches(m_commandLine);
    const int count = m_commandLineInfo.Parse(m_arguments, m_commandLine.allowed());
    // No arguments at all is a normal start. Otherwise at least one allowed switch must survive
    // filtering and HandleSwitches must accept it.
    if (count == 0)
        return true;
    m_commandLine.Filter(m_commandLineInfo);
    if (!m_commandLine.isEmpty() && HandleSwitches(m_commandLine))
        return true;
    qCInfo(lcApp) << "command line refused";
    // A lone document-like argument gets the "wrong program" text, and any other refusal gets the
    // bad-arguments text. Both end with BadArguments.
    return FailStart(isDocumentArgument(m_commandLineInfo, m_arguments) ? kWrongProgram
                                                                        : kBadArguments,
                     ExitCode::BadArguments);
}

int CBizApp::ExitInstance()
{
    SyncProfile();
    return m_exitCode;
}

QString CBizApp::GetInstanceName() const
{
    // Example: key "K" and profile "P" give "K.P.window.class". The lock and the activation
    // request both use this name.
    return QStringLiteral("%1.%2.window.class").arg(m_registryKey, m_profileName);
}

void CBizApp::OnAlreadyRunning()
{
    ShowWarningMessage(17673, AppState::AppName());
    if (!CSingleInstance::RequestActivation(GetInstanceName()))
        qCInfo(lcApp) << "the running copy did not answer the activation request";
}

void CBizApp::AdjustAppName()
{
    QString name = LoadString(kAppNameId);
    if (m_supportMode)
        name += QStringLiteral(".scrt");
    AppState::SetAppName(name);
}

void CBizApp::AddAllowedSwitches(CBizCommandLine &) {}

bool CBizApp::HandleSwitches(const CBizCommandLine &)
{
    return true;
}

QString CBizApp::InstanceLockPath() const
{
    return DataPath({}, QStringLiteral("instance.lock"));
}

bool CBizApp::CheckSingleInstance()
{
    m_singleInstance = std::make_unique<CSingleInstance>();
    if (m_singleInstance->Acquire(InstanceLockPath(), GetInstanceName())) {
        // The lock object is the connection's context, so resetting or destroying it also drops
        // this connection.
        QObject::connect(m_singleInstance.get(), &CSingleInstance::activationRequested,
                         m_singleInstance.get(), [this] { OnActivationRequested(); });
        return true;
    }
    // Dropped on failure so that no half-acquired lock object outlives the refused start.
    m_singleInstance.reset();
    OnAlreadyRunning();
    return false;
}

QSettings &CBizApp::settings()
{
    // Built lazily and cached. If called before InitInstance has loaded the names, they are loaded
    // here, but the members stay empty.
    if (!m_settings) {
        const QString key = m_registryKey.isEmpty() ? LoadString(kRegistryKeyId) : m_registryKey;
        const QString profile
            = m_profileName.isEmpty() ? LoadString(kProfileNameId) : m_profileName;
        m_settings = std::make_unique<QSettings>(key, profile);
    }
    return *m_settings;
}

int CBizApp::GetProfileInt(const QString &section, const QString &entry, int defaultValue)
{
    bool ok = false;
    // A missing entry or one that does not read as an integer yields defaultValue.
    const int v = settings().value(settingsKey(MapProfileSection(section), entry)).toInt(&ok);
    return ok ? v : defaultValue;
}

bool CBizApp::WriteProfileInt(const QString &section, const QString &entry, int value)
{
    // Answers whether QSettings reports no error after the write. The value itself reaches storage
    // on SyncProfile or later.
    settings().setValue(settingsKey(MapProfileSection(section), entry), value);
    return settings().status() == QSettings::NoError;
}

QString CBizApp::GetProfileString(const QString &section, const QString &entry,
                                  const QString &defaultValue)
{
    const QVariant v = settings().value(settingsKey(MapProfileSection(section), entry));
    return v.isValid() ? v.toString() : defaultValue;
}

bool CBizApp::WriteProfileString(const QString &section, const QString &entry, const QString &value)
{
    settings().setValue(settingsKey(MapProfileSection(section), entry), value);
    return settings().status() == QSettings::NoError;
}

bool CBizApp::GetProfileBinary(const QString &section, const QString &entry, QByteArray &data)
{
    const QVariant v = settings().value(settingsKey(MapProfileSection(section), entry));
    if (!v.isValid())
        return false;
    data = v.toByteArray();
    return true;
}

bool CBizApp::WriteProfileBinary(const QString &section, const QString &entry,
                                 const QByteArray &data)
{
    settings().setValue(settingsKey(MapProfileSection(section), entry), data);
    return settings().status() == QSettings::NoError;
}

void CBizApp::SyncProfile()
{
    if (m_settings)
        m_settings->sync();
}

void CBizApp::SaveWindowPlacement(const QString &section, int styleBits, const QRect &rect)
{
    // Only the minimised and maximised bits are stored; any other style bits passed in are
    // dropped.
    WriteProfileInt(section, QStringLiteral("style"),
                    styleBits
                        & (WindowPlacement::StyleMinimized | WindowPlacement::StyleMaximized));
    WriteProfileString(section, QStringLiteral("rect"), WindowPlacement::RectText(rect));
}

bool CBizApp::ReadWindowPlacement(const QString &section, int &styleBits, QRect &rect)
{
    styleBits = GetProfileInt(section, QStringLiteral("style"), 0);
    rect = WindowPlacement::ParseRectText(GetProfileString(section, QStringLiteral("rect")));
    // Usable means a minimised or maximised bit is set or the stored rectangle is non-empty. An
    // absent "rect" parses to whatever ParseRectText gives an empty string.
    return (styleBits & (WindowPlacement::StyleMinimized | WindowPlacement::StyleMaximized))
           || !rect.isEmpty();
}

void CBizApp::OnModalBegin(QObject *, int, int) {}
void CBizApp::OnModalEnd(QObject *, int, int, bool) {}

void CBizApp::BeginModalState(QObject *owner, int argument)
{
    // Owner and argument are taken only by the outermost call. Example: Begin(A,1) then Begin(B,2)
    // leaves owner A, argument 1 and depth 2.
    if (m_modalDepth == 0) {
        m_modalOwner = owner ? owner : ActiveWindow();
        m_modalArgument = argument;
    }
    ++m_modalDepth;
    OnModalBegin(m_modalOwner, m_modalArgument, m_modalDepth);
}

void CBizApp::EndModalState(bool activate)
{
    // An unmatched End is ignored, so the depth never goes negative.
    if (m_modalDepth <= 0)
        return;
    const int oldDepth = m_modalDepth--;
    OnModalEnd(m_modalOwner, m_modalArgument, oldDepth, activate);
    if (m_modalDepth == 0) {
        // m_modalOwner is a QPointer, so a window deleted while modal reads as null here and is
        // not activated.
        if (activate && m_modalOwner)
            ActivateWindow(m_modalOwner);
        m_modalOwner = nullptr;
        m_modalArgument = 0;
    }
}

void CBizApp::BeginModalState()
{
    BeginModalState(nullptr, 0);
}

void CBizApp::EndModalState()
{
    EndModalState(true);
}

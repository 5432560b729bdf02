/*
 * Keeps the client's sign-in state and the saved logins, and reaches the service only through the
 * four virtual request wrappers at the end. m_saved holds the CLoginRecord objects read from and
 * written to logins.vqr. m_offices holds pointers into m_saved, so it is emptied before any record
 * goes and rebuilt afterwards. SelectCurrent copies the chosen record's fields into the m_ members
 * that the getters and requests read, and m_current points at that record. m_user holds the
 * profile that Login fills, and m_signedIn decides whether currentUser and the bulk-download
 * checks see it.
 */
#include "LoginManager.h"

#include "AccountLog.h"
#include "AccountRequests.h"

#include "core/FileSystem.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "store/Archive.h"
#include "store/NameCheck.h"

#include <QTime>

Q_LOGGING_CATEGORY(lcAccount, "velquor.account")

namespace {
constexpr int MsgDamagedSystemFile = 17956;
} // namespace

CLoginManager::CLoginManager()
    : m_user(std::make_unique<CUserRecord>())
{}

CLoginManager::~CLoginManager()
{
    // The office list refers to records of the saved list: drop it first.
    m_offices.RemoveAll();
}

QString CLoginManager::LoginsFileName()
{
    return QStringLiteral("logins.vqr");
}

QString CLoginManager::LoginsFilePath()
{
    return DataPath({}, LoginsFileName());
}

bool CLoginManager::LoadSavedLogins()
{
    // Order matters: the office list and m_current point into m_saved, so both are dropped before
    // m_saved is emptied.
    m_offices.RemoveAll();
    SelectCurrent(nullptr, false);
    m_saved.RemoveAll();

    const QString path = LoginsFilePath();
    if (QFileInfo::exists(path)) {
        try {
            CBizArchiveReader ar(LoadArchiveFile(path), path);
            // Deserialize adds records as it reads, so when a CBizException interrupts it, the
            // records read so far stay in m_saved.
            m_saved.Deserialize(ar);
        } catch (const CBizException &e) {
            // Keep what was read before the damage; the file is of no further use.
            qCWarning(lcAccount) << "saved logins damaged, kept" << m_saved.GetCount()
                                 << "records:" << e.ErrorMessage();
            ShowErrorMessage(MsgDamagedSystemFile, LoginsFileName());
            QFile::remove(path);
        }
    }
    // The head is the login last selected with moveToFront, so it becomes current again.
    if (!m_saved.IsEmpty())
        SelectCurrent(m_saved.GetHead(), false);
    // A data folder that cannot be made fails the load, even though the records are already in
    // memory and selected.
    if (!EnsureDataFolder())
        return false;
    RebuildOfficeList();
    qCInfo(lcAccount) << "saved logins loaded:" << m_saved.GetCount();
    return true;
}

bool CLoginManager::SaveSavedLogins()
{
    const QString path = LoginsFilePath();
    // Only the folder step can answer false; the whole list is serialized in memory before
    // SaveArchiveFile writes it.
    if (!CreateFolders(path, true, FolderAccess::Private))
        return false;
    CBizArchiveWriter ar;
    m_saved.Serialize(ar);
    SaveArchiveFile(path, ar.data());
    return true;
}

bool CLoginManager::IsLoginRejected(const QString &faultCode)
{
    return faultCode == u"20103" || faultCode == u"20203";
}

bool CLoginManager::RegisterAndLogin(const QString &officeId, const QString &loginId,
                                     const QString &password, QString &clientKey,
                                     QString &accessKey)
{
    // Register sets clientKey only on success; a false from either step ends with false.
    if (!Register(officeId, loginId, clientKey))
        return false;
    return Login(clientKey, password, accessKey, m_user.get());
}

bool CLoginManager::SignIn(const QString &officeId, const QString &loginId, const QString &password,
                           bool savePassword)
{
    if (officeId.isEmpty() || loginId.isEmpty() || password.isEmpty())
        return false;
    // The IDs name the login's folders below the data folder: never let one climb out.
    if (!IsValidPathComponent(officeId) || !IsValidPathComponent(loginId)) {
        qCWarning(lcAccount) << "sign-in refused: the office or login ID cannot name a folder";
        return false;
    }

    // Everything from a previous sign-in is cleared before any request, so a failure or exception
    // leaves the manager signed out with no current login.
    SelectCurrent(nullptr, false);
    m_signedIn = false;
    m_user->Clear();
    m_lastUpdateCounter = 0;

    const QString key = CLoginRecord::MakeKey(officeId, loginId);
    CLoginRecord *record = m_saved.Lookup(key);
    QString clientKey;
    QString accessKey;
    bool ok = false;
    if (record) {
        clientKey = record->clientKey;
        bool expired = false;
        try {
            // A saved login reuses its client key. Only an expired-key fault leads to registering
            // again; any other CRequestException propagates.
            ok = Login(clientKey, password, accessKey, m_user.get());
        } catch (const CRequestException &e) {
            if (!IsAccessKeyExpired(e))
                throw;
            expired = true;
        }
        if (expired) {
            qCInfo(lcAccount) << "saved client key expired, registering again";
            // Drops whatever the failed Login left in the profile and access key before the second
            // attempt.
            m_user->Clear();
            accessKey.clear();
            ok = RegisterAndLogin(officeId, loginId, password, clientKey, accessKey);
        }
    } else {
        ok = RegisterAndLogin(officeId, loginId, password, clientKey, accessKey);
    }
    if (!ok)
        return false;

    // A new login is added only after the service has accepted it, so a failed attempt leaves
    // m_saved untouched.
    if (!record) {
        record = m_saved.Add(key, std::make_unique<CLoginRecord>(officeId, loginId, clientKey));
    }
    record->clientKey = clientKey;
    record->password = password;
    record->savePassword = savePassword ? 1 : 0;
    record->accessKey = accessKey;
    // officeFlag is 1 for every user type except 20.
    record->officeFlag = m_user->type != 20 ? 1 : 0;
    record->customerLoginDispName = m_user->customerLoginDispName;
    // Moving the record to the front makes it the login that LoadSavedLogins selects next time.
    SelectCurrent(record, true);

    // The office's name is the same for every login of that office.
    for (CLoginRecord *r : m_saved) {
        if (r->customerCode.compare(officeId, Qt::CaseInsensitive) == 0)
            r->customerLoginDispName = m_user->customerLoginDispName;
    }
    // Display names may have changed above, and the office list only takes named records.
    RebuildOfficeList();
    m_signedIn = true;
    qCInfo(lcAccount) << "signed in online, user type" << m_user->type;
    return true;
}

bool CLoginManager::SignInOffline(const QString &officeId, const QString &loginId,
                                  const QString &password, bool savePassword)
{
    CLoginRecord *record = m_saved.Lookup(CLoginRecord::MakeKey(officeId, loginId));
    // A login whose password was cleared by signing out cannot sign in with an empty one.
    if (!record || record->password.isEmpty() || record->password != password)
        return false;
    m_signedIn = false;
    m_user->Clear();
    // With no access key, IsOnline is false and SignOut skips the logout request; m_user was
    // cleared, so the profile holds its defaults.
    record->accessKey.clear();
    record->savePassword = savePassword ? 1 : 0;
    SelectCurrent(record, true);
    m_signedIn = true;
    qCInfo(lcAccount) << "signed in offline";
    return true;
}

bool CLoginManager::SignOut()
{
    const bool wasSignedIn = m_signedIn;
    m_signedIn = false;
    // Nothing to log out when not signed in, without a current login, or when signed in offline;
    // this case answers true.
    if (!wasSignedIn || !m_current || m_current->accessKey.isEmpty()) {
        m_accessKey.clear();
        return true;
    }
    const QString key = m_current->accessKey;
    // The key is of no use after this point, whatever the service answers.
    m_accessKey.clear();
    // If Logout raises, m_signedIn and m_accessKey are already cleared, so the sign-in has ended
    // anyway. Only a confirmed logout forgets the remembered password.
    const bool ok = Logout(key);
    if (ok) {
        m_current->password.clear();
        m_current->accessKey.clear();
        m_password.clear();
    }
    qCInfo(lcAccount) << "signed out" << (ok ? "" : "(logout not confirmed)");
    return ok;
}

CLoginManager::SSavedState CLoginManager::SavedState(const QString &officeId,
                                                     const QString &loginId) const
{
    SSavedState state;
    // The front login is remembered by key, not by pointer, so RestoreSavedState still finds it
    // after records were added or moved.
    state.key = CLoginRecord::MakeKey(officeId, loginId);
    if (const CLoginRecord *record = m_saved.Lookup(state.key)) {
        state.existed = true;
        state.password = record->password;
        state.savePassword = record->savePassword;
    }
    if (const CLoginRecord *front = m_saved.GetHead())
        state.frontKey = CLoginRecord::MakeKey(front->customerCode, front->loginId);
    return state;
}

void CLoginManager::RestoreSavedState(const SSavedState &state)
{
    // Only a login that existed when the state was taken gets its password back; a login added
    // since keeps what its sign-out left.
    if (CLoginRecord *record = m_saved.Lookup(state.key); record && state.existed) {
        record->password = state.password;
        record->savePassword = state.savePassword;
        // The current login's fields were copied by SelectCurrent, so the copies are updated as
        // well.
        if (record == m_current) {
            m_password = state.password;
            m_savePassword = state.savePassword;
        }
    }
    if (CLoginRecord *front = m_saved.Lookup(state.frontKey))
        m_saved.MoveToFront(front);
}

bool CLoginManager::RemoveOffice(const QString &displayName)
{
    const auto sameName = [&](const CLoginRecord *r) {
        return r->customerLoginDispName.compare(displayName, Qt::CaseInsensitive) == 0;
    };
    // Decided before the loop, because the loop sets m_current to null when it removes that
    // record.
    const bool currentGoes = m_current && sameName(m_current);
    CLoginRecord *next = nullptr;
    bool removedOne = false;
    m_offices.RemoveAll(); // refers to records about to go
    // The loop iterates a copy because Remove changes m_saved while it runs.
    const QList<CLoginRecord *> records = m_saved.items();
    for (CLoginRecord *r : records) {
        if (sameName(r)) {
            removedOne = true;
            if (r == m_current)
                m_current = nullptr;
            m_saved.Remove(r);
        } else if (currentGoes && removedOne && !next && !r->customerLoginDispName.isEmpty()) {
            next = r;
        }
    }
    if (currentGoes) {
        // Other saved logins stay even when none of them has a name to fall back on.
        SelectCurrent(next, false);
    }
    RebuildOfficeList();
    // The change is written at once; false means the folder could not be made.
    return SaveSavedLogins();
}

void CLoginManager::SelectCurrent(CLoginRecord *record, bool moveToFront)
{
    if (record) {
        m_officeId = record->customerCode;
        m_loginId = record->loginId;
        m_clientKey = record->clientKey;
        m_accessKey = record->accessKey;
        m_password = record->password;
        m_savePassword = record->savePassword;
        m_officeFlag = record->officeFlag;
        if (moveToFront)
            m_saved.MoveToFront(record);
    } else {
        m_officeId.clear();
        m_loginId.clear();
        m_clientKey.clear();
        m_accessKey.clear();
        m_password.clear();
        m_savePassword = 0;
        m_officeFlag = 0;
    }
    m_current = record;
}

void CLoginManager::RebuildOfficeList()
{
    // One entry per record key, skipping records without an office name; when keys repeat, the
    // first record in list order wins.
    m_offices.RemoveAll();
    for (CLoginRecord *r : m_saved) {
        if (r->customerLoginDispName.isEmpty())
            continue;
        const QString key = r->Key();
        if (!m_offices.ContainsKey(key))
            m_offices.Add(key, r);
    }
}

qint32 CLoginManager::generationNum() const
{
    return m_user->generationNum;
}

bool CLoginManager::deleteCache() const
{
    // Outside a sign-in, the profile's flag is ignored.
    return m_signedIn && m_user->deleteCache;
}

bool CLoginManager::IsUserType1() const
{
    return m_user->type == 1;
}

bool CLoginManager::IsUserType20() const
{
    return m_user->type == 20;
}

QString CLoginManager::UserDataPath(const QString &sub, const QString &file) const
{
    // Without a current login there is no per-login folder to name.
    if (!m_current)
        throw CBizOsException(OsError::PathNotFound);
    // Saved logins come from a file that may have been edited: check again here.
    if (!IsValidPathComponent(m_officeId) || !IsValidPathComponent(m_loginId))
        throw CBizOsException(OsError::InvalidName);
    // For example, office "A1", login "u" and sub "cache" give DataPath("A1/u/cache", file).
    QString inner = m_officeId + u'/' + m_loginId;
    if (!sub.isEmpty())
        inner += u'/' + sub;
    return DataPath(inner, file);
}

int CLoginManager::UserDataPathLength() const
{
    return int(UserDataPath().size());
}

bool CLoginManager::FetchUpdateCounter(quint32 &counter)
{
    return QueryUpdateCounter(m_accessKey, counter);
}

bool CLoginManager::CheckUpdateCounter(bool &changed)
{
    changed = false;
    quint32 counter = 0;
    if (!FetchUpdateCounter(counter))
        return false;
    // Any difference counts, not just an increase, and the fetched value becomes the new baseline.
    if (counter != m_lastUpdateCounter) {
        m_lastUpdateCounter = counter;
        changed = true;
    }
    return true;
}

bool CLoginManager::CheckUpdateCounterAfterOwnChanges(bool &changed, quint32 ownChanges)
{
    changed = false;
    quint32 counter = 0;
    if (!FetchUpdateCounter(counter))
        return false;
    // The fetched value is only compared, never adopted. With ownChanges 0 this reports whether
    // the service moved away from the last known value.
    if (ownChanges != 0)
        m_lastUpdateCounter = AdvanceUpdateCounter(m_lastUpdateCounter, ownChanges);
    changed = m_lastUpdateCounter != counter;
    return true;
}

QString CLoginManager::BulkDownloadForbiddenText1() const
{
    const CUserRecord *u = currentUser();
    return u ? ForbiddenPeriodText(u->bulkDownloadDisableH1From, u->bulkDownloadDisableH1To)
             : QString();
}

QString CLoginManager::BulkDownloadForbiddenText2() const
{
    const CUserRecord *u = currentUser();
    return u ? ForbiddenPeriodText(u->bulkDownloadDisableH2From, u->bulkDownloadDisableH2To)
             : QString();
}

bool CLoginManager::IsBulkDownloadAllowedNow() const
{
    const CUserRecord *u = currentUser();
    // The hour is the local clock's, from 0 to 23.
    return u && IsBulkDownloadAllowedAt(*u, QTime::currentTime().hour());
}

bool CLoginManager::Register(const QString &officeId, const QString &loginId, QString &clientKey)
{
    CRegisterRequest request(officeId, loginId, progress());
    if (!request.ExecutePost())
        return false;
    clientKey = request.clientKey();
    return true;
}

bool CLoginManager::Login(const QString &clientKey, const QString &password, QString &accessKey,
                          CUserRecord *user)
{
    CLoginRequest request(clientKey, password, user, progress());
    // ExecutePost answers an int, and any nonzero value counts as success.
    const int result = request.ExecutePost();
    // Kept even when the profile part failed.
    accessKey = request.accessKey();
    return result != 0;
}

bool CLoginManager::Logout(const QString &accessKey)
{
    CLogoutRequest request(accessKey, progress());
    return request.ExecutePost() != 0;
}

bool CLoginManager::QueryUpdateCounter(const QString &accessKey, quint32 &counter)
{
    CUpdateCounterRequest request(accessKey, progress());
    if (!request.ExecuteGet())
        return false;
    // The counter is written only when the request answered.
    counter = request.count();
    return true;
}

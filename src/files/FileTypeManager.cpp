/*
 * Keeps the customer's file types in two lists that change together: every replacement of the raw
 * list goes through SetRawList, which rebuilds the usable list by asking the desktop's application
 * associations about each extension. The raw list comes either from fileTypes.vqr (LoadCache, the
 * offline path) or from the service's file type list request (CSharedFileTypeManager::Load), and
 * SaveCache writes it back. The online manager remembers whether this session's load succeeded, so
 * SaveIfLoaded writes the cache only after a good load.
 */
#include "FileTypeManager.h"

#include "AppAssociation.h"
#include "FilesLog.h"
#include "ServiceRequests.h"

#include "account/LoginManager.h"

#include "core/BizException.h"
#include "store/Archive.h"

#include <QFile>
#include <QFileInfo>

// The logging category of the file records; the local file manager's messages use it as well.
Q_LOGGING_CATEGORY(lcFileRecords, "velquor.files")

CFileTypeManager::CFileTypeManager(CLoginManager *loginManager)
    : CHasLoginManager(loginManager)
    , m_raw(std::make_unique<CFileTypeList>(true))
    , m_usable(std::make_unique<CFileTypeList>(true))
{}

CFileTypeManager::~CFileTypeManager() = default;

CFileTypeRecord *CFileTypeManager::FindByExtension(const QString &extension) const
{
    return m_raw->FindByExtension(extension);
}

CFileTypeRecord *CFileTypeManager::FindById(qint32 id) const
{
    return m_raw->FindById(id);
}

void CFileTypeManager::SetRawList(std::unique_ptr<CFileTypeList> raw)
{
    m_raw = std::move(raw);
    // Rebuilt on every replacement, so the usable list never describes a raw list that has already
    // been dropped.
    RebuildUsableList();
}

void CFileTypeManager::RebuildUsableList()
{
    auto usable = std::make_unique<CFileTypeList>(true);
    for (const CFileTypeRecord *record : *m_raw) {
        const SAppAssociation association = LookupAppAssociation(record->ext);
        // A type counts as known when the desktop gives its extension a MIME type other than the
        // generic binary one, or has an application for it. An extension reported only as
        // application/octet-stream, with no application, stays out of the usable list.
        const bool known = (!association.mimeType.isEmpty()
                            && association.mimeType != u"application/octet-stream")
                           || association.hasApplication();
        if (!known)
            continue;
        auto copy = std::make_unique<CFileTypeRecord>(*record);
        copy->appPath = association.appPath;
        copy->appName = association.appName;
        copy->desktopId = association.desktopId;
        copy->desktopFile = association.desktopFile;
        // The raw record learns its application too: the lookups go to the raw list.
        CFileTypeRecord *raw = m_raw->FindById(record->id);
        if (raw) {
            raw->appPath = copy->appPath;
            raw->appName = copy->appName;
            raw->desktopId = copy->desktopId;
            raw->desktopFile = copy->desktopFile;
        }
        usable->Replace(std::move(copy));
    }
    m_usable = std::move(usable);
}

QString CFileTypeManager::CachePath() const
{
    if (!m_cachePath.isEmpty())
        return m_cachePath;
    if (!m_loginManager || !m_loginManager->currentLogin())
        return {};
    return m_loginManager->UserDataFile(CacheFileName());
}

void CFileTypeManager::SaveCache() const
{
    const QString path = CachePath();
    if (path.isEmpty())
        throw CBizFileException(CBizFileException::BadPath, path);
    CBizArchiveWriter writer;
    m_raw->Serialize(writer);
    SaveArchiveFile(path, writer.data());
    qCDebug(lcFileRecords) << "saved" << m_raw->GetCount() << "file types";
}

bool CFileTypeManager::LoadCache()
{
    auto raw = std::make_unique<CFileTypeList>(true);
    // Cleared first, so cacheDamaged reports only this call's result, the missing-file case
    // included.
    m_cacheDamaged = false;
    const QString path = CachePath();
    // With no login or no file, the raw list becomes empty, and the usable list with it, rather
    // than keeping an earlier login's types.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        SetRawList(std::move(raw));
        return false;
    }
    try {
        CBizArchiveReader reader(LoadArchiveFile(path), path);
        raw->Deserialize(reader);
        // Data left over after the list counts as a malformed file, the same as a read that fails.
        if (!reader.atEnd())
            reader.ThrowBadFormat();
    } catch (const CBizException &e) {
        qCWarning(lcFileRecords) << "file type cache unusable:" << e.ErrorMessage();
        m_cacheDamaged = true;
        // The damaged file is removed, so the next start does not fail on it again.
        QFile::remove(path);
        SetRawList(std::make_unique<CFileTypeList>(true));
        return false;
    }
    SetRawList(std::move(raw));
    return true;
}

bool CSharedFileTypeManager::Load()
{
    // Reset before anything else. A failure at any step below leaves loadedThisSession false, so
    // SaveIfLoaded will not write the emptied list.
    m_loaded = false;
    auto raw = std::make_unique<CFileTypeList>(true);
    // An empty list stands until the request succeeds: a failed load must not leave the
    // previous session's types looking current.
    SetRawList(std::make_unique<CFileTypeList>(true));
    if (!m_loginManager)
        return false;
    // The request fills raw, a list apart from the current one. raw replaces the empty list only
    // on success.
    CFileTypeListRequest request(m_loginManager->accessKey(), raw.get(), progress());
    if (!request.ExecuteGet())
        return false;
    SetRawList(std::move(raw));
    m_loaded = true;
    qCDebug(lcFileRecords) << "loaded" << rawList().GetCount() << "file types";
    return true;
}

qint32 CSharedFileTypeManager::Count()
{
    // Without a login manager there is no access key to send, and -1 is the answer.
    if (!m_loginManager)
        return -1;
    CFileTypeCountRequest request(m_loginManager->accessKey(), progress());
    // -1 also covers a request that failed, the same as one that answered nothing.
    return request.ExecuteGet() ? request.count() : -1;
}

bool CSharedFileTypeManager::SaveIfLoaded() const
{
    if (!m_loaded) {
        qCInfo(lcFileRecords) << "file types not loaded in this session: the cache stays";
        return false;
    }
    SaveCache();
    return true;
}

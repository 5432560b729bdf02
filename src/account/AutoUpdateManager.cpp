/*
 * Checks the service for a newer build of the program, then fetches and launches its installer.
 * The constructor parses the build's version text into two unsigned words. CheckForUpdate compares
 * those words with the service's answer. Download checks the file name the service supplied, makes
 * the setup folder and lets CAutoUpdateGetRequest store the package there. DownloadAndStart runs
 * Download, then sets the owner execute bit and starts the package detached. Both requests carry
 * the login manager's access key (empty without a login manager) and the shared progress().
 */
#include "AutoUpdateManager.h"

#include "AccountLog.h"
#include "LoginManager.h"
#include "UpdateRequests.h"

#include "core/BizException.h"
#include "core/OsUtils.h"
#include "core/Paths.h"
#include "store/Convert.h"
#include "store/NameCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

CAutoUpdateManager::CAutoUpdateManager(CLoginManager *loginManager)
    : CHasLoginManager(loginManager)
{
    // ParseVersion answers the most significant word and fills m_runningLs through the pointer, so
    // both words come from the same version text.
    m_runningMs = ParseVersion(ProgramVersionText(), &m_runningLs);
}

void CAutoUpdateManager::SetRunningVersion(quint32 ms, quint32 ls)
{
    m_runningMs = ms;
    m_runningLs = ls;
}

bool CAutoUpdateManager::CheckForUpdate(int &newer, QString *fileName, QString *fileDigest,
                                        qint32 *fileSize, quint32 *versionMs, quint32 *versionLs)
{
    newer = 0;
    // The caller's values seed the answer and the request writes only into it, so an element the
    // reply lacks comes back to the caller as it was.
    CAutoUpdateVersionRequest::SVersion answer;
    if (fileName)
        answer.fileName = *fileName;
    if (fileDigest)
        answer.fileDigest = *fileDigest;
    if (fileSize)
        answer.fileSize = *fileSize;
    if (versionMs)
        answer.versionMs = *versionMs;
    if (versionLs)
        answer.versionLs = *versionLs;

    CAutoUpdateVersionRequest request(m_loginManager ? m_loginManager->accessKey() : QString(),
                                      &answer, progress());
    // On false, newer stays 0 and none of the outputs is written back.
    if (!request.ExecuteGet())
        return false;

    if (fileName)
        *fileName = answer.fileName;
    if (fileDigest)
        *fileDigest = answer.fileDigest;
    if (fileSize)
        *fileSize = answer.fileSize;
    if (versionMs)
        *versionMs = answer.versionMs;
    if (versionLs)
        *versionLs = answer.versionLs;

    // Unsigned words: 1.2.0.10 is newer than 1.2.0.9, and a high bit is no sign.
    if (answer.versionMs != m_runningMs)
        newer = answer.versionMs > m_runningMs ? 1 : 0;
    else
        newer = answer.versionLs > m_runningLs ? 1 : 0;
    qCInfo(lcAccount) << "service version" << FormatVersion(answer.versionMs, answer.versionLs)
                      << "running" << FormatVersion(m_runningMs, m_runningLs) << "newer" << newer;
    return true;
}

QString CAutoUpdateManager::Download(const QString &fileName, const QString &fileDigest)
{
    // The name comes from the service: it must not lead out of the setup folder.
    if (!IsValidPathComponent(fileName))
        throw CBizOsException(OsError::InvalidName, fileName);
    // A zero errno after a failed mkpath is reported as EACCES, so the exception always carries an
    // error code.
    const QString folder = SetupPath();
    if (!QDir().mkpath(folder))
        throw CBizOsException(CBizOsException::FromErrno(errno ? errno : EACCES), folder);
    const QString package = JoinPath(folder, fileName);

    // The request writes the package at this path and checks fileDigest; a cancel comes back as
    // false rather than an exception.
    CAutoUpdateGetRequest request(m_loginManager ? m_loginManager->accessKey() : QString(), package,
                                  fileDigest, progress());
    if (!request.ExecuteGet()) {
        qCInfo(lcAccount) << "update package not downloaded (cancelled)";
        return {};
    }
    return package;
}

bool CAutoUpdateManager::DownloadAndStart(const QString &fileName, const QString &fileDigest)
{
    const QString package = Download(fileName, fileDigest);
    // An empty path is Download's cancelled result; its exceptions pass through to the caller
    // unchanged.
    if (package.isEmpty())
        return false;

    // An installer that may not be executed has not been started.
    if (!QFile::setPermissions(package, QFile::permissions(package) | QFileDevice::ExeOwner)) {
        qCWarning(lcAccount) << "update package cannot be made executable" << package;
        return false;
    }
    qint64 pid = 0;
    // The working directory is the package's own folder; the process id is only logged.
    if (!QProcess::startDetached(package, {QStringLiteral("/auto.update")},
                                 QFileInfo(package).path(), &pid)) {
        qCWarning(lcAccount) << "update package could not be executed" << package;
        return false;
    }
    qCInfo(lcAccount) << "update package started, process" << pid;
    return true;
}

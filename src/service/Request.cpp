/*
 * Sends one service call over a CBizWinHttpClient configured from the server settings and the
 * progress handler. Execute opens the connection, adds headers, sends the form and hands the
 * answer to ReceiveAndParse. Only failures while receiving are retried. Subclasses override hooks
 * to build their request: BuildPath for the URL, PrepareParams for form parameters, PrepareHeaders
 * for the access key and ParseResponse for the body. Each override calls its base first. A non-2xx
 * answer becomes a CRequestException from the body's apiFault, or a NotXml fault. Cancellation
 * makes every path return 0.
 */
#include "Request.h"

#include "ServiceLog.h"
#include "core/OsUtils.h"

#include <QEventLoop>
#include <QTimer>

namespace {

void pauseMs(int ms)
{
    // A local event loop keeps events flowing during the pause, rather than blocking the thread.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

CRequest::CRequest(const QString &operation, CBizProgressHandler *progress)
    : m_settings(LoadServerSettings())
    , m_client(std::make_unique<CBizWinHttpClient>())
    , m_operation(operation)
{
    // The handler is attached to both the request and the client, so IsCancelled and the client's
    // transfer both see it.
    if (progress) {
        Attach(progress);
        m_client->Attach(progress);
    }
    m_client->SetAgent(UserAgent());
    m_client->SetTimeouts(m_settings.receiveTimeout, m_settings.sendTimeout);
    m_client->SetIgnoreCert(m_settings.ignoreCert);
}

CRequest::~CRequest()
{
    m_client->Close();
}

QString CRequest::UserAgent()
{
    // Built once per process and reused. The version halves are split into 16-bit parts. Example:
    // high 0x00020003 gives "2.3".
    static const QString agent = [] {
        quint32 high = 0;
        quint32 low = 0;
        GetProgramVersion(high, low);
        QString osName;
        QString osVersion;
        OsInfoText(&osName, &osVersion);
        return QStringLiteral("velquor.v2.client(%1.%2.%3.%4)on(%5,%6)")
            .arg(high >> 16)
            .arg(high & 0xffff)
            .arg(low >> 16)
            .arg(low & 0xffff)
            .arg(osName, osVersion);
    }();
    return agent;
}

int CRequest::ExecuteGet()
{
    return Execute(*m_client, QStringLiteral("GET"));
}

int CRequest::ExecutePost()
{
    return Execute(*m_client, QStringLiteral("POST"));
}

int CRequest::ExecutePostReported()
{
    const int result = ExecutePost();
    // Turns a silent 0 after an error status into an exception. Example: status 404 with no
    // apiFault body throws NotXml with text "404". A 0 from cancellation after a 2xx answer stays
    // 0.
    if (result == 0 && m_lastStatus > 0 && (m_lastStatus < 200 || m_lastStatus > 299))
        throw CRequestException(QString::fromUtf16(FaultCode::NotXml),
                                QString::number(m_lastStatus));
    return result;
}

QString CRequest::BuildPath(const QString &operation) const
{
    return RequestPath(m_settings, {}, operation);
}

// The base adds no parameters. Subclasses call their parent's version first and then add their
// own.
void CRequest::PrepareParams(CBizWinHttpClient &) {}

void CRequest::PrepareHeaders(CBizWinHttpClient &client)
{
    // The form content type is set only for POST, so GET requests carry no such header.
    if (client.method() == QLatin1String("POST"))
        client.SetHeader(QStringLiteral("Content-type"),
                         QStringLiteral("application/x-www-form-urlencoded"));
}

int CRequest::ParseResponse(CBizWinHttpClient &, int)
{
    // Any 2xx answer counts as success here. Overrides that return 0 lead ReceiveAndParse to its
    // cancellation check or an Incomplete fault.
    return 1;
}

unsigned CRequest::OpenFlags() const
{
    return (m_settings.secure ? CBizWinHttpClient::Secure : 0u)
           | (m_settings.asyncMode ? CBizWinHttpClient::Async : 0u);
}

bool CRequest::IsCancelled() const
{
    return progress() && progress()->isCancelled();
}

int CRequest::Execute(CBizWinHttpClient &client, const QString &method)
{
    const unsigned flags = OpenFlags();
    // Runs once, before the retry loop.
    PrepareParams(client);
    for (int attempt = 0;; ++attempt) {
        try {
            client.Open(method, m_settings.hostName, m_settings.port(), BuildPath(m_operation),
                        flags);
            PrepareHeaders(client);
            client.SendForm();
        } catch (const CBizWinHttpException &e) {
            if (e.errorNumber() == HttpError::Cancelled)
                return 0;
            // Errors while opening or sending end the call at once. Only errors while receiving,
            // below, lead to another attempt.
            throw; // the send step has its own retries
        }
        try {
            return ReceiveAndParse(client);
        } catch (const CBizWinHttpException &e) {
            if (e.errorNumber() == HttpError::Cancelled)
                return 0;
            // After MaxAttempts attempts in all, the last receive error reaches the caller.
            if (attempt + 1 >= MaxAttempts)
                throw;
            qCInfo(lcService) << m_operation << "attempt" << attempt + 1
                              << "failed:" << e.errorNumber() << "- retrying";
            // Closing before the pause makes the next attempt open a new connection.
            client.Close();
            pauseMs(RetryPauseMs);
        }
    }
}

int CRequest::ReceiveAndParse(CBizWinHttpClient &client)
{
    int status = -1;
    client.ReceiveResponse(&status);
    // Stored for ExecutePostReported, which inspects the status after Execute has returned 0.
    m_lastStatus = status;
    qCDebug(lcService) << m_operation << "status" << status;
    if (status < 200 || status > 299) {
        HandleErrorStatus(client, status);
        return 0;
    }
    const int result = ParseResponse(client, status);
    if (result != 0)
        return result;
    // An override answered 0. That is a cancellation if the user cancelled, and otherwise an
    // Incomplete fault.
    if (IsCancelled())
        return 0;
    throw CRequestException(QString::fromUtf16(FaultCode::Incomplete), {});
}

void CRequest::HandleErrorStatus(CBizWinHttpClient &client, int status)
{
    const QString statusText = QString::number(status);
    CBizXmlDocument doc;
    bool hasBody = false;
    try {
        hasBody = client.ReadXml(nullptr, &doc);
    } catch (const CBizXmlDomException &) {
        // An error answer that is not an XML document (a proxy's or server's error page).
        throw CRequestException(QString::fromUtf16(FaultCode::NotXml), statusText);
    }
    // An error answer with no body returns, and ReceiveAndParse answers 0.
    if (!hasBody)
        return;
    CBizXmlElement root = doc.Root();
    if (root.IsNull() || root.Name().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        throw CRequestException(QString::fromUtf16(FaultCode::NotXml), statusText);
    CBizXmlElement fault = root.FindChild(QStringLiteral("apiFault"));
    // XML without an apiFault element also returns silently. ExecutePostReported is the caller
    // that still reports it.
    if (fault.IsNull())
        return;
    QString code;
    QString message;
    fault.ChildText(QStringLiteral("code"), &code);
    fault.ChildText(QStringLiteral("message"), &message);
    qCInfo(lcService) << m_operation << "fault" << code << "status" << status;
    throw CRequestException(code, message);
}

CBizXmlElement CRequest::ReadResponseElement(CBizWinHttpClient &client, const QString &name,
                                             CBizXmlDocument &doc)
{
    // No body gives a null element. Otherwise the result is the named child of the root, which may
    // itself be null.
    if (!client.ReadXml(nullptr, &doc))
        return {};
    CBizXmlElement root = doc.Root();
    return root.FindChild(name);
}

QString CApiRequest::BuildPath(const QString &operation) const
{
    return ApiPath(m_settings, operation);
}

CAccessKeyRequest::CAccessKeyRequest(const QString &operation, const IAccessKeySource &key,
                                     CBizProgressHandler *progress)
    : CApiRequest(operation, progress)
    , m_accessKey(key.accessKey())
{}

CAccessKeyRequest::CAccessKeyRequest(const QString &operation, const QString &accessKey,
                                     CBizProgressHandler *progress)
    : CApiRequest(operation, progress)
    , m_accessKey(accessKey)
{}

void CAccessKeyRequest::PrepareHeaders(CBizWinHttpClient &client)
{
    CApiRequest::PrepareHeaders(client);
    // Base headers come first, so POST requests keep the form content type next to the key.
    client.SetHeader(AccessKeyHeader(), m_accessKey);
}

CWorkspaceRequest::CWorkspaceRequest(const QString &operation, const IAccessKeySource &key,
                                     qint32 workspaceId, CBizProgressHandler *progress)
    : CAccessKeyRequest(operation, key, progress)
    , m_workspaceId(workspaceId)
{}

CWorkspaceRequest::CWorkspaceRequest(const QString &operation, const QString &accessKey,
                                     qint32 workspaceId, CBizProgressHandler *progress)
    : CAccessKeyRequest(operation, accessKey, progress)
    , m_workspaceId(workspaceId)
{}

void CWorkspaceRequest::PrepareParams(CBizWinHttpClient &client)
{
    CAccessKeyRequest::PrepareParams(client);
    // Only positive ids are sent. FolderId::AllFolders 0 and FolderId::Favorites -1 send no
    // workspaceId.
    if (m_workspaceId > 0)
        client.SetParameter(QStringLiteral("workspaceId"), QString::number(m_workspaceId));
}

CPathRequest::CPathRequest(const QString &operation, const IAccessKeySource &key,
                           qint32 workspaceId, const QString &path, CBizProgressHandler *progress)
    : CWorkspaceRequest(operation, key, workspaceId, progress)
    , m_path(path)
{}

CPathRequest::CPathRequest(const QString &operation, const QString &accessKey, qint32 workspaceId,
                           const QString &path, CBizProgressHandler *progress)
    : CWorkspaceRequest(operation, accessKey, workspaceId, progress)
    , m_path(path)
{}

void CPathRequest::PrepareParams(CBizWinHttpClient &client)
{
    CWorkspaceRequest::PrepareParams(client);
    // An empty path sends no parameter.
    if (!m_path.isEmpty())
        client.SetParameter(QStringLiteral("path"), m_path);
}

CUploadRequest::CUploadRequest(const QString &operation, const IAccessKeySource &key,
                               qint32 workspaceId, const QString &path, const QString &localFile,
                               qint64 fileSize, CBizProgressHandler *progress)
    : CPathRequest(operation, key, workspaceId, path, progress)
    , m_localFile(localFile)
    , m_fileSize(fileSize)
{}

int CUploadRequest::Execute(CBizWinHttpClient &client, const QString &method)
{
    PrepareParams(client);
    // Open is outside the try, so any error it throws, including a cancellation, reaches the
    // caller. There is no retry loop here, so one failed upload ends the call.
    client.Open(method, m_settings.hostName, m_settings.port(), BuildPath(operation()),
                OpenFlags());
    PrepareHeaders(client);
    try {
        // A false answer from the upload ends the call with 0 and never reads a response. m_digest
        // is passed to the upload.
        if (!client.UploadFile(m_localFile, m_fileSize, &m_digest, QStringLiteral("file")))
            return 0;
        return ReceiveAndParse(client);
    } catch (const CBizWinHttpException &e) {
        if (e.errorNumber() == HttpError::Cancelled)
            return 0;
        throw;
    }
}

CAutoUpdateRequest::CAutoUpdateRequest(const QString &operation, const IAccessKeySource &key,
                                       CBizProgressHandler *progress)
    : CRequest(operation, progress)
    , m_accessKey(key.accessKey())
{}

QString CAutoUpdateRequest::BuildPath(const QString &operation) const
{
    return AutoUpdatePath(m_settings, operation);
}

void CAutoUpdateRequest::PrepareHeaders(CBizWinHttpClient &client)
{
    CRequest::PrepareHeaders(client);
    client.SetHeader(AccessKeyHeader(), m_accessKey);
}

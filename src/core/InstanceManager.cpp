#include "InstanceManager.h"

#include "BizException.h"
#include "FileSystem.h"
#include "Messages.h"
#include "OsUtils.h"
#include "Paths.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcInstance, "velquor.instance")

namespace {
// An identity is one short line; reading stops long before a damaged huge file matters.
constexpr qint64 kMaxRead = 64 * 1024;

// The first line of an instance file, trimmed.
QString FirstLineOf(QByteArray bytes)
{
    if (bytes.startsWith("\xff\xfe"))
        bytes.remove(0, 2);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                            bytes.size() / 2);
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            end = i;
            break;
        }
    }
    return text.left(end).trimmed();
}

} // namespace

bool CInstanceManager::IsBracedGuid(const QString &text)
{
    static const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                       "[0-9A-Fa-f]{12}\\}$"));
    return guid.match(text).hasMatch();
}

bool CInstanceManager::IsDamaged(const QByteArray &bytes)
{
    const QString id = FirstLineOf(bytes);
    if (id.isEmpty())
        return true;
    if (IsBracedGuid(id))
        return false;
    // Written as whole UTF-16 characters: an odd size is a file cut in half a character.
    const qsizetype body = bytes.size() - (bytes.startsWith("\xff\xfe") ? 2 : 0);
    if (body % 2 != 0)
        return true;
    // Identities are plain ASCII; anything else is bytes that never were one.
    for (const QChar c : id) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return true;
    }
    // An identity that stops inside its GUID was cut short.
    static const QRegularExpression cutGuid(QStringLiteral("^\\{[0-9A-Fa-f-]*$"));
    return cutGuid.match(id).hasMatch();
}

QString CInstanceManager::ReadInstanceFile(const QString &path, bool *readable)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (readable)
            *readable = false;
        return {};
    }
    if (readable)
        *readable = true;
    const QByteArray bytes = file.read(kMaxRead);
    return IsDamaged(bytes) ? QString() : FirstLineOf(bytes);
}

bool CInstanceManager::WriteInstanceFile(const QString &path, const QString &instanceId)
{
    QSaveFile file(path);
    if (!OpenStateFile(file))
        return false;
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(instanceId.utf16()), instanceId.size() * 2);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CInstanceManager::Initialize()
{
    // The path first: a data folder too deep for its files is refused before anything of it
    // is created.
    QString path;
    try {
        path = DataPath({}, FileName());
    } catch (const CBizException &e) {
        qCInfo(lcInstance) << "instance file path unusable:" << e.ErrorMessage();
        ShowErrorMessage(17955);
        return false;
    }
    if (!EnsureDataFolder())
        return false;
    m_instanceId.clear();
    m_fileState = EFileState::Missing;
    if (PathExists(path)) {
        bool readable = false;
        const QString id = ReadInstanceFile(path, &readable);
        if (!id.isEmpty()) {
            m_instanceId = id;
            m_fileState = EFileState::Read;
            return true;
        }
        qCWarning(lcInstance) << "instance file unusable, readable:" << readable;
        // The settings are kept under the identity: a new one would lose every setting.
        const QString known = m_recover ? m_recover() : QString();
        if (IsBracedGuid(known)) {
            qCInfo(lcInstance) << "identity taken back from the settings";
            m_instanceId = known;
            m_fileState = EFileState::Recovered;
        } else {
            m_fileState = EFileState::Damaged;
        }
    }
    if (m_instanceId.isEmpty())
        m_instanceId = NewGuidText(false);
    if (!EnsureDataFolder() || m_instanceId.isEmpty())
        return false;
    // Replaces a damaged file in one step: until the new one is complete the old one stays,
    // so a failed write is found damaged (and told) again at the next start.
    if (!WriteInstanceFile(path, m_instanceId)) {
        qCWarning(lcInstance) << "cannot write the instance file";
        return false;
    }
    return true;
}

bool CInstanceManager::Save() const
{
    if (m_instanceId.isEmpty())
        return false;
    try {
        // Quietly: a failing save at exit is not worth a message box.
        if (!CreateFolders(DataPath(), false))
            return false;
        return WriteInstanceFile(DataPath({}, FileName()), m_instanceId);
    } catch (const CBizException &) {
        return false;
    }
}

#pragma once

#include "Manager.h"

#include <QString>

#include <functional>

// The identity of one installation: a braced upper-case GUID kept in vqrdata/instance.vqr
// (UTF-16LE with byte-order mark, one line without line end). Settings and the
// single-instance lock of an installation are keyed by it.
class CInstanceManager : public CManager
{
public:
    static QString FileName() { return QStringLiteral("instance.vqr"); }

    // What Initialize found in instance.vqr.
    enum class EFileState {
        Missing,   // a new installation: a new identity, nothing to tell
        Read,      // the identity as it was
        Damaged,   // unreadable, empty or garbled: replaced by a new identity
        Recovered, // unreadable, empty or garbled: the identity was taken back and rewritten
    };

    // Asked for the identity when instance.vqr is damaged; an empty answer means none is
    // known and a new one is made. The settings keep their identity, so the application
    // layer can take it back from there.
    void SetRecovery(std::function<QString()> recover) { m_recover = std::move(recover); }

    // Ensures the data folder and reads instance.vqr. A damaged file (see IsDamaged) is
    // replaced atomically by the identity the recovery answers, else by a new one; it is
    // not reported here: the caller tells the user (fileState). False when the data folder
    // or the file cannot be written; the start-up then ends.
    bool Initialize();
    EFileState fileState() const { return m_fileState; }
    // Writes instance.vqr again (restores a file deleted while running); false silently
    // when it cannot.
    bool Save() const;

    QString instanceId() const { return m_instanceId; }

    // Reads the identity of an instance file; empty when the file holds none or is damaged.
    static QString ReadInstanceFile(const QString &path, bool *readable = nullptr);
    // Whether the bytes of an instance file hold no usable identity: empty, cut short (half
    // a character, or an identity that stops inside its GUID) or garbled (characters no
    // writer of this file produces). A braced GUID is always usable.
    static bool IsDamaged(const QByteArray &bytes);
    // A braced GUID ({8-4-4-4-12} hexadecimal digits), as this program writes identities.
    static bool IsBracedGuid(const QString &text);
    // Writes the identity atomically (temporary file, then rename).
    static bool WriteInstanceFile(const QString &path, const QString &instanceId);

private:
    QString m_instanceId;
    EFileState m_fileState = EFileState::Missing;
    std::function<QString()> m_recover;
};

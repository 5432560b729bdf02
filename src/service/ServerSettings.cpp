/*
 * Loads the server.vqr key file into an SServerSettings, laying each non-empty key over the
 * defaults the struct declares, and turns those settings into request paths and web page
 * addresses. LoadServerSettings is the only reader here; ReadEndpoint works from the struct it
 * returns, so each call that loads sees the file as it is at that moment. A missing file, a false
 * Load or a CBizException while locating or reading it yields the defaults with fromFile false.
 */
#include "ServerSettings.h"

#include "ServiceLog.h"
#include "WinHttpClient.h"
#include "core/BizException.h"
#include "core/Paths.h"
#include "store/BizProps.h"
#include "store/Convert.h"

#include <QFileInfo>

#include <atomic>

// An empty value in the file counts as absent, so a key written with nothing after it still yields
// defaultValue.
QString SServerSettings::Value(const QString &key, const QString &defaultValue) const
{
    const QString v = values.value(key);
    return v.isEmpty() ? defaultValue : v;
}

QString ServerSettingsPath()
{
    return DataPath({}, QStringLiteral("server.vqr"));
}

// fromFile and values are set only after Load succeeds, so every early return hands back the
// untouched defaults.
SServerSettings LoadServerSettings(const QString &path)
{
    SServerSettings s;
    QString file;
    try {
        // Resolving the data folder may raise CBizException; that case is treated like a missing
        // file.
        file = path.isEmpty() ? ServerSettingsPath() : path;
    } catch (const CBizException &) {
        return s;
    }
    if (!QFileInfo(file).isFile())
        return s;
    CBizProps props(file);
    try {
        if (!props.Load())
            return s;
    } catch (const CBizException &) {
        qCWarning(lcService) << "server.vqr could not be read; defaults apply";
        return s;
    }
    s.fromFile = true;
    s.values = props.values();
    // Each helper leaves the field at its default when the key is absent or empty; number casts
    // the ParseInt result to the field's own type, so one helper serves both the quint16 ports and
    // the int time-outs.
    auto text = [&](const char *key, QString &field) {
        const QString v = props.GetValue(QString::fromLatin1(key));
        if (!v.isEmpty())
            field = v;
    };
    auto number = [&](const char *key, auto &field) {
        const QString v = props.GetValue(QString::fromLatin1(key));
        if (!v.isEmpty())
            field = static_cast<std::remove_reference_t<decltype(field)>>(ParseInt(v));
    };
    auto flag = [&](const char *key, bool &field) {
        const QString v = props.GetValue(QString::fromLatin1(key));
        if (!v.isEmpty())
            field = ParseInt(v) != 0;
    };
    text("hostName", s.hostName);
    number("httpPort", s.httpPort);
    number("httpsPort", s.httpsPort);
    flag("secure", s.secure);
    text("rootPrefix", s.rootPrefix);
    flag("ignoreCert", s.ignoreCert);
    flag("asyncMode", s.asyncMode);
    // Trusting a certificate because it was seen once would hand the sign-in to whoever sat
    // in the middle that one time: only the administrator's written ignoreCert accepts a
    // certificate the system does not trust. The key of older installations is read and
    // ignored; no trust file is written or read.
    bool addCertStore = false;
    flag("addCertStore", addCertStore);
    // Process-wide and atomic, so the addCertStore notice is logged at most once however many
    // requests load the file, from whichever threads.
    static std::atomic_bool addCertStoreTold{false};
    if (addCertStore && !addCertStoreTold.exchange(true))
        qCInfo(lcService) << "server.vqr: addCertStore is ignored; only ignoreCert accepts a "
                             "certificate the system does not trust";
    number("receiveTimeout", s.receiveTimeout);
    number("sendTimeout", s.sendTimeout);
    text("apiPrefix", s.apiPrefix);
    text("autoupdatePrefix", s.autoupdatePrefix);
    text("clientPrefix", s.clientPrefix);
    text("managePrefix", s.managePrefix);
    return s;
}

// Each non-null output gets the loaded value, which is the struct default for any key the file
// lacks; null outputs are skipped.
bool ReadEndpoint(QString *host, quint16 *httpPort, quint16 *httpsPort, bool *secure)
{
    const SServerSettings s = LoadServerSettings();
    if (host)
        *host = s.hostName;
    if (httpPort)
        *httpPort = s.httpPort;
    if (httpsPort)
        *httpsPort = s.httpsPort;
    if (secure)
        *secure = s.secure;
    return s.fromFile;
}

// Example: rootPrefix "root", prefix "apps/api/apis", operation "file/lock" give
// "/root/apps/api/apis/file/lock"; an empty rootPrefix gives "/apps/api/apis/file/lock"; an empty
// prefix as well gives "/file/lock". Slashes are not trimmed.
QString RequestPath(const SServerSettings &settings, const QString &prefix,
                    const QString &operation)
{
    const QString inner = prefix.isEmpty() ? operation : QString(prefix + u'/' + operation);
    if (settings.rootPrefix.isEmpty())
        return u'/' + inner;
    return u'/' + settings.rootPrefix + u'/' + inner;
}

QString ApiPath(const SServerSettings &settings, const QString &operation)
{
    return RequestPath(settings, settings.apiPrefix, operation);
}

QString AutoUpdatePath(const SServerSettings &settings, const QString &operation)
{
    return RequestPath(settings, settings.autoupdatePrefix, operation);
}

QString BuildWebPageUrl(const SServerSettings &settings, const QString &prefixKey,
                        const QString &defaultPrefix, const QString &page,
                        const QList<QPair<QString, QString>> &params)
{
    QString url = QStringLiteral("%1://%2:%3/")
                      .arg(settings.scheme(), settings.hostName)
                      .arg(settings.port());
    const QString prefix = settings.Value(prefixKey, defaultPrefix);
    if (!prefix.isEmpty())
        url += prefix + u'/';
    url += page;
    if (!params.isEmpty())
        url += u'?' + QString::fromLatin1(CBizWinHttpClient::EncodeForm(params));
    return url;
}

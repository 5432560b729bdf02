// Form encoding, XML lookup, digests, server.vqr, fault texts and the kind-7 handler.
#include "ServiceFixture.h"

#include "core/Strings.h"

#include <QRegularExpression>

// Each byte outside the safe set becomes % plus two lower-case hex digits. Space is 0x20, & is
// 0x26, = is 0x3d and % itself is 0x25, and the two kanji become their six UTF-8 bytes. Letters,
// digits and -._~/:!'()* pass unchanged, while +,;"#? are escaped.
TEST(FormEncoding, EscapesEveryByteOutsideTheSafeSetInLowerCase)
{
    EXPECT_EQ(CBizWinHttpClient::PercentEncode(QStringLiteral("a b&c")), "a%20b%26c");
    EXPECT_EQ(CBizWinHttpClient::PercentEncode(QStringLiteral("x=1%")), "x%3d1%25");
    EXPECT_EQ(CBizWinHttpClient::PercentEncode(QStringLiteral("経理")), "%e7%b5%8c%e7%90%86");
    EXPECT_EQ(CBizWinHttpClient::PercentEncode(QStringLiteral("A-z0.9/:_~!'()*")),
              "A-z0.9/:_~!'()*");
    EXPECT_EQ(CBizWinHttpClient::PercentEncode(QStringLiteral("+,;\"#?")), "%2b%2c%3b%22%23%3f");
    // EncodeForm encodes names as well as values and joins the pairs with &. An empty value still
    // yields "k=" rather than dropping the pair.
    EXPECT_EQ(CBizWinHttpClient::EncodeForm(
                  {{QStringLiteral("n m"), QStringLiteral("v")}, {QStringLiteral("k"), QString()}}),
              "n%20m=v&k=");
}

// The scheme follows the Secure flag, not the method. The port is written even where it is the
// scheme's usual one, and PUT is refused with CBizWinHttpException.
TEST(FormEncoding, GetKeepsThePathWithoutParametersAndAppendsThemOtherwise)
{
    CBizWinHttpClient client;
    client.Open(QStringLiteral("GET"), QStringLiteral("h"), 80, QStringLiteral("/a/b"), 0);
    EXPECT_EQ(client.url().toString(), QStringLiteral("http://h:80/a/b"));
    client.SetParameter(QStringLiteral("q"), QStringLiteral("a b"));
    client.SetParameter(QStringLiteral("r"), QStringLiteral("1"));
    client.SetParameter(QStringLiteral("q"), QStringLiteral("c&d")); // replaces, keeps order
    // Opening again after SetParameter puts the parameters into the GET query. They come in the
    // order they were first set, so the second q keeps the first q's place with its new value,
    // whose & becomes %26. Lower-casing makes the comparison independent of the hex case QUrl
    // produces.
    client.Open(QStringLiteral("GET"), QStringLiteral("h"), 80, QStringLiteral("/a/b"), 0);
    EXPECT_EQ(client.url().query(QUrl::FullyEncoded).toLower(), QStringLiteral("q=c%26d&r=1"));
    client.Open(QStringLiteral("POST"), QStringLiteral("h"), 80, QStringLiteral("/a/b"),
                CBizWinHttpClient::Secure);
    EXPECT_EQ(client.url().toString(), QStringLiteral("https://h:80/a/b"));
    EXPECT_THROW(
        client.Open(QStringLiteral("PUT"), QStringLiteral("h"), 80, QStringLiteral("/"), 0),
        CBizWinHttpException);
}

TEST(FormEncoding, BoundaryIsBizPrefixAndUpperCaseGuid)
{
    // The boundary is "---biz-" followed by a GUID in upper-case hex without braces.
    const QString b = CBizWinHttpClient::NewBoundary();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^---biz-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(b)
                    .hasMatch())
        << b.toStdString();
    // A second call must differ, so each boundary is fresh.
    EXPECT_NE(b, CBizWinHttpClient::NewBoundary());
}

TEST(Xml, FindChildReadsInOrderAndOutOfOrder)
{
    // The indentation puts white-space text nodes between the elements, and the lookups below must
    // step over them.
    CBizXmlDocument doc = LoadXml(QStringLiteral(
        "<?xml version=\"1.0\"?>\n<velquor>\n  <r>\n    <a>1</a>\n    <b>two</b>\n    <c>3</c>\n"
        "  </r>\n</velquor>"));
    CBizXmlElement r = doc.Root().FindChild(QStringLiteral("r"));
    ASSERT_FALSE(r.IsNull());
    QString text;
    qint32 n = 0;
    EXPECT_TRUE(r.ChildInt(QStringLiteral("a"), &n));
    EXPECT_EQ(n, 1);
    // ChildInt parses the element's text as a 32-bit integer; here it reaches c past b.
    EXPECT_TRUE(r.ChildInt(QStringLiteral("c"), &n)); // skips b
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(r.ChildText(QStringLiteral("b"), &text)); // back again: search by name
    EXPECT_EQ(text, QStringLiteral("two"));
    // A failed lookup returns false and leaves the output as it was, so text still holds "two".
    EXPECT_FALSE(r.ChildText(QStringLiteral("missing"), &text));
    EXPECT_EQ(text, QStringLiteral("two"));
    // White-space-only text never counts as a child node.
    EXPECT_EQ(r.ChildNodes().size(), 3);
    // FindPath descends one name per step: root, then r, then c.
    EXPECT_EQ(doc.Root().FindPath({QStringLiteral("r"), QStringLiteral("c")}).Text(),
              QStringLiteral("3"));
}

// Item names match regardless of case, so item, ITEM and Item count, while other and the comment
// are skipped. NextSibling from the first match, given the lower-case name, finds ITEM, whose text
// is 2.
TEST(Xml, ItemsMatchIgnoringCaseAndSkipOthers)
{
    CBizXmlDocument doc = LoadXml(QStringLiteral(
        "<v><list><item>1</item><other/><ITEM>2</ITEM><!-- c --><Item>3</Item></list></v>"));
    const QList<CBizXmlElement> items
        = doc.Root().FindChild(QStringLiteral("list")).Items(QStringLiteral("item"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[2].Text(), QStringLiteral("3"));
    EXPECT_EQ(CBizXmlElement::NextSibling(items[0], QStringLiteral("item")).Text(),
              QStringLiteral("2"));
}

TEST(Xml, FailuresCarryLineColumnAndKind)
{
    try {
        LoadXml(QStringLiteral("<a>\n<b></a>"));
        FAIL() << "no exception";
    } catch (const CBizXmlDomException &e) {
        EXPECT_EQ(e.resultCode(), XmlError::Malformed);
        EXPECT_EQ(e.line(), 2);
        EXPECT_GT(e.column(), 0);
        EXPECT_FALSE(e.reason().isEmpty());
        EXPECT_EQ(e.ErrorMessage(),
                  QStringLiteral("XMLの解析中に2行目でエラーが発生しました。\r\n理由：")
                      + e.reason());
    }
    try {
        // Plain text, such as a server's status page, gives NotXml rather than Malformed.
        LoadXml(QStringLiteral("Service Unavailable"));
        FAIL() << "no exception";
    } catch (const CBizXmlDomException &e) {
        EXPECT_EQ(e.resultCode(), XmlError::NotXml);
    }
    // Entities are never expanded: a document type is refused before the DOM sees it.
    try {
        LoadXml(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY x \"xxxxxxxx\">"
                               "<!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;\">]><v>&y;</v>"));
        FAIL() << "no exception";
    } catch (const CBizXmlDomException &e) {
        // The document is well formed, yet the DOCTYPE alone gives DtdRefused.
        EXPECT_EQ(e.resultCode(), XmlError::DtdRefused);
    }
}

TEST(Digest, Md5LowerCaseAndCaseInsensitiveCompare)
{
    // Empty input gives the well-known MD5 of zero bytes.
    EXPECT_EQ(Md5Hex({}), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    CBizCryptMessageDigest d;
    QString hex = QStringLiteral("untouched");
    // FinishDigest before BeginDigest fails and leaves the output string unchanged.
    EXPECT_FALSE(d.FinishDigest(&hex));
    EXPECT_EQ(hex, QStringLiteral("untouched"));
    d.BeginDigest();
    // The chunks "ab" then "c" are digested as "abc", whose MD5 is the value checked below.
    d.AddToDigest(QByteArray("ab"));
    d.AddToDigest(QByteArray("c"));
    ASSERT_TRUE(d.FinishDigest(&hex));
    EXPECT_EQ(hex, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // DigestEquals ignores hex case, and two empty strings never count as equal.
    EXPECT_TRUE(DigestEquals(hex, hex.toUpper()));
    EXPECT_FALSE(DigestEquals(hex, Md5Hex("abd")));
    EXPECT_FALSE(DigestEquals({}, {}));
}

// One server.vqr setup holds the lines to write (none means no file is written). It also holds the
// expected active port and scheme, the login API path and the client web-page URL.
struct SettingsCase
{
    const char *name;
    QList<QPair<QString, QString>> lines;
    quint16 port;
    bool secure;
    const char *loginPath;
    const char *webPage;
};

class ServerSettingsTable : public ServiceTest, public ::testing::WithParamInterface<SettingsCase>
{};

TEST_P(ServerSettingsTable, EndpointPathAndWebPage)
{
    const SettingsCase &c = GetParam();
    // With no lines nothing is written, so the defaults apply and fromFile stays false.
    if (!c.lines.isEmpty())
        SetServerVqr(c.lines);
    const SServerSettings s = LoadServerSettings();
    EXPECT_EQ(s.fromFile, !c.lines.isEmpty());
    // port() follows secure: it is httpsPort when secure and httpPort otherwise. HexPort shows the
    // first case (0x1BB = 256 + 176 + 11 = 443), SecureNo the second (8080).
    EXPECT_EQ(s.port(), c.port);
    EXPECT_EQ(s.secure, c.secure);
    EXPECT_EQ(ApiPath(s, QStringLiteral("login")), QString::fromUtf8(c.loginPath));
    EXPECT_EQ(BuildWebPageUrl(s, QStringLiteral("clientPrefix"), QStringLiteral("apps/client"),
                              QStringLiteral("a/login"),
                              {{QStringLiteral("command"), QStringLiteral("info")}}),
              QString::fromUtf8(c.webPage));
    QString host;
    quint16 httpPort = 0, httpsPort = 0;
    bool secure = false;
    // ReadEndpoint reports whether the file was there. When it was not, secure still comes back as
    // the default true.
    EXPECT_EQ(ReadEndpoint(&host, &httpPort, &httpsPort, &secure), !c.lines.isEmpty());
    EXPECT_EQ(secure, c.secure);
}

const QString kHost = QString::fromUtf16(SServerSettings::DefaultHostName);

// Both "0" and "no" turn secure off, and a hex port parses. rootPrefix prefixes API paths only,
// and an empty apiPrefix value keeps the default. clientPrefix replaces only the web page's first
// segment.
INSTANTIATE_TEST_SUITE_P(
    Vqr, ServerSettingsTable,
    ::testing::Values(
        SettingsCase{"NoFile",
                     {},
                     443,
                     true,
                     "/apps/api/apis/login",
                     "https://api.velquor-cloud.jp:443/apps/client/a/login?command=info"},
        SettingsCase{"SecureOff",
                     {{"secure", "0"}},
                     80,
                     false,
                     "/apps/api/apis/login",
                     "http://api.velquor-cloud.jp:80/apps/client/a/login?command=info"},
        SettingsCase{"SecureNo",
                     {{"secure", "no"}, {"httpPort", "8080"}},
                     8080,
                     false,
                     "/apps/api/apis/login",
                     "http://api.velquor-cloud.jp:8080/apps/client/a/login?command=info"},
        SettingsCase{"HexPort",
                     {{"httpsPort", "0x1BB"}, {"hostName", "h.example"}},
                     443,
                     true,
                     "/apps/api/apis/login",
                     "https://h.example:443/apps/client/a/login?command=info"},
        SettingsCase{"RootPrefix",
                     {{"rootPrefix", "tenant"}},
                     443,
                     true,
                     "/tenant/apps/api/apis/login",
                     "https://api.velquor-cloud.jp:443/apps/client/a/login?command=info"},
        SettingsCase{"EmptyApiPrefixKeepsDefault",
                     {{"apiPrefix", ""}, {"clientPrefix", "c"}},
                     443,
                     true,
                     "/apps/api/apis/login",
                     "https://api.velquor-cloud.jp:443/c/a/login?command=info"},
        SettingsCase{"EqualsFirstLineChangesNothing",
                     {{"=abc", ""}},
                     443,
                     true,
                     "/apps/api/apis/login",
                     "https://api.velquor-cloud.jp:443/apps/client/a/login?command=info"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceTest, ServerVqrLinesAreTrimmedAndEqualsFirstIsAKey)
{
    // Written by hand: " key = value " and "=abc" lines.
    QFile f(DataPath({}, QStringLiteral("server.vqr")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text starts with a BOM and is written as raw UTF-16 code units. Spaces around keys and
    // values are trimmed.
    const QString text
        = QStringLiteral("\ufeff  hostName =  srv.example  \r\n=abc\r\nsecure=yes\r\n"
                         "receiveTimeout=junk\r\nrootPrefix=t\r\n");
    f.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    f.close();
    const SServerSettings s = LoadServerSettings();
    EXPECT_EQ(s.hostName, QStringLiteral("srv.example"));
    EXPECT_TRUE(s.secure);
    EXPECT_EQ(s.receiveTimeout, 0); // unparsable: 0, the transport default
    // A line starting with = is kept whole as the key "=abc", not read as an empty key with value
    // abc.
    EXPECT_TRUE(s.values.contains(QStringLiteral("=abc")));
    // The root prefix t goes before auto-update paths too, not only API paths.
    EXPECT_EQ(AutoUpdatePath(s, QStringLiteral("version")),
              QStringLiteral("/t/apps/api/autoupdate/version"));
    // Web pages never carry the root prefix.
    EXPECT_EQ(BuildWebPageUrl(s, QStringLiteral("managePrefix"), QStringLiteral("apps/manager"),
                              QStringLiteral("u/login.do")),
              QStringLiteral("https://srv.example:443/apps/manager/u/login.do"));
    SServerSettings bare;
    bare.apiPrefix.clear();
    // An apiPrefix cleared in code, unlike an empty value in the file, leaves just the name with
    // one leading slash.
    EXPECT_EQ(ApiPath(bare, QStringLiteral("login")), QStringLiteral("/login"));
}

TEST(Faults, EveryCodeMapsToItsTextFollowedByTheServiceMessage)
{
    // code -> string id, in the table's order.
    const QList<QPair<QString, int>> expected
        = {{"00001", 17931}, {"00002", 17932}, {"00003", 17933}, {"10002", 17940}, {"10003", 17941},
           {"10004", 17942}, {"10007", 17943}, {"10008", 17984}, {"10009", 17944}, {"20103", 17950},
           {"20203", 17951}, {"30002", 17960}, {"30003", 17975}, {"30004", 17976}, {"30006", 17977},
           {"30007", 17978}, {"30008", 17961}, {"30009", 17962}, {"30011", 17964}, {"30012", 17965},
           {"30013", 17966}, {"30014", 17967}, {"30015", 17968}, {"30017", 17969}, {"40002", 17970},
           {"40003", 17975}, {"40005", 17971}, {"40006", 17972}, {"40007", 17973}, {"40008", 17974},
           {"40011", 17979}, {"40012", 17980}, {"40013", 17981}, {"40014", 17982}, {"40017", 17983},
           {"60001", 17985}, {"70002", 17960}, {"70005", 17981}, {"70006", 17973}, {"70009", 17986},
           {"70010", 17987}};
    int count = 0;
    const SFaultEntry *table = FaultTable(&count);
    ASSERT_EQ(count, 41);
    for (int i = 0; i < count; ++i) {
        const auto &[code, id] = expected[i];
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(QString::fromUtf16(table[i].code), code);
        ASSERT_TRUE(HasString(id));
        const CRequestException e(code, QStringLiteral("svc msg"));
        EXPECT_TRUE(e.known());
        QString text = LoadString(id);
        // Only 00001 and 00003 carry a %s, which is filled with the service message. Every text
        // then ends with CRLF and the message.
        if (code == QLatin1String("00001") || code == QLatin1String("00003"))
            text.replace(QStringLiteral("%s"), QStringLiteral("svc msg"));
        EXPECT_EQ(FaultText(e), text + QStringLiteral("\r\nsvc msg"));
        EXPECT_FALSE(text.contains(QStringLiteral("%s")));
    }
    // Literal checks of texts that are easy to get wrong.
    EXPECT_EQ(
        FaultText(CRequestException(QStringLiteral("40008"), QStringLiteral("m"))),
        QStringLiteral("このファイルはサーバー上でロックされています。\r\n他の人が使用中です。\r\n"
                       "処理を中止します。\r\nm"));
    // String 17932 holds a doubled carriage return before the parenthesis, and the text keeps it
    // as stored.
    EXPECT_TRUE(LoadString(17932).contains(QStringLiteral("ません。\r\r（")));
    EXPECT_EQ(FaultText(CRequestException(QStringLiteral("00001"), QStringLiteral("503"))),
              QStringLiteral(
                  "サーバーからエラー（503）が返されました。\r\nエラーの内容は解析できません。\r\n"
                  "サーバーメンテナンス中の可能性があります。\r\n※メンテナンス中の場合は、"
                  "サービス再開までお待ちください\r\n503"));
    // A code outside the table is not known and falls back to string 17930.
    const CRequestException unknown(QStringLiteral("99999"), QStringLiteral("x"));
    EXPECT_FALSE(unknown.known());
    EXPECT_EQ(FaultText(unknown), LoadString(17930) + QStringLiteral("\r\nx"));
    // A "%s" in a service message of another code is not a format.
    EXPECT_EQ(FaultText(CRequestException(QStringLiteral("40006"), QStringLiteral("%s"))),
              LoadString(17972) + QStringLiteral("\r\n%s"));
    // Of these two codes, only 10003 counts as an expired access key.
    EXPECT_TRUE(IsAccessKeyExpired(CRequestException(QStringLiteral("10003"), {})));
    EXPECT_FALSE(IsAccessKeyExpired(CRequestException(QStringLiteral("10002"), {})));
    // The code is stored as given, even when it is not all digits.
    EXPECT_TRUE(CRequestException(QStringLiteral("4000a"), {}).code() == QStringLiteral("4000a"));
}

TEST(Faults, HandlerReportsKindSeven)
{
    CExceptHandler handler;
    handler.Set(CRequestException(QStringLiteral("40005"), QStringLiteral("service says")));
    // A request exception set into the handler is reported as kind 7.
    EXPECT_EQ(handler.GetKind(), 7);
    EXPECT_EQ(handler.KindName(), QStringLiteral("サーバー関連"));
    EXPECT_EQ(handler.CodeText(), QStringLiteral("40005"));
    // The low 16 bits, 0x9C45, are 40005, the fault's code text.
    EXPECT_EQ(handler.Code(), qint32(0x20009C45));
    EXPECT_EQ(handler.MessageText(), QStringLiteral("service says"));
    // FullMessage joins the fault text and the service message, then a blank line, then the type
    // line and the code line.
    EXPECT_EQ(handler.FullMessage(),
              LoadString(17971)
                  + QStringLiteral("\r\nservice says\r\n\r\n［エラータイプ］サーバー関連"
                                   "\r\n［エラーコード］40005"));
    // RethrowPending throws the stored exception with its own type.
    EXPECT_THROW(handler.RethrowPending(), CRequestException);
    // A second Set replaces the first: an HTTP timeout is kind 5 with code 12002.
    handler.Set(CBizWinHttpException(HttpError::Timeout, QStringLiteral("t")));
    EXPECT_EQ(handler.GetKind(), 5);
    EXPECT_EQ(handler.Code(), 12002);
}

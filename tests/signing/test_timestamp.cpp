// The time-stamp client: addresses with credentials, the request, the
// response reader and the exchange with a TSA on 127.0.0.1.

#include "TestPki.h"

#include <QCryptographicHash>

using namespace korvane::test::pki;

namespace {

QByteArray Sha256(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// The message of the ETsaError the call raises, or "" when it succeeds.
template <typename F>
QString TsaErrorOf(F &&call) {
  try {
    call();
    return {};
  } catch (const ETsaError &e) {
    return e.Message();
  }
}

// A granted response with its status integer replaced.
QByteArray WithStatus(QByteArray response, char status) {
  const qsizetype at = response.indexOf(QByteArray::fromHex("3003020100"));
  EXPECT_TRUE(at >= 0 && at < 8);
  response[at + 4] = status;
  return response;
}

TIssued MakeTsa() {
  static const TIssued root = MakeCa(QStringLiteral("TSA koren"));
  TCertSpec spec;
  spec.CommonName = QStringLiteral("Testovaci TSA");
  spec.Issuer = &root;
  spec.TimeStamping = true;
  return MakeCert(spec);
}

}  // namespace

TEST(TsaAddress, CredentialsAreSplitOffTheAddress) {
  struct TCase {
    const char *Address, *Url, *User, *Password;
  };
  const TCase cases[] = {
      {"http://tsa.example.cz/tsr", "http://tsa.example.cz/tsr", "", ""},
      {"http://jan:tajne@tsa.example.cz/tsr", "http://tsa.example.cz/tsr", "jan", "tajne"},
      {"https://jan%40firma.cz:p%C3%A1%3A%2F%40@tsa.example.cz", "https://tsa.example.cz", "jan@firma.cz",
       "pá:/@"},
      {"http://jan@tsa.example.cz:8080/", "http://tsa.example.cz:8080/", "jan", ""},
      {"http://jan:@tsa.example.cz", "http://tsa.example.cz", "jan", ""},
      {"http://jan:a:b@host", "http://host", "jan", "a:b"},
      // A "/" before the at sign: the at sign belongs to the path.
      {"http://tsa.example.cz/cesta@x", "http://tsa.example.cz/cesta@x", "", ""},
      {"tsa.example.cz/jan:heslo@x", "tsa.example.cz/jan:heslo@x", "", ""},
      {"jan:heslo@tsa.example.cz", "jan:heslo@tsa.example.cz", "", ""},
      {"http://:heslo@host", "http://host", "", "heslo"},
  };
  for (const TCase &c : cases) {
    const TTsaAddress split = SplitTsaCredentials(QString::fromUtf8(c.Address));
    EXPECT_EQ(split.Url, QString::fromUtf8(c.Url)) << c.Address;
    EXPECT_EQ(split.User, QString::fromUtf8(c.User)) << c.Address;
    EXPECT_EQ(split.Password, QString::fromUtf8(c.Password)) << c.Address;
  }
}

TEST(TsaRequest, IsTheFixed59ByteRequest) {
  const QByteArray digest = Sha256("podpis");
  const QByteArray request = BuildTimestampRequest(digest);
  ASSERT_EQ(request.size(), 59);
  EXPECT_EQ(request.left(24).toHex(), "30390201013031300d060960864801650304020105000420");
  EXPECT_EQ(request.mid(24, 32), digest);
  EXPECT_EQ(request.right(3).toHex(), "0101ff");
  // OpenSSL reads it as version 1 with SHA-256 and certReq.
  const auto *p = reinterpret_cast<const unsigned char *>(request.constData());
  std::unique_ptr<TS_REQ, korvane::ssl::TFree<TS_REQ_free>> parsed(d2i_TS_REQ(nullptr, &p, request.size()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(TS_REQ_get_version(parsed.get()), 1);
  EXPECT_EQ(TS_REQ_get_cert_req(parsed.get()), 1);
  EXPECT_EQ(TS_REQ_get_nonce(parsed.get()), nullptr);
}

TEST(DerHeader, ReadsShortAndLongLengthsWithinTheData) {
  struct TCase {
    const char *Hex;
    qsizetype Pos;
    bool Ok;
    int Tag;
    qsizetype Start, Length;
  };
  const TCase cases[] = {
      {"300100", 0, true, 0x30, 2, 1},
      {"3000", 0, true, 0x30, 2, 0},
      {"04810200ff", 0, true, 0x04, 3, 2},
      {"0482000100", 0, true, 0x04, 4, 1},
      {"048400000001aa", 0, true, 0x04, 6, 1},
      {"300100", 1, true, 0x01, 3, 0},
      {"3002aa", 0, false, 0, 0, 0},           // content runs beyond the data
      {"3080", 0, false, 0, 0, 0},             // indefinite length
      {"30850000000001aa", 0, false, 0, 0, 0},  // five length bytes
      {"3082", 0, false, 0, 0, 0},             // length bytes missing
      {"3084ffffffff", 0, false, 0, 0, 0},     // negative length
      {"30", 0, false, 0, 0, 0},
      {"3000", -1, false, 0, 0, 0},
      {"3000", 2, false, 0, 0, 0},
  };
  for (const TCase &c : cases) {
    int tag = 0;
    qsizetype start = 0, length = 0;
    const bool ok = ReadDerHeader(QByteArray::fromHex(c.Hex), c.Pos, tag, start, length);
    EXPECT_EQ(ok, c.Ok) << c.Hex << " @" << c.Pos;
    if (ok && c.Ok) {
      EXPECT_EQ(tag, c.Tag) << c.Hex;
      EXPECT_EQ(start, c.Start) << c.Hex;
      EXPECT_EQ(length, c.Length) << c.Hex;
    }
  }
}

TEST(TsaResponse, StatusAndTokenAreRead) {
  const QString unreadable = QString::fromUtf8("Server časových razítek vrátil nečitelnou odpověď.");
  const QString noToken = QString::fromUtf8("Odpověď serveru neobsahuje časové razítko.");
  struct TCase {
    const char *Hex;
    QString Error;  // empty: the token is the element after the status
  };
  const TCase cases[] = {
      {"300a300302010030033001ff", {}},
      {"300a300302010130033001ff", {}},
      {"3007300502010204ff", QString::fromUtf8("Server časových razítek razítko odmítl (stav 2).")},
      {"30053003020105", QString::fromUtf8("Server časových razítek razítko odmítl (stav 5).")},
      {"30053003020100", noToken},
      {"3007300302010004ff", noToken},
      {"3105300302010030", unreadable},
      {"30053103020100", unreadable},
      {"30043002020030", unreadable},
      {"30053003040100", unreadable},
      {"300a3003020100300330", unreadable},  // truncated
      {"", unreadable},
  };
  for (const TCase &c : cases) {
    QByteArray token;
    const QString error = TsaErrorOf([&] { token = ParseTimestampResponse(QByteArray::fromHex(c.Hex)); });
    EXPECT_EQ(error, c.Error) << c.Hex;
    if (c.Error.isEmpty()) {
      EXPECT_EQ(token.toHex(), "30033001ff") << c.Hex;
    }
  }
}

// ---- exchange with a TSA --------------------------------------------------------------

TEST(TsaExchange, CredentialsGoIntoTheHeaderNotTheAddress) {
  const TIssued tsa = MakeTsa();
  TTestServer server([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });
  const QByteArray value = "hodnota podpisu";
  const QString host = QStringLiteral("127.0.0.1:%1/tsa").arg(server.Port());
  struct TCase {
    QString Address;
    QByteArray Authorization;  // decoded; empty: no header
  };
  const TCase cases[] = {
      {"http://jan%40firma:p%C3%A1ss%3Aw@" + host, QString::fromUtf8("jan@firma:páss:w").toUtf8()},
      {"http://uzivatel@" + host, "uzivatel:"},
      {"http://" + host, {}},
  };
  for (const TCase &c : cases) {
    const QByteArray token = RequestTimestamp(value, c.Address);
    const THttpRequest request = server.Requests().back();
    EXPECT_EQ(request.Path, "/tsa");
    EXPECT_EQ(request.Header("content-type"), "application/timestamp-query");
    EXPECT_EQ(request.Body, BuildTimestampRequest(Sha256(value)));
    const QByteArray auth = request.Header("authorization");
    const QByteArray expected = c.Authorization.isEmpty() ? QByteArray() : "Basic " + c.Authorization.toBase64();
    EXPECT_EQ(auth, expected);
    EXPECT_GT(token.size(), 100);
  }
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(TsaExchange, EveryFailureIsATsaErrorWithItsText) {
  const TIssued tsa = MakeTsa();
  using TReply = std::function<THttpReply(const QByteArray &request)>;
  struct TCase {
    const char *Name;
    TReply Reply;
    QString Error;
  };
  const TCase cases[] = {
      {"granted", [&](const QByteArray &r) { return THttpReply{200, GrantResponse(tsa, r)}; }, {}},
      {"granted with modifications",
       [&](const QByteArray &r) { return THttpReply{200, WithStatus(GrantResponse(tsa, r), 1)}; }, {}},
      {"rejection", [&](const QByteArray &r) { return THttpReply{200, WithStatus(GrantResponse(tsa, r), 2)}; },
       QString::fromUtf8("Server časových razítek razítko odmítl (stav 2).")},
      {"401", [](const QByteArray &) { return THttpReply{401, "Unauthorized"}; },
       QString::fromUtf8("Server časových razítek požadavek odmítl (HTTP 401).")},
      {"truncated", [&](const QByteArray &r) { return THttpReply{200, GrantResponse(tsa, r).left(200)}; },
       QString::fromUtf8("Server časových razítek vrátil nečitelnou odpověď.")},
      {"status only", [](const QByteArray &) { return THttpReply{200, QByteArray::fromHex("30053003020100")}; },
       QString::fromUtf8("Odpověď serveru neobsahuje časové razítko.")},
      {"token for other data",
       [&](const QByteArray &) { return THttpReply{200, GrantResponse(tsa, BuildTimestampRequest(Sha256("jine")))}; },
       QString::fromUtf8("Časové razítko ze serveru neplatí.")},
      {"broken token signature",
       [&](const QByteArray &r) {
         QByteArray body = GrantResponse(tsa, r);
         body[body.size() - 1] = char(body[body.size() - 1] ^ 0x01);
         return THttpReply{200, body};
       },
       QString::fromUtf8("Časové razítko ze serveru neplatí.")},
  };
  for (const TCase &c : cases) {
    TTestServer server([&](const THttpRequest &r) { return c.Reply(r.Body); });
    EXPECT_EQ(TsaErrorOf([&] { RequestTimestamp("podpis", server.Url()); }), c.Error) << c.Name;
  }
}

TEST(TsaExchange, NoServerMeansNoAnswer) {
  int port = 0;
  {
    TTestServer closed([](const THttpRequest &) { return THttpReply{}; });
    port = closed.Port();
  }
  EXPECT_EQ(TsaErrorOf([&] { RequestTimestamp("podpis", QStringLiteral("http://127.0.0.1:%1/").arg(port)); }),
            QString::fromUtf8("Server časových razítek neodpověděl."));
  EXPECT_EQ(TsaErrorOf([&] { RequestTimestamp("podpis", QStringLiteral("file:///etc/passwd")); }),
            QString::fromUtf8("Server časových razítek neodpověděl."));
}

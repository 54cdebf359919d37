/*
 * Checks how BackendClient turns builder calls into rest::RestRequest values by inspecting
 * request() alone, so the client points at a local address that never has to answer. It covers the
 * quoting of in-list values, the order and wire encoding of query parameters, the Prefer header
 * and Accept kind for writes, and the storage key derived from the host. It also covers how
 * BackendError and AuthError pull status, code and message out of the different body shapes the
 * services return, and how storage paths are checked and encoded.
 */
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include "test_main.h"

using rest::RestRequest;

class TestClientQuery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_client, which receives *m_prefs, so the client is destroyed first.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<BackendClient> m_client;

private slots:
    // Runs once before the other slots, so every test shares this one client and preferences file.
    void initTestCase() {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath("prefs.json"));
        m_client = std::make_unique<BackendClient>("http://127.0.0.1:9", "anon", *m_prefs);
    }

    // Each in-list item is wrapped in double quotes and only backslash and double quote are
    // escaped with a backslash; commas and parentheses stay as they are inside the quotes.
    void inListQuoting_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::addRow("plain") << "abc" << "\"abc\"";
        QTest::addRow("comma") << "a,b" << "\"a,b\"";
        QTest::addRow("parentheses") << "x) or (y" << "\"x) or (y\"";
        QTest::addRow("quote") << "say \"hi\"" << "\"say \\\"hi\\\"\"";
        QTest::addRow("backslash") << "a\\b" << "\"a\\\\b\"";
        QTest::addRow("all together") << ",()\"\\" << "\",()\\\"\\\\\"";
        QTest::addRow("empty") << "" << "\"\"";
    }
    void inListQuoting() {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(rest::quoteListValue(value), encoded);
    }

    void inListKeepsNullAndNumbers() {
        // Numbers are quoted like strings ("7") while null stays bare, so the service reads it as
        // a null and not as the text null.
        QCOMPARE(rest::inListOperand({FilterValue("a,b"), FilterValue(7), FilterValue(nullptr)}),
                 QString("in.(\"a,b\",\"7\",null)"));
        // A whole-valued real prints without a fraction: Json 2.0 gives "2".
        QCOMPARE(FilterValue(Json(2.0)).text(), QString("2"));
        QCOMPARE(FilterValue(Json(true)).text(), QString("true"));
    }

    // Filters, selection, order and paging become the service's query parameters in order.
    void readQuery() {
        // The spaces in the select text are dropped in the request; range is inclusive, so 400 to
        // 799 becomes offset 400 and limit 400 (799 - 400 + 1).
        auto b = m_client->from("schedule_slots")
                     .select("*, lesson:lessons ( *, subject:subjects (*) )")
                     .eq("school_id", "a,b(c)\"d")
                     .neq("day_index", 2)
                     .gte("period_index", 0)
                     .lte("period_index", 6)
                     .in("lesson_id", QStringList{"x", "y,z"})
                     .is("assigned_room_id", nullptr)
                     .order("display_order", SortOrder::Descending, NullsOrder::Last)
                     .order("id")
                     .range(400, 799);
        const RestRequest& r = b.request();
        QCOMPARE(r.method, rest::Method::Get);
        QCOMPARE(r.path, QString("schedule_slots"));
        // The pairs follow the order of the calls, and a column filtered twice, as period_index
        // is, stays as two separate pairs; order uses "asc" when no direction is given.
        const QList<QPair<QString, QString>> expected{
            {"select", "*,lesson:lessons(*,subject:subjects(*))"},
            {"school_id", "eq.a,b(c)\"d"},
            {"day_index", "neq.2"},
            {"period_index", "gte.0"},
            {"period_index", "lte.6"},
            {"lesson_id", "in.(\"x\",\"y,z\")"},
            {"assigned_room_id", "is.null"},
            {"order", "display_order.desc.nullslast,id.asc"},
            {"offset", "400"},
            {"limit", "400"},
        };
        QCOMPARE(r.query, expected);
        QCOMPARE(r.accept, rest::Accept::Array);
        // A plain read sends no Prefer header.
        QVERIFY(r.preferHeader().isEmpty());

        // The wire form decodes back to exactly the same pairs: no character of a value is
        // taken as a separator.
        QUrl url("http://h/rest/v1/schedule_slots");
        // StrictMode leaves the URL invalid on bad percent-encoding instead of repairing it, so
        // the encoded query must already be well formed.
        url.setQuery(QString::fromLatin1(r.encodedQuery()), QUrl::StrictMode);
        const QByteArray wire = url.toEncoded();
        // The comma, parentheses and quote inside the value are percent-encoded, while the
        // separators between values are not.
        QVERIFY2(wire.contains("school_id=eq.a%2Cb%28c%29%22d"), wire.constData());
        QUrlQuery back(QUrl::fromEncoded(wire));
        QList<QPair<QString, QString>> decoded;
        for (const auto& item : back.queryItems(QUrl::FullyDecoded))
            decoded.append(item);
        QCOMPARE(decoded, expected);
    }

    void specialCharactersInValuesSurviveTheWire_data() {
        QTest::addColumn<QString>("value");
        // Each value holds characters with a meaning in a query string, or non-ASCII text, that
        // must come back unchanged after decoding.
        for (const char* v : {"a&b=c", "50%", "a+b c", "x#y", "عربي ١٢", "semi;colon"})
            QTest::addRow("%s", v) << QString::fromUtf8(v);
    }
    void specialCharactersInValuesSurviveTheWire() {
        QFETCH(QString, value);
        auto b = m_client->from("t").select().eq("name", value);
        QUrl url("http://h/rest/v1/t");
        url.setQuery(QString::fromLatin1(b.request().encodedQuery()), QUrl::StrictMode);
        QUrlQuery back(QUrl::fromEncoded(url.toEncoded()));
        QCOMPARE(back.queryItemValue("name", QUrl::FullyDecoded), "eq." + value);
    }

    void writeShapes() {
        const Json rows = Json::array({{{"a", 1}}, {{"a", 2}}});
        {
            // An insert with no select asks for return=minimal, sends the rows as given, and adds
            // no query parameters.
            auto b = m_client->from("t").insert(rows);
            QCOMPARE(b.request().method, rest::Method::Post);
            QCOMPARE(b.request().preferHeader(), QByteArray("return=minimal"));
            QCOMPARE(*b.request().body, rows);
            QVERIFY(b.request().query.isEmpty());
        }
        {
            // select() with no columns becomes "*" and switches the answer to
            // return=representation; single() asks for one object.
            auto b = m_client->from("t").insert(rows[0]).select().single();
            QCOMPARE(b.request().preferHeader(), QByteArray("return=representation"));
            QCOMPARE(b.request().param("select"), std::optional<QString>("*"));
            QCOMPARE(b.request().accept, rest::Accept::Object);
        }
        {
            // Conflict columns go into on_conflict, and by default duplicates are merged.
            auto b = m_client->from("teacher_schedule_overrides")
                         .upsert(rows[0], "school_id,teacher_id,schedule_version");
            QCOMPARE(b.request().preferHeader(), QByteArray("return=minimal,resolution=merge-duplicates"));
            QCOMPARE(b.request().param("on_conflict"), std::optional<QString>("school_id,teacher_id,schedule_version"));
        }
        {
            // The third argument switches to ignore-duplicates, and select keeps representation in
            // the same header, joined by a comma.
            auto b = m_client->from("t").upsert(rows, {}, true).select("id");
            QCOMPARE(b.request().preferHeader(), QByteArray("return=representation,resolution=ignore-duplicates"));
        }
        {
            // An update is a PATCH whose filters are the only query parameters.
            auto b = m_client->from("t").update(Json{{"x", nullptr}}).eq("id", "1");
            QCOMPARE(b.request().method, rest::Method::Patch);
            QCOMPARE(b.request().query, (QList<QPair<QString, QString>>{{"id", "eq.1"}}));
        }
        {
            // maybeSingle() accepts zero or one row, shown by Accept::MaybeObject.
            auto b = m_client->from("t").remove().eq("id", "1").maybeSingle();
            QCOMPARE(b.request().method, rest::Method::Delete);
            QCOMPARE(b.request().accept, rest::Accept::MaybeObject);
        }
        {
            // An rpc call is a POST to the function name under "rpc/", with its arguments as the
            // body.
            auto b = m_client->rpc("replace_slots", Json{{"p_school_id", "s"}});
            QCOMPARE(b.request().path, QString("rpc/replace_slots"));
            QCOMPARE(b.request().method, rest::Method::Post);
            QCOMPARE((*b.request().body)["p_school_id"], Json("s"));
        }
    }

    void selectKeepsSpacesInsideQuotes() {
        // Spaces are dropped only outside double quotes, so a quoted column name keeps its space.
        auto b = m_client->from("t").select("id, \"odd name\"");
        QCOMPARE(b.request().param("select"), std::optional<QString>("id,\"odd name\""));
    }

    void sessionKeyUsesFirstHostLabel() {
        Preferences prefs(m_dir.filePath("p2.json"));
        // The key is built from the first label of the host, and the trailing slash of the address
        // is dropped from endpoint().
        BackendClient hosted("https://abcdefgh.example.co/", "k", prefs);
        QCOMPARE(hosted.sessionStorageKey(), QString("sb-abcdefgh-auth-token"));
        QCOMPARE(hosted.endpoint().toString(), QString("https://abcdefgh.example.co"));
    }

    void backendErrorFromAnswer() {
        // A JSON body gives status, code and details, and a JSON null hint reads as empty.
        const auto e = BackendError::fromResponse(
            409, "{\"code\":\"23505\",\"message\":\"duplicate key value violates unique constraint \\\"x\\\"\",\"details\":\"Key (a)=(1) already exists.\",\"hint\":null}");
        QCOMPARE(e.status(), 409);
        QCOMPARE(e.code(), QString("23505"));
        QCOMPARE(e.details(), QString("Key (a)=(1) already exists."));
        QVERIFY(e.hint().isEmpty());
        // Shown in Arabic with its code; the server's own words stay in serverText().
        QVERIFY(e.text().contains("23505"));
        QVERIFY(e.serverText().contains("duplicate key"));

        // A body that is not JSON becomes the message, trimmed of its trailing newline, with no
        // code.
        const auto plain = BackendError::fromResponse(502, "Bad gateway\n");
        QCOMPARE(plain.message(), QString("Bad gateway"));
        QVERIFY(plain.code().isEmpty());

        // With only "error" in the body, it becomes the message, and body() keeps the parsed JSON.
        const auto function = BackendError::fromResponse(400, "{\"error\":\"username taken\"}");
        QCOMPARE(function.message(), QString("username taken"));
        QCOMPARE(function.body()["error"], Json("username taken"));

        // When both "error" and "message" are present, "error" becomes the code.
        const auto storage = BackendError::fromResponse(409, "{\"statusCode\":\"409\",\"error\":\"Duplicate\",\"message\":\"The resource already exists\"}");
        QCOMPARE(storage.code(), QString("Duplicate"));
        QCOMPARE(storage.message(), QString("The resource already exists"));

        // An empty body falls back to the third argument for the message.
        const auto empty = BackendError::fromResponse(404, "", "Not Found");
        QCOMPARE(empty.message(), QString("Not Found"));
    }

    // The message comes from msg, error_description, message or error, else the raw text, else
    // "HTTP" with the status; error becomes the code only next to error_description. Only
    // invalid_credentials has its own sentence; every other row shows one generic sentence with
    // the code, or else the status 400.
    void authErrorFromAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString refused = QStringLiteral("رفض الخادم العملية (الرمز 400)");
        QTest::addRow("current shape") << QByteArray("{\"code\":400,\"error_code\":\"invalid_credentials\",\"msg\":\"Invalid login credentials\"}")
                                       << "invalid_credentials" << "Invalid login credentials"
                                       << "خطأ في بيانات الدخول: البريد الإلكتروني أو كلمة المرور غير صحيحة (الرمز invalid_credentials)";
        QTest::addRow("oauth shape") << QByteArray("{\"error\":\"invalid_grant\",\"error_description\":\"Invalid Refresh Token: Already Used\"}")
                                     << "invalid_grant" << "Invalid Refresh Token: Already Used"
                                     << "رفض الخادم العملية (الرمز invalid_grant)";
        QTest::addRow("message key") << QByteArray("{\"message\":\"Email rate limit exceeded\"}") << "" << "Email rate limit exceeded" << refused;
        QTest::addRow("error only") << QByteArray("{\"error\":\"provider is not enabled\"}") << "" << "provider is not enabled" << refused;
        QTest::addRow("text") << QByteArray("upstream down") << "" << "upstream down" << refused;
        QTest::addRow("empty") << QByteArray() << "" << "HTTP 400" << refused;
    }
    void authErrorFromAnswer() {
        QFETCH(QByteArray, body);
        QFETCH(QString, errorCode);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // what() is UTF-8 text, so it is decoded before it is compared with the Arabic sentence.
        const auto e = AuthError::fromResponse(400, body);
        QCOMPARE(e.status(), 400);
        QCOMPARE(e.errorCode(), errorCode);
        QCOMPARE(e.message(), message);
        // What the user reads: the Arabic sentence of the one table of refusals.
        QCOMPARE(QString::fromUtf8(e.what()), shown);
    }

    void storagePathsAreCheckedAndEncoded() {
        // The space in the file name is percent-encoded while the slashes between path segments
        // are kept.
        QCOMPARE(m_client->storage().publicUrl("school-assets", "schools/1/logo 1.png"),
                 QString("http://127.0.0.1:9/storage/v1/object/public/school-assets/schools/1/logo%201.png"));
        // A path with a ".." or "." segment, an empty segment from "//", or no text at all throws
        // BackendError before any address is built.
        for (const char* bad : {"../x.png", "schools/../../x", "a//b", "./a", ""})
            QVERIFY_THROWS_EXCEPTION(BackendError, m_client->storage().publicUrl("school-assets", bad));
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientQuery)
#include "test_client_query.moc"

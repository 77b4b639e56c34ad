/*
 * Tests decodeTokenReply, which turns a token reply object into an AuthSession or returns nothing
 * and fills the error text. tokenReply gives one well-formed reply. The data-driven test spoils
 * one top-level or user field at a time and expects a refusal with a non-empty message. The
 * round-trip test feeds toJson's record back through decodeTokenReply and expects the same
 * session.
 */
#include "backend/AuthSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QJsonObject tokenReply()
{
    // The null weak_password and the unknown extra key must not block decoding; provider_token is
    // absent here on purpose.
    return QJsonDocument::fromJson(R"({
        "access_token": "header.payload.signature", "token_type": "bearer",
        "expires_in": 3600, "expires_at": 1765620000.5, "refresh_token": "r1",
        "user": {"id": "8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e", "aud": "authenticated",
                 "email": "ann@example.com", "role": "authenticated",
                 "app_metadata": {"provider": "email"}, "identities": []},
        "weak_password": null, "extra": 1})")
        .object();
}

} // namespace

class AuthSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesAndRoundTrips();
    void rejectsBadReplies_data();
    void rejectsBadReplies();
};

void AuthSessionTest::decodesAndRoundTrips()
{
    QString error;
    const std::optional<AuthSession> session = decodeTokenReply(tokenReply(), &error);
    QVERIFY2(session, qPrintable(error));
    QCOMPARE(session->expires_at, 1765620000.5);
    QCOMPARE(session->user.id, QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e"));
    QCOMPARE(session->user.email, std::optional(QStringLiteral("ann@example.com")));
    // An absent provider_token decodes to nullopt rather than to an empty text.
    QCOMPARE(session->provider_token, std::nullopt);
    // The stored record decodes to the same session, user attributes included.
    QCOMPARE(decodeTokenReply(session->toJson(), &error), session);
    QCOMPARE(session->toJson().value("user").toObject().value("role").toString(),
             QStringLiteral("authenticated"));
}

void AuthSessionTest::rejectsBadReplies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value"); // undefined removes the key

    QTest::newRow("no access_token") << "access_token" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("token_type a number") << "token_type" << QJsonValue(1);
    QTest::newRow("expires_in a text") << "expires_in" << QJsonValue("3600");
    QTest::newRow("no expires_at") << "expires_at" << QJsonValue(QJsonValue::Undefined);
    // A null refresh_token is refused just like a value of the wrong type.
    QTest::newRow("null refresh_token") << "refresh_token" << QJsonValue(QJsonValue::Null);
    QTest::newRow("user an array") << "user" << QJsonValue(QJsonArray());
    QTest::newRow("provider_token a number") << "provider_token" << QJsonValue(5);
    // A path with a slash names a key inside the user object: "user/id" edits id within user.
    QTest::newRow("user without id") << "user/id" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("user id not a UUID") << "user/id" << QJsonValue("42");
    QTest::newRow("user without aud") << "user/aud" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("user email a number") << "user/email" << QJsonValue(7);
}

void AuthSessionTest::rejectsBadReplies()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);

    // Applies the row's value to one key: Undefined removes the key, any other value inserts it or
    // replaces the old one.
    auto set = [&value](QJsonObject &object, const QString &key) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    };
    QJsonObject reply = tokenReply();
    const QStringList keys = path.split(QLatin1Char('/'));
    if (keys.size() == 1) {
        set(reply, keys[0]);
    } else {
        // QJsonObject::value hands back a copy, so the edited user object has to be inserted back
        // into the reply.
        QJsonObject user = reply.value(keys[0]).toObject();
        set(user, keys[1]);
        reply.insert(keys[0], user);
    }
    QString error;
    QVERIFY(!decodeTokenReply(reply, &error));
    QVERIFY(!error.isEmpty());
    // The error text must not echo the access token, whose value in tokenReply begins with
    // "header.payload".
    QVERIFY2(!error.contains(QLatin1String("header.payload")), qPrintable(error));
}

QTEST_GUILESS_MAIN(AuthSessionTest)
#include "tst_authsession.moc"

// stowy-devserver's access tokens: any token a client sends is verified; a token it signs
// verifies with the claims it was given.
#include "FuzzInput.h"
#include "devserver/Clock.h"
#include "devserver/Jwt.h"

#include <QJsonDocument>

using namespace DevServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so a single verifier with a fixed 32-character secret and the system clock serves
    // every input.
    static const Jwt jwt(QByteArrayLiteral("fuzzing-secret-of-32-characters!"), Clock::system());
    const QByteArray input = FuzzInput::bytes(data, size);
    const Jwt::Verified verified = jwt.verify(input);
    // Whatever bytes arrive, any status but Valid must carry a non-empty reason.
    FuzzInput::require(verified.status == Jwt::Verified::Status::Valid
                           || !verified.reason.isEmpty(),
                       "a refused token says why");
    // An input that is also a JSON object is reused as a claim set to test signing.
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (document.isObject()) {
        QJsonObject claims = document.object();
        // insert replaces any exp the input held with one an hour ahead, so the new token is not
        // refused as expired.
        claims.insert(QStringLiteral("exp"), Clock::system().nowSeconds() + 3600);
        const Jwt::Verified signed_ = jwt.verify(jwt.sign(claims));
        FuzzInput::require(signed_.status == Jwt::Verified::Status::Valid,
                           "a signed token verifies");
        // The verified claims must equal those signed, exp included.
        FuzzInput::require(signed_.claims == claims, "a signed token keeps its claims");
    }
    return 0;
}

// stowy-devserver's multipart/form-data bodies. The input's first field (up to a NUL byte) is
// the Content-Type, the rest the body.
#include "FuzzInput.h"
#include "devserver/Multipart.h"

using namespace DevServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzInput::bytes(data, size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray contentType = split < 0 ? input : input.left(split);
    const QByteArrayView body
        = split < 0 ? QByteArrayView() : QByteArrayView(input).sliced(split + 1);
    const QByteArray boundary = multipartBoundary(contentType);
    if (const auto parts = parseMultipart(body, boundary)) {
        for (const MultipartPart &part : *parts) {
            // Each part's data lies inside the body it was read from.
            FuzzInput::require(
                part.data.isEmpty()
                    || (part.data.data() >= body.data()
                        && part.data.data() + part.data.size() <= body.data() + body.size()),
                "a part's data lies inside its body");
        }
    }
    return 0;
}
